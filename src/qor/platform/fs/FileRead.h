// Whole-file reads bounded by a byte limit: for files a caller or another program names, which
// may be a pipe that never ends, a device, or far longer than anything the reader expects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qor/platform/memory/UninitialisedVector.h"

namespace qor::platform {

/// What a whole-file read accepts.
struct ReadRules {
  /// More bytes than this fail with EFBIG: a regular file before anything is allocated, a
  /// stream as soon as the limit is passed.
  uint64_t limit = 0;
  /// Pipes and devices are read to their end (waited on). Otherwise they are refused with
  /// EINVAL without waiting, as is anything else that is not a regular file.
  bool streams = false;
  /// False: a link at the last level is refused (ELOOP) instead of followed.
  bool followLink = true;
  /// Threads a large regular file may be read on, the caller's included: 0 for as many as
  /// suit the file and the cores (at most 8), 1 for the caller's alone.
  int32_t threads = 0;
};

/// Reads the whole of the native path `native` into `out`, sized from a regular file's
/// length in one read. Returns 0, or the errno of the failure (of open or read, EINVAL or
/// EFBIG as above); `out` is empty after a failure.
int ReadWholeFile(const std::string& native, const ReadRules& rules, std::string& out);
int ReadWholeFile(const std::string& native, const ReadRules& rules, std::vector<uint8_t>& out);
int ReadWholeFile(const std::string& native, const ReadRules& rules, UninitialisedVector<uint8_t>& out);

}  // namespace qor::platform
