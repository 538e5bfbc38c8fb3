#include "qor/platform/fs/InstallLayout.h"

#include <cstdlib>
#include <filesystem>

#include "qor/platform/fs/Paths.h"
#include "qor/platform/fs/SharedLibrary.h"
#include "qor/platform/fs/TrustedFile.h"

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
// The build tree's output folder, where the helpers, the tool and the catalogues are built.
#ifndef QOR_BUILD_OUTPUT_DIR
#define QOR_BUILD_OUTPUT_DIR ""
#endif

namespace qor::platform {
namespace {

std::string Below(const std::string& folder, const char* relative) {
  if (folder.empty()) return {};
  return (std::filesystem::path(folder) / relative).lexically_normal().string();
}

// True when `folder` holds a catalogue of `domain`, every one of which may be trusted.
bool HasTrustedCatalogue(const std::string& folder, const std::string& domain) {
  if (folder.empty()) return false;
  std::error_code ec;
  bool found = false;
  for (const auto& language : std::filesystem::directory_iterator(folder, ec)) {
    const std::filesystem::path file = language.path() / "LC_MESSAGES" / (domain + ".mo");
    if (!std::filesystem::exists(file, ec)) continue;
    if (!WhyUntrusted(file.string()).empty()) return false;
    found = true;
  }
  return found;
}

// True when `folder` is the build tree's output folder `build`.
bool IsBuildFolder(const std::string& folder, const std::string& build) {
  std::error_code ec;
  return !folder.empty() && !build.empty() && std::filesystem::equivalent(folder, build, ec);
}

}  // namespace

std::vector<std::string> HelperFoldersFrom(const std::string& chosen, const std::string& program,
                                           const std::string& library, const std::string& build) {
  std::vector<std::string> folders;
  if (!chosen.empty()) folders.push_back(chosen);
  if (IsBuildFolder(program, build)) folders.push_back(program);
  if (library != program && IsBuildFolder(library, build)) folders.push_back(library);
  for (const std::string& installed : {Below(library, QOR_LIB_TO_HELPERS), Below(program, QOR_BIN_TO_HELPERS)}) {
    if (!installed.empty()) folders.push_back(installed);
  }
  folders.emplace_back(QOR_HELPER_DIR);
  return folders;
}

std::vector<std::string> HelperFolders(const char* variable) {
  const char* env = variable ? std::getenv(variable) : nullptr;
  return HelperFoldersFrom(env ? env : "", ProgramFolder(), NativePath(OwnLibraryFolder()), QOR_BUILD_OUTPUT_DIR);
}

std::string CatalogueFolder(const std::string& domain) {
  const std::string program = ProgramFolder();
  const std::string library = NativePath(OwnLibraryFolder());
  const std::string built = IsBuildFolder(program, QOR_BUILD_OUTPUT_DIR) ? Below(program, "locale") : std::string();
  for (const std::string& folder : {built, Below(program, QOR_BIN_TO_LOCALE), Below(library, QOR_LIB_TO_LOCALE)}) {
    if (HasTrustedCatalogue(folder, domain)) return folder;
  }
  return QOR_LOCALE_DIR;
}

}  // namespace qor::platform
