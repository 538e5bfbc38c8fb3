#include "qor/platform/imagefiles/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "qor/core/runtime/PixelLimit.h"
#include "qor/platform/fs/FileRead.h"

namespace qor::platform {

namespace {

// A regular file only, and none longer than the largest picture file (EFBIG).
template <class Buffer>
bool ReadWhole(std::string_view path, Buffer& out, int32_t threads) {
  out.clear();
  if (path.find('\0') != std::string_view::npos) return false;  // the system would read another name
  std::string native(path);
  std::replace(native.begin(), native.end(), '\\', '/');  // callers may write "\" as a separator
  const int failure = ReadWholeFile(native, ReadRules{.limit = MaxPictureFileBytes(), .threads = threads}, out);
  errno = failure;
  return failure == 0;
}

}  // namespace

bool ReadFileBytes(std::string_view path, std::vector<uint8_t>& out, int32_t threads) {
  return ReadWhole(path, out, threads);
}
bool ReadFileBytes(std::string_view path, UninitialisedVector<uint8_t>& out, int32_t threads) {
  return ReadWhole(path, out, threads);
}

}  // namespace qor::platform
