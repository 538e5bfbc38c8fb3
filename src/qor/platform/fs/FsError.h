// The runtime's error numbers for failures of the operating system's file calls.
#pragma once

#include <string>

#include "qor/core/runtime/ErrorInfo.h"

namespace qor::platform {

/// errno -> runtime number: 53 file not found, 76 path not found, 70 permission denied,
/// 58 file already exists, 61 disk full, 57 device I/O, 67 too many files, 52 bad file name,
/// 75 path/file access error for the rest. ENOENT gives 76 when `native`'s parent folder is
/// missing too, else 53.
int32_t ErrorNumberForErrno(int errnum, const std::string& native);

/// Raises the mapped number with its standard Spanish description.
[[noreturn]] void RaiseFileError(int errnum, const std::string& native);

}  // namespace qor::platform
