#include "qor/platform/fs/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "qor/platform/fs/Descriptor.h"

namespace qor::platform {
namespace {

constexpr size_t kFirstStreamRead = size_t{1} << 16;

int OpenForReading(const std::string& native, const ReadRules& rules) {
  int flags = O_RDONLY | O_CLOEXEC;
  // Non-blocking, so a name that turns out to be a pipe is refused rather than waited on.
  if (!rules.streams) flags |= O_NONBLOCK;
  if (!rules.followLink) flags |= O_NOFOLLOW;
  return ::open(native.c_str(), flags);
}

// Reads to the end into `out`, which starts at `size` + 1 bytes so that a read filling it
// shows the data goes on (a file growing meanwhile, or a stream); it then doubles, up to
// the limit and one byte more.
template <class Buffer>
int ReadToEnd(int fd, size_t size, uint64_t limit, Buffer& out) {
  out.resize(size + 1);
  size_t done = 0;
  for (;;) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    done += static_cast<size_t>(n);
    if (done > limit) return EFBIG;
    if (done == out.size()) out.resize(static_cast<size_t>(std::min<uint64_t>(uint64_t{out.size()} * 2, limit) + 1));
  }
  out.resize(done);
  return 0;
}

template <class Buffer>
int ReadWhole(const std::string& native, const ReadRules& rules, Buffer& out) {
  out.clear();
  Descriptor file{OpenForReading(native, rules)};
  if (file.fd < 0) return errno;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return errno;
  const bool regular = S_ISREG(st.st_mode);
  if (!regular && !rules.streams) return EINVAL;
  if (regular && static_cast<uint64_t>(st.st_size) > rules.limit) return EFBIG;
  const size_t size = regular ? static_cast<size_t>(st.st_size)
                              : static_cast<size_t>(std::min<uint64_t>(kFirstStreamRead, rules.limit));
  const int failure = ReadToEnd(file.fd, size, rules.limit, out);
  if (failure != 0) {
    out.clear();
    out.shrink_to_fit();
  }
  return failure;
}

}  // namespace

int ReadWholeFile(const std::string& native, const ReadRules& rules, std::string& out) {
  return ReadWhole(native, rules, out);
}
int ReadWholeFile(const std::string& native, const ReadRules& rules, std::vector<uint8_t>& out) {
  return ReadWhole(native, rules, out);
}
int ReadWholeFile(const std::string& native, const ReadRules& rules, UninitialisedVector<uint8_t>& out) {
  return ReadWhole(native, rules, out);
}

}  // namespace qor::platform
