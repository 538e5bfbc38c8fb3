/*
 * Keeps the application folder in a thread-local text; AppFolder returns a live reference, so a
 * later set or reload changes what its holder sees.
 */
#include "qor/files/AppFolder.h"

#include "qor/platform/fs/SharedLibrary.h"
#include "qor/platform/settings/SettingsStore.h"

namespace qor::files {
namespace {
thread_local Text t_app_folder;
}  // namespace

const Text& AppFolder() { return t_app_folder; }

void SetAppFolder(Text folder) { t_app_folder = std::move(folder); }

void ReloadAppFolder() {
  t_app_folder = Trim(platform::GetSetting(u"Velquin", u"Opciones", u"Ruta", platform::OwnLibraryFolder()));
}

}  // namespace qor::files
