#include "qor/platform/fs/FileOps.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <vector>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/fs/Descriptor.h"
#include "qor/platform/fs/FsError.h"
#include "qor/platform/fs/Listing.h"
#include "qor/platform/fs/Paths.h"

namespace qor::platform {
namespace {

thread_local int t_fail_next_write = 0;

thread_local std::function<void()> t_before_pattern_removal;

// Writes all of `data`, retrying short writes; false with errno set on failure.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  if (t_fail_next_write != 0) {
    errno = t_fail_next_write;
    t_fail_next_write = 0;
    return false;
  }
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies with copy_file_range, without passing the bytes through user space. False with
// errno 0 when the file system cannot do it (the caller copies through a buffer instead), or
// with errno set on a real failure.
bool CopyInKernel(int in, int out) {
  bool first = true;
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) {
      first = false;
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (first && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) errno = 0;
    return false;
  }
}

bool CopyThroughBuffer(int in, int out) {
  std::vector<uint8_t> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) return false;
  }
}

// A new, empty temporary file beside `native`, created with O_EXCL so it is never someone
// else's file; the umask applies to its mode as to any new file.
int CreateTemporaryBeside(const std::string& native, std::string& temporary) {
  static std::atomic<unsigned> counter{0};
  std::string folder = NativeParent(native);
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    temporary = folder + "/." + NativeLeaf(native) + ".tmp" + std::to_string(::getpid()) + "-" +
                std::to_string(counter++) + "-" + std::to_string(tick % 1000000);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Refuses to replace a read-only file or a folder; returns the mode to keep, or 0 for the
// mode of a new file (no entry, or a link, which is replaced and not followed).
mode_t CheckReplaceable(const std::string& native) {
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return 0;
  if (S_ISDIR(st.st_mode)) Raise(err::kPathFileAccess);
  if (!(st.st_mode & S_IWUSR)) Raise(err::kPermissionDenied);
  return st.st_mode & 07777;
}

// Gives the temporary file the target's name only while the name is free. Without
// kernel support for that, a hard link does the same: it fails when the name is taken.
int RenameWithoutReplacing(const std::string& temporary, const std::string& native) {
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, native.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(temporary.c_str(), native.c_str()) != 0) return errno;
  ::unlink(temporary.c_str());
  return 0;
}

// Runs `fill` on a temporary file and renames it to `native`; `mode` 0 keeps the default.
template <class Fill>
void ReplaceThroughTemporary(const std::string& native, mode_t mode, Existing existing, Fill fill) {
  std::string temporary;
  int fd = CreateTemporaryBeside(native, temporary);
  if (fd < 0) RaiseFileError(errno, native);
  int failure = 0;
  try {
    if (!fill(fd)) failure = errno != 0 ? errno : EIO;
  } catch (...) {  // out of memory while copying: the temporary file goes all the same
    ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  if (!failure && mode != 0 && ::fchmod(fd, mode) != 0) failure = errno;
  if (!failure && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && !failure) failure = errno;
  if (!failure) {
    if (existing == Existing::kKeep) {
      failure = RenameWithoutReplacing(temporary, native);
    } else if (::rename(temporary.c_str(), native.c_str()) != 0) {
      failure = errno;
    }
  }
  if (failure) {
    ::unlink(temporary.c_str());
    RaiseFileError(failure, native);
  }
}

}  // namespace

size_t DeleteByPattern(TextView pattern) {
  Descriptor folder;
  PatternListing listing(pattern, attr::kNormal, folder);
  if (listing.Names().empty()) Raise(err::kFileNotFound);
  for (int32_t attributes : listing.Attributes()) {
    if (attributes & attr::kReadOnly) Raise(err::kPathFileAccess);
  }
  if (t_before_pattern_removal) t_before_pattern_removal();
  // By the folder's handle: the entries removed are those listed, wherever its name leads now.
  size_t removed = 0;
  for (const std::string& leaf : listing.NativeNames()) {
    if (::unlinkat(folder.fd, leaf.c_str(), 0) == 0) {
      ++removed;
    } else if (errno != ENOENT) {  // one already gone is what was asked
      RaiseFileError(errno, listing.Folder() + leaf);
    }
  }
  return removed;
}

