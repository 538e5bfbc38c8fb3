// An exclusive lock for a read-modify-write of one file: an advisory flock on the folder
// that holds it, so every process of ours updating a file there waits its turn. The folder,
// not the file, is locked because the file is replaced by a rename: a lock on the file would
// stay on the old copy while the next writer opens the new one. Header only, so the Zip DLL,
// which links nothing of the library, uses the same lock.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qor::platform {

class FolderLock {
 public:
  /// Waits for the lock on the folder of `file` (a native path; "." when it has no folder).
  /// A folder that cannot be opened is not locked: the write that follows fails on its own.
  explicit FolderLock(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace qor::platform
