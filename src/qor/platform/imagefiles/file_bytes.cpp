#include "qor/platform/imagefiles/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "qor/core/ErrorInfo.h"
#include "qor/core/PixelLimit.h"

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

// Reads a regular file into `out` sized from the file's length in one read (more only when the
// file grows meanwhile). A file longer than the largest picture file is refused (EFBIG) before
// anything is allocated, and so is one that grows past it while being read.
template <class Buffer>
bool ReadWhole(std::string_view path, Buffer& out) {
  if (path.find('\0') != std::string_view::npos) return false;  // names no file: see NativePath
  const std::string native = NativePath(path);
  // Non-blocking, so a name that turns out to be a pipe is refused rather than waited on.
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  out.clear();
  const uint64_t limit = MaxPictureFileBytes();
  bool too_large = ok && static_cast<uint64_t>(st.st_size) > limit;
  ok = ok && !too_large;
  if (ok) {
    size_t size = static_cast<size_t>(st.st_size);
    out.resize(size + 1);  // one byte more, so a read that fills it shows the file has grown
    size_t done = 0;
    for (;;) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
      if (done > limit) {
        ok = false;
        too_large = true;
        break;
      }
      if (done == out.size()) out.resize(std::min<uint64_t>(uint64_t{out.size()} * 2, limit) + 1);
    }
    out.resize(ok ? done : 0);
  }
  ::close(fd);
  if (too_large) errno = EFBIG;
  return ok;
}

}  // namespace

bool ReadFileBytes(std::string_view path, std::vector<uint8_t>& out) { return ReadWhole(path, out); }
bool ReadFileBytes(std::string_view path, UninitialisedVector<uint8_t>& out) { return ReadWhole(path, out); }

}  // namespace qor::platform
