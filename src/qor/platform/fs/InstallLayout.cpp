#include "qor/platform/fs/InstallLayout.h"

#include <cstdlib>
#include <filesystem>

#include "qor/platform/fs/Paths.h"
#include "qor/platform/fs/SharedLibrary.h"

// The installed layout, as paths relative to the folder of the program (bin/) and to that of
// the shared library (lib/), and the configured prefix's absolute folders (set by the build).
#ifndef QOR_BIN_TO_HELPERS
#define QOR_BIN_TO_HELPERS "../lib/qorbasic"
#endif
#ifndef QOR_LIB_TO_HELPERS
#define QOR_LIB_TO_HELPERS "qorbasic"
#endif
#ifndef QOR_BIN_TO_LOCALE
#define QOR_BIN_TO_LOCALE "../share/locale"
#endif
#ifndef QOR_LIB_TO_LOCALE
#define QOR_LIB_TO_LOCALE "../share/locale"
#endif
#ifndef QOR_HELPER_DIR
#define QOR_HELPER_DIR "/usr/local/lib/qorbasic"
#endif
#ifndef QOR_LOCALE_DIR
#define QOR_LOCALE_DIR "/usr/local/share/locale"
#endif

namespace qor::platform {
namespace {

std::string Below(const std::string& folder, const char* relative) {
  if (folder.empty()) return {};
  return (std::filesystem::path(folder) / relative).lexically_normal().string();
}

bool HasCatalogue(const std::string& folder, const std::string& domain) {
  if (folder.empty()) return false;
  std::error_code ec;
  for (const auto& language : std::filesystem::directory_iterator(folder, ec)) {
    if (std::filesystem::exists(language.path() / "LC_MESSAGES" / (domain + ".mo"), ec)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> HelperFolders(const char* variable) {
  const char* env = variable ? std::getenv(variable) : nullptr;
  const std::string program = ProgramFolder();
  const std::string library = NativePath(OwnLibraryFolder());
  return {env ? env : "", program, library, Below(library, QOR_LIB_TO_HELPERS), Below(program, QOR_BIN_TO_HELPERS),
          QOR_HELPER_DIR};
}

std::string CatalogueFolder(const std::string& domain) {
  const std::string program = ProgramFolder();
  const std::string library = NativePath(OwnLibraryFolder());
  for (const std::string& folder :
       {Below(program, "locale"), Below(program, QOR_BIN_TO_LOCALE), Below(library, QOR_LIB_TO_LOCALE)}) {
    if (HasCatalogue(folder, domain)) return folder;
  }
  return QOR_LOCALE_DIR;
}

}  // namespace qor::platform
