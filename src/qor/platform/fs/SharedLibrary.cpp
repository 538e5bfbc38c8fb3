/*
 * Loads a helper library by trying a list of folders in order, and finds the folders of the
 * running program and of the file this code is linked into. Load has WhyUntrusted judge a
 * candidate before dlopen runs any of its code, then wraps the handle in a SharedLibrary, whose
 * Symbol looks up addresses. No handle is closed here, so those addresses outlive the object.
 */
#include "qor/platform/fs/SharedLibrary.h"

#include <dlfcn.h>

#include <filesystem>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/fs/Paths.h"
#include "qor/platform/fs/TrustedFile.h"

namespace qor::platform {

SharedLibrary SharedLibrary::Load(const std::string& fileName, const std::vector<std::string>& folders) {
  std::string failure;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + fileName;
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) continue;
    // The first helper found decides: one that someone else could have written or put there
    // is refused, never passed over for the next folder, so the refusal is seen.
    std::string real;
    if (const std::string why = WhyUntrusted(candidate, &real); !why.empty()) {
      Raise(err::kPathFileAccess, StandardDescription(err::kPathFileAccess) + u": " + FromUtf8(candidate) +
                                      u" no se carga: " + FromUtf8(why));
    }
    // RTLD_NOW makes unresolved functions fail here, not at a later call, so the next folder can
    // still be tried.
    if (void* handle = ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL)) return SharedLibrary(handle, real);
    // Only the latest loader error is kept; it stays empty when no folder held the file, and the
    // message then has no reason.
    if (const char* error = ::dlerror()) failure = error;
  }
  Raise(err::kFileNotFound, StandardDescription(err::kFileNotFound) + u": " + FromUtf8(fileName) +
                                (failure.empty() ? Text() : u" (" + FromUtf8(failure) + u")"));
}

void* SharedLibrary::Symbol(const char* name) const {
  if (void* address = ::dlsym(handle_, name)) return address;
  Raise(453, u"No se encuentra el punto de entrada " + FromUtf8(name) + u" en " + FromUtf8(fileName_));
}

Text OwnLibraryFolder() {
  // Looking up the address of a function in this code yields the file it was loaded from.
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&OwnLibraryFolder), &info) == 0 || !info.dli_fname || !*info.dli_fname) {
    return PathText(ProgramFolder());
  }
  std::error_code ec;
  std::filesystem::path file = std::filesystem::weakly_canonical(info.dli_fname, ec);
  if (ec) file = std::filesystem::absolute(info.dli_fname, ec);
  return PathText(AbsoluteFolderPath(file.parent_path().string()));
}

std::string ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Empty on failure, which the callers in InstallLayout.cpp treat as no folder.
  return ec ? std::string() : exe.parent_path().string();
}

}  // namespace qor::platform
