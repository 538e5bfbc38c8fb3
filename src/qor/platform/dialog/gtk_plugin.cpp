/*
 * Looks up plug-in functions by name under one lock shared by all callers; an ErrorInfo thrown by
 * the load or the lookup becomes a null result, with its description as the reason.
 */
#include "qor/platform/dialog/gtk_plugin.h"

#include <mutex>
#include <optional>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/fs/InstallLayout.h"
#include "qor/platform/fs/SharedLibrary.h"

namespace qor::platform {

void* GtkPluginSymbol(const char* name, Text* why) {
  static std::mutex mutex;
  static std::optional<SharedLibrary> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  try {
    // When Load throws, the assignment never happens, so `loaded` stays empty and the next call
    // tries again.
    if (!loaded) loaded = SharedLibrary::Load("qorbasic-gtk.so", HelperFolders("QOR_GTK_PATH"));
    return loaded->Symbol(name);
  } catch (const ErrorInfo& e) {
    *why = e.Description();
  }
  return nullptr;
}

}  // namespace qor::platform
