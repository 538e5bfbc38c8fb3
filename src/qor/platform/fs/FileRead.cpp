#include "qor/platform/fs/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "qor/platform/cpu/UsableCores.h"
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

// A regular file of this size or more is read in parts on several threads.
constexpr size_t kParallelReadBytes = size_t{16} << 20;
// Each thread reads at least this much; no more threads than kMaxReadThreads.
constexpr size_t kReadPartBytes = size_t{4} << 20;
constexpr size_t kMaxReadThreads = 8;

// Fills out[first, last) from the same offsets of the file; false on an error or an early end.
bool ReadPart(int fd, uint8_t* out, size_t first, size_t last) {
  while (first < last) {
    const ssize_t n = ::pread(fd, out + first, last - first, static_cast<off_t>(first));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    first += static_cast<size_t>(n);
  }
  return true;
}

// Reads the first `size` bytes of a large file into `out` on several threads and returns how
// many bytes are in place: `size`, or 0 when a part failed (the file shrank, or a read error),
// and the caller reads it again from the start, in one stream. A fresh buffer the size of a
// picture costs the kernel more to fault in (a zeroed page each) than to copy the file into;
// each thread faults in the pages of its own part, so that work is shared too.
template <class Buffer>
size_t ReadInParts(int fd, size_t size, Buffer& out, int32_t threads) {
  const size_t cores = UsableCores();
  const size_t allowed = threads > 0 ? static_cast<size_t>(threads) : kMaxReadThreads;
  const size_t parts = std::min({size / kReadPartBytes, cores, kMaxReadThreads, allowed});
  if (size < kParallelReadBytes || parts < 2) return 0;
  auto* data = reinterpret_cast<uint8_t*>(out.data());
  std::atomic<bool> failed{false};
  auto part = [&](size_t k) {
    if (!ReadPart(fd, data, size * k / parts, size * (k + 1) / parts)) failed = true;
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(parts - 1);
    for (size_t k = 1; k < parts; ++k) helpers.emplace_back(part, k);
  } catch (...) {
    failed = true;  // no thread to be had: the started ones finish, then one stream reads it all
  }
  if (!failed) part(0);
  for (std::thread& t : helpers) t.join();
  return failed ? 0 : size;
}

// Reads to the end into `out`, which starts at `size` + 1 bytes so that a read filling it
// shows the data goes on (a file growing meanwhile, or a stream); it then doubles, up to
// the limit and one byte more. A large regular file is read in parts first (`regular`), on up
// to `threads` threads (0: as many as suit it).
template <class Buffer>
int ReadToEnd(int fd, size_t size, uint64_t limit, Buffer& out, bool regular, int32_t threads) {
  out.resize(size + 1);
  size_t done = regular ? ReadInParts(fd, size, out, threads) : 0;
  if (done != 0 && ::lseek(fd, static_cast<off_t>(done), SEEK_SET) < 0) done = 0;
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
  const int failure = ReadToEnd(file.fd, size, rules.limit, out, regular, rules.threads);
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
