#include "qor/params/clause_piece.h"

#include <charconv>
#include <cmath>
#include <string>

#include "qor/core/value/ValueOps.h"

namespace qor::params {

namespace {

// The text between `mark`s, each `mark` inside it doubled so the literal ends only at the last.
Text Enclosed(TextView text, char16_t mark) {
  Text literal;
  literal.reserve(text.size() + 2);
  literal += mark;
  for (char16_t c : text) {
    literal += c;
    if (c == mark) literal += c;
  }
  literal += mark;
  return literal;
}

// A PostgreSQL text literal. One with a backslash is written as an escape string (E'…',
// the backslash doubled), which reads the same whatever standard_conforming_strings says.
Text PostgresText(TextView text) {
  if (text.find(u'\\') == TextView::npos) return Enclosed(text, u'\'');
  Text doubled;
  doubled.reserve(text.size() + 4);
  for (char16_t c : text) {
    doubled += c;
    if (c == u'\\') doubled += c;
  }
  return u"E" + Enclosed(doubled, u'\'');
}

struct Literal {
  Text text;
  Variant bound;
};

Literal TextLiteral(const Variant& value, Dialect dialect) {
  Text text = TextForm(value);
  Text literal = dialect == Dialect::kPostgres ? PostgresText(text) : Enclosed(text, u'\'');
  return {std::move(literal), Variant(std::move(text))};
}

// A number bare in SQL notation; a value that is none (an infinity) stands as its text.
Literal NumberLiteral(const Variant& value, Dialect dialect) {
  if (std::optional<Text> number = SqlNumber(value)) {
    const double bound = ToDouble(value);
    return {std::move(*number), Variant(bound == 0 ? 0.0 : bound)};
  }
  return TextLiteral(value, dialect);
}

Literal TruthLiteral(bool truth, Dialect dialect) {
  const TextView word = dialect == Dialect::kPostgres ? (truth ? u"TRUE" : u"FALSE") : (truth ? u"1" : u"0");
  return {Text(word), Variant(truth)};
}

// 'YYYY-MM-DD', or with the time 'YYYY-MM-DD HH:MM:SS'; PostgreSQL names the type before it.
Literal DateLiteral(const Variant& value, Dialect dialect) {
  const double serial = ToDateSerial(value);
  Text iso = IsoDateForm(serial);
  const size_t t = iso.find(u'T');
  if (t != Text::npos) iso[t] = u' ';
  Text literal = Enclosed(iso, u'\'');
  if (dialect == Dialect::kPostgres) literal = (t != Text::npos ? u"TIMESTAMP " : u"DATE ") + literal;
  return {std::move(literal), Variant::Date(serial)};
}

// The default dialect: the separator decides, a bare value that is no number stands quoted.
Literal DefaultLiteral(const Variant& value, TextView separator) {
  const Text delimiter = EffectiveSeparator(separator);
  if (delimiter.empty()) return NumberLiteral(value, Dialect::kDefault);
  Text text = TextForm(value);
  Text literal = Enclosed(text, delimiter[0]);
  return {std::move(literal), Variant(std::move(text))};
}

// An engine's dialect: the type word decides, whatever the separator. An untyped value is
// written by its own kind: truth, date, number, or else text.
Literal EngineLiteral(const Variant& value, TypedValueKind kind, Dialect dialect) {
  switch (kind) {
    case TypedValueKind::Texto:
    case TypedValueKind::TextoSL:
    case TypedValueKind::TextoML:
      return TextLiteral(value, dialect);
    case TypedValueKind::Numero:
      return NumberLiteral(value, dialect);
    case TypedValueKind::Logico:
      return TruthLiteral(value.Kind() == VarKind::Boolean ? value.BoolValue() : LogicalValue(value), dialect);
    case TypedValueKind::Fecha:
      return IsDate(value) ? DateLiteral(value, dialect) : TextLiteral(value, dialect);
    case TypedValueKind::Other:
      break;
  }
  if (value.Kind() == VarKind::Boolean) return TruthLiteral(value.BoolValue(), dialect);
  if (value.Kind() == VarKind::Date) return DateLiteral(value, dialect);
  if (IsNumeric(value)) return NumberLiteral(value, dialect);
  return TextLiteral(value, dialect);
}

Text Compare(TextView name, TextView right) {
  Text piece;
  piece.reserve(name.size() + right.size() + 5);
  piece += u'(';
  piece += name;
  piece += u" = ";
  piece += right;
  piece += u')';
  return piece;
}

}  // namespace

std::optional<Dialect> DialectOfWord(TextView word) {
  if (word.empty()) return Dialect::kDefault;
  if (word == u"SQLITE") return Dialect::kSqlite;
  if (word == u"POSTGRESQL") return Dialect::kPostgres;
  return std::nullopt;
}

Text Placeholder(Dialect dialect, size_t n) {
  if (dialect != Dialect::kPostgres) return Text(u"?");
  return u"$" + FromUtf8(std::to_string(n));
}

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

Piece ClausePiece(TextView name, const Variant& value, TextView separator, TypedValueKind kind, Dialect dialect) {
  Literal literal =
      dialect == Dialect::kDefault ? DefaultLiteral(value, separator) : EngineLiteral(value, kind, dialect);
  return {Compare(name, literal.text), std::move(literal.bound)};
}

Text PreparedPiece(TextView name, TextView placeholder) { return Compare(name, placeholder); }

}  // namespace qor::params
