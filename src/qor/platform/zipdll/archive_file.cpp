#include "qor/platform/zipdll/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace zipdll {
namespace {

// The buffer goes to the kernel in parts this large, each sent on to the disk at once, so the
// sync before the rename waits for little more than the last part.
constexpr size_t kBufferSize = 256u << 10;
constexpr size_t kCopiedThroughBuffer = 256u << 10;  // kept data shorter than this is read, not copied by the kernel

bool WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool ArchiveFile::Create(const std::string& path, mode_t mode, bool masked) {
  path_ = path;
  std::string pattern = path + ".tmpXXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return false;
  temporary_ = pattern;
  if (masked) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(fd_, mode & 07777);
  buffer_.reserve(kBufferSize);
  return true;
}

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool ArchiveFile::Send(const char* bytes, size_t length) {
  if (!WriteAll(fd_, bytes, length)) return false;
  sent_ += length;
  return true;
}

// Starts the disk write of what the kernel holds of the file, without waiting for it, while
// the rest is packed. Only a head start: Finish still syncs the whole file before the rename.
void ArchiveFile::StartWriteback() {
  if (sent_ == started_) return;
  ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(sent_ - started_), SYNC_FILE_RANGE_WRITE);
  started_ = sent_;
}

bool ArchiveFile::Flush() {
  const bool ok = Send(buffer_.data(), buffer_.size());
  buffer_.clear();
  if (ok) StartWriteback();
  return ok;
}

bool ArchiveFile::Write(const void* bytes, size_t length) {
  position_ += length;
  if (buffer_.size() + length > kBufferSize && !Flush()) return false;
  if (length >= kBufferSize) {
    if (!Send(static_cast<const char*>(bytes), length)) return false;
    StartWriteback();
    return true;
  }
  buffer_.append(static_cast<const char*>(bytes), length);
  return true;
}

bool ArchiveFile::CopyFrom(int from, uint64_t offset, uint64_t length) {
  if (length < kCopiedThroughBuffer) {  // small: through the buffer, one read
    std::vector<char> bytes(static_cast<size_t>(length));
    for (size_t have = 0; have < bytes.size();) {
      const ssize_t n = ::pread(from, bytes.data() + have, bytes.size() - have, static_cast<off_t>(offset + have));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      have += static_cast<size_t>(n);
    }
    return Write(bytes.data(), bytes.size());
  }
  if (!Flush()) return false;
  // The kernel copies the rest (sharing the blocks where the file system can).
  off_t in = static_cast<off_t>(offset);
  uint64_t left = length;
  while (left > 0) {
    const ssize_t n =
        ::copy_file_range(from, &in, fd_, nullptr, static_cast<size_t>(std::min<uint64_t>(left, 1u << 30)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left -= static_cast<uint64_t>(n);
    sent_ += static_cast<uint64_t>(n);
  }
  std::vector<char> bytes(kBufferSize);
  while (left > 0) {  // where the kernel cannot copy between these files
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, bytes.size()));
    const ssize_t n = ::pread(from, bytes.data(), chunk, in);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !Send(bytes.data(), static_cast<size_t>(n))) return false;
    in += n;
    left -= static_cast<uint64_t>(n);
  }
  position_ += length;
  StartWriteback();
  return true;
}

bool ArchiveFile::Patch(uint64_t offset, const std::string& bytes) {
  if (!Flush()) return false;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ArchiveFile::Truncate(uint64_t offset) {
  if (!Flush() || ::ftruncate(fd_, static_cast<off_t>(offset)) != 0 ||
      ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return false;
  }
  position_ = sent_ = offset;
  started_ = std::min(started_, offset);
  return true;
}

bool ArchiveFile::Finish() {
  if (!Send(buffer_.data(), buffer_.size()) || ::fsync(fd_) != 0 || ::close(fd_) != 0) {
    fd_ = -1;
    return false;
  }
  fd_ = -1;
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) return false;
  temporary_.clear();
  return true;
}

}  // namespace zipdll
