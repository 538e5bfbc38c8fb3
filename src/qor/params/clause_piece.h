// Pieces of a filter clause: "(" name " = " literal ")". Values come from users, so a
// value never writes SQL of its own: it is one literal, its delimiter doubled inside it, or a
// bare number in SQL notation or truth word. Each piece also carries the typed value its
// literal stands for, which the prepared form binds in its place.
#pragma once

#include <cstdint>
#include <optional>

#include "qor/core/value/TypedValueKind.h"
#include "qor/core/value/Variant.h"

namespace qor::params {

inline constexpr TextView kSingleQuote = u"'";

/// How literals are written. The default keeps the separators and the runtime's forms
/// (booleans -1/0, dates in the regional text form); the engines' dialects write each value
/// by its parameter's type word in the engine's own notation.
enum class Dialect : uint8_t { kDefault, kSqlite, kPostgres };

/// The dialect an upper-case word names ("", "SQLITE", "POSTGRESQL"); none for any other word.
std::optional<Dialect> DialectOfWord(TextView word);

/// The placeholder of the n-th bound value (from 1): "?" or, for PostgreSQL, "$n".
Text Placeholder(Dialect dialect, size_t n);

/// The delimiter a parameter's Separador stands for: empty (a bare number), or one of
/// ' " #; any other separator is taken as the single quotation mark.
Text EffectiveSeparator(TextView separator);

/// The SQL notation of a number or boolean value ("1.5", "31", "1000", booleans -1 and 0),
/// as the value reads under the regional settings; none when it is no finite number.
std::optional<Text> SqlNumber(const Variant& value);

struct Piece {
  Text text;      // "(name = literal)"
  Variant bound;  // what the literal stands for: a text, a double, a boolean or a date
};

/// The piece comparing `name` with `value`. Raises what the text form raises (13 for an
/// object).
Piece ClausePiece(TextView name, const Variant& value, TextView separator, TypedValueKind kind, Dialect dialect);

/// The piece with its literal replaced by `placeholder`.
Text PreparedPiece(TextView name, TextView placeholder);

}  // namespace qor::params
