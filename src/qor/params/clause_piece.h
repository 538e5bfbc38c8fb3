// Pieces of a filter clause: "(" name " = " separator value separator ")", joined by " AND ".
// Values come from users, so a piece never lets a value end its literal: with the single
// quote its quotes are doubled, with no separator only numbers and booleans stand bare and
// anything else becomes a quoted literal, and with a separator of the caller's a value that
// holds one of its characters is refused.
#pragma once

#include <optional>

#include "qor/core/Variant.h"

namespace qor::params {

inline constexpr TextView kSingleQuote = u"'";
inline constexpr TextView kJoiner = u" AND ";

/// Every single quotation mark doubled.
Text DoubleQuotes(TextView text);

/// The piece comparing `name` with the text form of `value`; none when the value holds a
/// character of a caller's separator. Raises what the text form raises (13 for an object).
std::optional<Text> ClausePiece(TextView name, const Variant& value, TextView separator);

/// Puts `piece` in place of every occurrence of `previous` that stands in `clause` outside a
/// quoted literal (so another parameter's text that merely spells the piece stays intact),
/// or, when there is none, of every occurrence at all. Returns whether any occurrence was
/// replaced; an empty `previous` replaces nothing.
bool ReplacePiece(Text& clause, TextView previous, TextView piece);

/// `piece` alone when `clause` is blank, otherwise `clause`, the joiner and `piece`.
Text AppendPiece(TextView clause, TextView piece);

}  // namespace qor::params
