// Texts of the text utilities that reach the user, character for character.
#pragma once

#include "qor/core/value/Text.h"

namespace qor::text {

// The misspelling "Ocueerio" is the library's own; callers match on it, do not correct it.
inline constexpr TextView kSyllablesErrorPrefix = u"Ocueerio el error ";
// Title of the prompt shown when splitting a word into syllables fails.
inline constexpr TextView kSyllablesErrorTitle = u"Error inesperado";

}  // namespace qor::text
