// The filter clause as a list of top-level conjuncts. The clause is text the caller may also
// write, so a parameter's piece is looked for only as a whole conjunct of the top level,
// never inside a literal ('…' and "…" with doubled quotes, #…#) or a bracket: a value that
// merely spells another piece can never be mistaken for it.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "qor/core/value/Text.h"

namespace qor::params {

inline constexpr TextView kJoiner = u" AND ";

/// A clause split at its top-level ANDs (the AND of a BETWEEN excepted). A clause with a
/// top-level OR (or XOR, EQV, IMP) is one compound conjunct, as its ANDs bind inside it.
struct Conjuncts {
  std::vector<Text> items;                       // trimmed, in order; none for a blank clause
  std::vector<std::pair<size_t, size_t>> spans;  // where each item stands in the clause: offset, length
  bool compound = false;                         // the single item is a disjunction of the caller's
};

/// None when the clause cannot be read safely: an unterminated literal, unbalanced
/// brackets, an empty conjunct or a comment.
std::optional<Conjuncts> SplitConjuncts(TextView clause);

/// Whether `piece` stands in `clause` as a whole top-level conjunct.
bool HasConjunct(TextView clause, TextView piece);

/// The clause with every top-level conjunct equal to `previous` replaced by `piece`, or
/// taken out when `piece` is empty. When `previous` stands nowhere and `add` is set, `piece`
/// is joined at the end (a compound clause bracketed first, so it keeps its meaning).
/// None when the clause cannot be read.
std::optional<Text> PutConjunct(TextView clause, TextView previous, TextView piece, bool add);

}  // namespace qor::params
