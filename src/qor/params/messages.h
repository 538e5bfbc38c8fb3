// Texts of the query parameters that reach the caller, character for character. The
// unaccented "parametro" and the capitals in "No es" are the library's own; callers match on
// them, do not correct them.
#pragma once

#include <cstdint>

#include "qor/core/value/Text.h"

namespace qor::params {

/// The number a parameter records for a value it had to replace or could not put in the clause.
inline constexpr int32_t kParameterError = 20;
/// The number a parameter set records for a failed look-up.
inline constexpr int32_t kMissingParameterError = 1;

inline constexpr TextView kValueTypePrefix = u"El tipo de datos ingresado para el parametro << ";
inline constexpr TextView kNotANumberSuffix = u" >> No es un numero";
inline constexpr TextView kNotADateSuffix = u" >> No es una Fecha";
inline constexpr TextView kValuePrefix = u"El valor ingresado para el parametro << ";
inline constexpr TextView kUnreadableClauseSuffix = u" >> no se pudo poner en la cláusula, que no se puede leer";

// "El " + "Index" or "Key" + " << " + the index + " >> No existe".
inline constexpr TextView kMissingPrefix = u"El ";
inline constexpr TextView kMissingIndexWord = u"Index";
inline constexpr TextView kMissingKeyWord = u"Key";
inline constexpr TextView kMissingOpen = u" << ";
inline constexpr TextView kMissingSuffix = u" >> No existe";

}  // namespace qor::params
