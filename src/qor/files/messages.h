// The texts QorSistemaArchivos shows, character for character as the applications know them.
#pragma once

#include "qor/core/value/Text.h"

namespace qor::files::messages {

inline Text UnknownType(TextView tipo) { return u"Tipo de Archivo desconocido << " + Text(tipo) + u" >>"; }
inline Text SourceMissing(TextView origen) { return u"El archivo: " + Text(origen) + u" no existe"; }
/// One carriage return between the two lines, no line feed.
inline Text ReplaceQuestion(TextView destino) {
  return u"El archivo " + Text(destino) + u" ya existe\r¿Desea sobreescribirlo?";
}
inline constexpr char16_t kReplaceTitle[] = u"¿Reemplazar archivo existente?";
/// "Ocurrio" without the accent is the library's own spelling.
inline Text DiskError(int32_t number, TextView description) {
  return u"Ocurrio el error " + NumberText(number) + u": " + Text(description);
}
inline constexpr char16_t kDiskErrorTitle[] = u"Error en disco";
inline constexpr char16_t kFolderMissing[] = u"El directorio no existe.";

}  // namespace qor::files::messages
