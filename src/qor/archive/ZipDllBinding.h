// The library's side of the Zip DLL: zip32.so is loaded by file name at the first call and
// stays loaded. Searched in $QOR_ZIPDLL_PATH, then where platform::HelperFolders says (the
// build tree's folder in the build tree, else the installed lib/qorbasic), never a copy that
// someone else could have written.
#pragma once

#include "qor/platform/zipdll/ZipDll.h"

namespace qor::archive {

inline constexpr char kZipDllFileName[] = "zip32.so";

struct ZipDllFunctions {
  ZpInitFunction init = nullptr;
  ZpSetOptionsFunction setOptions = nullptr;
  ZpArchiveFunction archive = nullptr;
};

/// The three functions. Error 53 when zip32.so cannot be loaded, 453 when a function is
/// missing; a failed load is tried again at the next call.
const ZipDllFunctions& ZipDll();

namespace testing {
/// Replaces the loaded library with other functions (null goes back to zip32.so).
void UseZipDll(const ZipDllFunctions* functions);
}  // namespace testing

}  // namespace qor::archive
