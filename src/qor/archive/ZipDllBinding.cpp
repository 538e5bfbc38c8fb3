/*
 * Resolves the Zip DLL's three functions on first use and keeps them for later calls. One mutex
 * guards both the loaded table and the replacement, and a replacement wins, so zip32.so is not
 * loaded while one is set.
 */
#include "qor/archive/ZipDllBinding.h"

#include <mutex>
#include <optional>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/fs/InstallLayout.h"
#include "qor/platform/fs/SharedLibrary.h"

namespace qor::archive {
namespace {

std::mutex g_mutex;
std::optional<ZipDllFunctions> g_loaded;
const ZipDllFunctions* g_replacement = nullptr;

ZipDllFunctions Load() {
  platform::SharedLibrary library =
      platform::SharedLibrary::Load(kZipDllFileName, platform::HelperFolders("QOR_ZIPDLL_PATH"));
  ZipDllFunctions f;
  f.init = reinterpret_cast<ZpInitFunction>(library.Symbol("ZpInit"));
  f.setOptions = reinterpret_cast<ZpSetOptionsFunction>(library.Symbol("ZpSetOptions"));
  f.archive = reinterpret_cast<ZpArchiveFunction>(library.Symbol("ZpArchive"));
  return f;
}

}  // namespace

const ZipDllFunctions& ZipDll() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_replacement) return *g_replacement;
  // Assigned only once Load has returned, so a raise leaves it empty.
  if (!g_loaded) g_loaded = Load();
  return *g_loaded;
}

namespace testing {
void UseZipDll(const ZipDllFunctions* functions) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Only the pointer is kept: the caller's table must outlive its use.
  g_replacement = functions;
}
}  // namespace testing

}  // namespace qor::archive