void MakeFolder(TextView path) {
  std::string native = NativePath(path);
  if (::mkdir(native.c_str(), 0777) == 0) return;
  if (errno == EEXIST) Raise(err::kPathFileAccess);
  RaiseFileError(errno, native);
}

void WriteFileAtomically(const std::string& native, std::span<const uint8_t> bytes, Existing existing) {
  const std::span<const uint8_t> whole[] = {bytes};
  WriteFileAtomically(native, whole, existing);
}

void WriteFileAtomically(const std::string& native, std::span<const std::span<const uint8_t>> pieces,
                         Existing existing) {
  if (existing == Existing::kKeep && EntryAt(native) != EntryKind::kNone) Raise(err::kFileExists);
  mode_t mode = CheckReplaceable(native);
  ReplaceThroughTemporary(native, mode, existing, [&](int fd) {
    for (const std::span<const uint8_t> piece : pieces) {
      if (!WriteAll(fd, piece.data(), piece.size())) return false;
    }
    return true;
  });
}

void WriteFileAtomically(const std::string& native, const std::function<bool(int fd)>& fill, Existing existing) {
  if (existing == Existing::kKeep && EntryAt(native) != EntryKind::kNone) Raise(err::kFileExists);
  mode_t mode = CheckReplaceable(native);
  ReplaceThroughTemporary(native, mode, existing, [&](int fd) {
    errno = 0;
    return fill(fd);
  });
}

bool WriteAllAt(int fd, uint64_t offset, std::span<const uint8_t> bytes) {
  if (t_fail_next_write != 0) {
    errno = t_fail_next_write;
    t_fail_next_write = 0;
    return false;
  }
  const uint8_t* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

void CopyFileAtomically(const std::string& source, const std::string& destination, Existing existing) {
  // Non-blocking, so a pipe is refused rather than waited on; only a regular file has an end
  // to copy up to (a device would fill the disk).
  Descriptor in{::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (in.fd < 0) RaiseFileError(errno, source);
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) RaiseFileError(errno, source);
  if (S_ISDIR(st.st_mode)) Raise(err::kFileNotFound);
  if (!S_ISREG(st.st_mode)) Raise(err::kPathFileAccess);
  if (existing == Existing::kKeep && EntryAt(destination) != EntryKind::kNone) Raise(err::kFileExists);
  CheckReplaceable(destination);
  ReplaceThroughTemporary(destination, st.st_mode & 07777, existing, [&](int out) {
    if (!WriteAll(out, nullptr, 0)) return false;  // an injected failure
    return CopyInKernel(in.fd, out) || (errno == 0 && CopyThroughBuffer(in.fd, out));
  });
}

EntryKind EntryAt(const std::string& native) {
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return EntryKind::kNone;
  return S_ISDIR(st.st_mode) ? EntryKind::kFolder : EntryKind::kOther;
}

void SetCurrentFolder(TextView path) {
  if (path.empty()) Raise(err::kPathNotFound);
  std::string native = NativePath(path);
  if (::chdir(native.c_str()) != 0) {
    Raise(errno == ENOENT || errno == ENOTDIR ? err::kPathNotFound : ErrorNumberForErrno(errno, native));
  }
}

Text CurrentFolder() {
  std::vector<char> buffer(4096);
  while (!::getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) RaiseFileError(errno, ".");
    buffer.resize(buffer.size() * 2);
  }
  return PathText(buffer.data());
}

namespace testing {
void FailNextWrite(int errnum) { t_fail_next_write = errnum; }
void BeforePatternRemoval(std::function<void()> action) { t_before_pattern_removal = std::move(action); }
}  // namespace testing

}  // namespace qor::platform
