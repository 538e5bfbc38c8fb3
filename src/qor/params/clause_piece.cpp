// Clause pieces. The clause is plain text that the caller may also write, so nothing here
// parses it beyond counting single quotes to tell a literal from the text around it.
#include "qor/params/clause_piece.h"

#include <algorithm>

#include "qor/core/ValueOps.h"

namespace qor::params {

namespace {

Text Enclose(TextView name, TextView separator, TextView inner) {
  Text piece;
  piece.reserve(name.size() + inner.size() + 2 * separator.size() + 5);
  piece += u'(';
  piece += name;
  piece += u" = ";
  piece += separator;
  piece += inner;
  piece += separator;
  piece += u')';
  return piece;
}

// Values that may stand bare: they cannot hold anything but a number or a truth word.
bool StandsBare(const Variant& value) { return value.Kind() == VarKind::Boolean || IsNumeric(value); }

bool OddQuotes(TextView text) { return std::count(text.begin(), text.end(), u'\'') % 2 != 0; }

}  // namespace

Text DoubleQuotes(TextView text) {
  Text out;
  out.reserve(text.size() + 2);
  for (char16_t c : text) {
    out += c;
    if (c == u'\'') out += c;
  }
  return out;
}

std::optional<Text> ClausePiece(TextView name, const Variant& value, TextView separator) {
  const Text text = TextForm(value);
  if (separator == kSingleQuote) return Enclose(name, separator, DoubleQuotes(text));
  // No separator (or only blanks, which delimit nothing): a value that is no number becomes a text literal.
  if (Trim(separator).empty()) {
    if (StandsBare(value)) return Enclose(name, separator, text);
    Text literal(kSingleQuote);
    literal += DoubleQuotes(text);
    literal += kSingleQuote;
    return Enclose(name, separator, literal);
  }
  if (text.find_first_of(separator) != Text::npos) return std::nullopt;
  return Enclose(name, separator, text);
}

namespace {

enum class Where { kOutsideLiterals, kAnywhere };

// Replaces the occurrences of `previous` in `clause` (outside single-quoted literals, or all of
// them); returns whether any was replaced.
bool ReplaceOccurrences(Text& clause, TextView previous, TextView piece, Where where) {
  const TextView source = clause;
  Text out;
  bool replaced = false;
  bool in_literal = false;  // parity of the single quotes of `source` before `pos`
  size_t pos = 0;
  for (size_t at = source.find(previous); at != TextView::npos; at = source.find(previous, pos)) {
    in_literal ^= OddQuotes(source.substr(pos, at - pos));
    if (in_literal && where == Where::kOutsideLiterals) {
      // Inside another value's literal: keep the character and look further on.
      out.append(source.substr(pos, at + 1 - pos));
      in_literal ^= source[at] == u'\'';
      pos = at + 1;
      continue;
    }
    out.append(source.substr(pos, at - pos));
    out.append(piece);
    in_literal ^= OddQuotes(previous);
    pos = at + previous.size();
    replaced = true;
  }
  if (!replaced) return false;
  out.append(source.substr(pos));
  clause = std::move(out);
  return true;
}

}  // namespace

bool ReplacePiece(Text& clause, TextView previous, TextView piece) {
  if (previous.empty()) return false;
  // Counting quotes misreads a clause whose other literals use another delimiter (a caller's
  // "it's", a #…# value with a quote in it); when it finds the piece nowhere outside a
  // literal, the piece is replaced wherever it is, so it never stays behind as a stale filter.
  return ReplaceOccurrences(clause, previous, piece, Where::kOutsideLiterals) ||
         ReplaceOccurrences(clause, previous, piece, Where::kAnywhere);
}

Text AppendPiece(TextView clause, TextView piece) {
  if (Trim(clause).empty()) return Text(piece);
  Text out(clause);
  out += kJoiner;
  out += piece;
  return out;
}

}  // namespace qor::params
