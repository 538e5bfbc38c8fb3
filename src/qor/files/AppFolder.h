// RutaApp: the application folder, one value per calling thread, shared by every
// QorSistemaArchivos object of that thread and by QorZip.
#pragma once

#include "qor/core/value/Text.h"

namespace qor::files {

/// The calling thread's application folder (empty until the thread loads it).
const Text& AppFolder();
void SetAppFolder(Text folder);
/// Reads the stored setting (application "Velquin", section "Opciones", key "Ruta"; the
/// folder of the library's own file when absent), trims blanks at both ends and makes it the
/// calling thread's application folder.
void ReloadAppFolder();

}  // namespace qor::files
