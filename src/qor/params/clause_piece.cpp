#include "qor/params/clause_piece.h"

#include <charconv>
#include <cmath>

#include "qor/core/value/ValueOps.h"

namespace qor::params {

Text EffectiveSeparator(TextView separator) {
  if (separator.empty()) return Text();
  if (separator == u"'" || separator == u"\"" || separator == u"#") return Text(separator);
  return Text(kSingleQuote);  // a separator that delimits nothing SQL knows must not go in raw
}

std::optional<Text> SqlNumber(const Variant& value) {
  if (value.Kind() != VarKind::Boolean && !IsNumeric(value)) return std::nullopt;
  // The regional reader gives the value's number (1,5 -> 1.5, &H1F -> 31, 1d3 -> 1000);
  // booleans are -1 and 0, as every coercion of the library reads them.
  const double number = ToDouble(value);
  if (!std::isfinite(number)) return std::nullopt;
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number == 0 ? 0.0 : number);  // no "-0"
  if (ec != std::errc()) return std::nullopt;
  return Text(buf, end);
}

std::optional<Text> ClausePiece(TextView name, const Variant& value, TextView separator) {
  const Text delimiter = EffectiveSeparator(separator);
  Text literal;
  if (delimiter.empty()) {
    std::optional<Text> number = SqlNumber(value);
    if (!number) return std::nullopt;
    literal = std::move(*number);
  } else {
    const char16_t mark = delimiter[0];
    literal += mark;
    for (char16_t c : TextForm(value)) {
      literal += c;
      if (c == mark) literal += c;  // doubled: the literal can only end at the closing mark
    }
    literal += mark;
  }
  Text piece;
  piece.reserve(name.size() + literal.size() + 5);
  piece += u'(';
  piece += name;
  piece += u" = ";
  piece += literal;
  piece += u')';
  return piece;
}

}  // namespace qor::params
