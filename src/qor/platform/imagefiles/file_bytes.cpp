#include "qor/platform/imagefiles/file_bytes.h"

#include <cerrno>

#include "qor/core/ErrorInfo.h"
#include "qor/core/PixelLimit.h"
#include "qor/platform/fs/FileRead.h"

namespace qor::platform {

std::string NativePath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) Raise(err::kBadFileName);  // the system would stop there
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

namespace {

// A regular file only, and none longer than the largest picture file (EFBIG).
template <class Buffer>
bool ReadWhole(std::string_view path, Buffer& out) {
  out.clear();
  if (path.find('\0') != std::string_view::npos) return false;  // names no file: see NativePath
  const int failure = ReadWholeFile(NativePath(path), ReadRules{.limit = MaxPictureFileBytes()}, out);
  errno = failure;
  return failure == 0;
}

}  // namespace

bool ReadFileBytes(std::string_view path, std::vector<uint8_t>& out) { return ReadWhole(path, out); }
bool ReadFileBytes(std::string_view path, UninitialisedVector<uint8_t>& out) { return ReadWhole(path, out); }

}  // namespace qor::platform
