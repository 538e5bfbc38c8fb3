// Texts of the configuration section reader that reach the user, character for character.
#pragma once

#include "qor/core/value/Text.h"

namespace qor::config {

// The misspelling "Ocurio" is the library's own; callers match on it, do not correct it.
inline constexpr TextView kLoadErrorPrefix = u"Ocurio el error ";
// Question that ends the loading prompt, after a CR LF.
inline constexpr TextView kLoadErrorQuestion = u"¿Desea continuar?";
// Title of the prompt shown when loading a section fails.
inline constexpr TextView kLoadErrorTitle = u"Error cargando configuración";

}  // namespace qor::config
