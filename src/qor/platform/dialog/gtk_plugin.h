// Loading the desktop plug-in (qorbasic-gtk.so), shared by the open-file dialog and the
// desktop prompt.
#pragma once

#include "qor/core/value/Text.h"

namespace qor::platform {

/// The plug-in's function `name`, the plug-in loaded at the first call and kept; null with
/// the reason in `why` when it cannot be had. A failure is not kept, so a plug-in put in
/// place later is found.
void* GtkPluginSymbol(const char* name, Text* why);

}  // namespace qor::platform
