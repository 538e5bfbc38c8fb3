#include "qor/platform/zipdll/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace zipdll {
namespace {

constexpr size_t kBufferSize = 1u << 20;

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

bool ArchiveFile::Flush() {
  const bool ok = WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

bool ArchiveFile::Write(const void* bytes, size_t length) {
  position_ += length;
  if (buffer_.size() + length > kBufferSize && !Flush()) return false;
  if (length >= kBufferSize) return WriteAll(fd_, static_cast<const char*>(bytes), length);
  buffer_.append(static_cast<const char*>(bytes), length);
  return true;
}

bool ArchiveFile::CopyFrom(int from, uint64_t offset, uint64_t length) {
  if (length < kBufferSize / 4) {  // small: through the buffer, one read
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
  }
  std::vector<char> bytes(kBufferSize);
  while (left > 0) {  // where the kernel cannot copy between these files
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, bytes.size()));
    const ssize_t n = ::pread(from, bytes.data(), chunk, in);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !WriteAll(fd_, bytes.data(), static_cast<size_t>(n))) return false;
    in += n;
    left -= static_cast<uint64_t>(n);
  }
  position_ += length;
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
  position_ = offset;
  return true;
}

bool ArchiveFile::Finish() {
  if (!Flush() || ::fsync(fd_) != 0 || ::close(fd_) != 0) {
    fd_ = -1;
    return false;
  }
  fd_ = -1;
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) return false;
  temporary_.clear();
  return true;
}

}  // namespace zipdll
