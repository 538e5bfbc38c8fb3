// Pieces of a filter clause: "(" name " = " literal ")". Values come from users, so a
// value never writes SQL of its own: it is either one literal enclosed by its separator,
// with that separator doubled inside it, or a bare number in SQL notation.
#pragma once

#include <optional>

#include "qor/core/value/Variant.h"

namespace qor::params {

inline constexpr TextView kSingleQuote = u"'";

/// The delimiter a parameter's Separador stands for: empty (a bare number), or one of
/// ' " #; any other separator is taken as the single quotation mark.
Text EffectiveSeparator(TextView separator);

/// The SQL notation of a number or boolean value ("1.5", "31", "1000", booleans -1 and 0),
/// as the value reads under the regional settings; none when it is no finite number.
std::optional<Text> SqlNumber(const Variant& value);

/// The piece comparing `name` with `value`; none when the piece is bare and the value is no
/// number. Raises what the text form raises (13 for an object).
std::optional<Text> ClausePiece(TextView name, const Variant& value, TextView separator);

}  // namespace qor::params
