#include "qor/platform/fs/FileSystemObject.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/fs/Descriptor.h"
#include "qor/platform/fs/FileOps.h"
#include "qor/platform/fs/FsError.h"
#include "qor/platform/fs/Listing.h"
#include "qor/platform/fs/Paths.h"
#include "qor/platform/fs/RemovalFault.h"

namespace qor::platform {
namespace {

bool IsFolder(const std::string& native) {
  struct stat st {};
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

thread_local size_t t_removals_before_failure = 0;
thread_local int t_removal_failure = 0;

// unlinkat, with the failure a test may ask for.
int RemoveEntry(int fd, const char* leaf, int flags) {
  if (t_removal_failure != 0 && t_removals_before_failure-- == 0) {
    errno = t_removal_failure;
    t_removal_failure = 0;
    return -1;
  }
  return ::unlinkat(fd, leaf, flags);
}

// Opens the folder `leaf` of the folder `parent` for reading its entries, never through a
// link. A folder without owner read, write or search permission gets them first (through a
// handle on the folder itself, so a link swapped in meanwhile is not what changes), since
// its entries can only be listed and removed then. -1 with errno on failure.
int OpenFolderNoFollow(int parent, const char* leaf, bool unlock) {
  Descriptor path{::openat(parent, leaf, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (path.fd < 0) return -1;
  struct stat st {};
  if (::fstat(path.fd, &st) != 0) return -1;
  if (unlock && (st.st_mode & S_IRWXU) != S_IRWXU) {
    std::string self = "/proc/self/fd/" + std::to_string(path.fd);
    ::chmod(self.c_str(), (st.st_mode & 07777) | S_IRWXU);
  }
  return ::openat(path.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// One entry of a folder, as its own folder spells it, and whether it is a folder itself
// (a link never is: it is removed, not followed).
struct Child {
  std::string leaf;
  bool folder;
  bool readOnly;
};

// The entries of an open folder; the descriptor stays the caller's.
bool ReadChildren(int fd, std::vector<Child>& children) {
  int copy = ::dup(fd);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return false;
  }
  ::rewinddir(dir);  // the copy shares the position of an earlier reading
  while (const dirent* e = ::readdir(dir)) {
    std::string leaf = e->d_name;
    if (leaf == "." || leaf == "..") continue;
    struct stat st {};
    if (::fstatat(fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    children.push_back({leaf, S_ISDIR(st.st_mode), !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)});
  }
  ::closedir(dir);
  return true;
}

// Raises 70 when the tree in the open folder `fd` holds an entry without owner write
// permission; links are not followed.
void CheckNoReadOnlyEntries(int fd, const std::string& shown) {
  std::vector<Child> children;
  if (!ReadChildren(fd, children)) RaiseFileError(errno, shown);
  for (const Child& c : children) {
    if (c.readOnly) Raise(err::kPermissionDenied);
  }
  for (const Child& c : children) {
    if (!c.folder) continue;
    Descriptor sub{OpenFolderNoFollow(fd, c.leaf.c_str(), false)};
    if (sub.fd < 0) RaiseFileError(errno, shown + "/" + c.leaf);
    CheckNoReadOnlyEntries(sub.fd, shown + "/" + c.leaf);
  }
}

// Empties the open folder `fd` depth first, removing links as entries of their own. Returns
// 0, or the errno of the first failure together with the path (below `shown`) where it
// happened; the walk stops there.
int EmptyFolder(int fd, const std::string& shown, std::string& failedAt) {
  std::vector<Child> children;
  if (!ReadChildren(fd, children)) {
    failedAt = shown;
    return errno;
  }
  for (const Child& c : children) {
    const std::string path = shown + "/" + c.leaf;
    if (c.folder) {
      Descriptor sub{OpenFolderNoFollow(fd, c.leaf.c_str(), true)};
      if (sub.fd < 0) {
        failedAt = path;
        return errno;
      }
      if (int failure = EmptyFolder(sub.fd, path, failedAt)) return failure;
    }
    if (RemoveEntry(fd, c.leaf.c_str(), c.folder ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
      failedAt = path;
      return errno;
    }
  }
  return 0;
}

// Counts what a failed deletion left below a folder (the folder itself not included),
// without following links.
size_t CountEntries(int fd) {
  std::vector<Child> children;
  if (!ReadChildren(fd, children)) return 0;
  size_t count = children.size();
  for (const Child& c : children) {
    if (!c.folder) continue;
    Descriptor sub{OpenFolderNoFollow(fd, c.leaf.c_str(), false)};
    if (sub.fd >= 0) count += CountEntries(sub.fd);
  }
  return count;
}

// The error of a deletion that stopped part way, saying what is still there.
[[noreturn]] void RaisePartialDeletion(int failure, const std::string& failedAt, const std::string& folder,
                                       size_t remaining) {
  ErrorInfo standard(ErrorNumberForErrno(failure, failedAt));
  Raise(standard.Number(), standard.Description() + u" (" + PathText(failedAt) + u"). No se borró " + PathText(folder) +
                               u" y quedan en él " + NumberText(static_cast<int32_t>(remaining)) + u" entradas");
}

}  // namespace

Text FileObject::Path() const { return PathText(native_); }

void FileObject::Copy(TextView destination, bool overwrite) const {
  CopyFileAtomically(native_, NativePath(destination), overwrite ? Existing::kReplace : Existing::kKeep);
}

Text FolderObject::Path() const { return PathText(absolute_); }

TextStream::~TextStream() { Close(); }

bool TextStream::AtEndOfStream() {
  if (fd_ < 0) Raise(err::kBadFileName);
  if (peeked_ >= 0) return false;
  unsigned char byte;
  ssize_t n;
  do {
    n = ::read(fd_, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n < 0) RaiseFileError(errno, "");
  if (n == 0) return true;
  peeked_ = byte;
  return false;
}

Text TextStream::ReadAll() {
  if (fd_ < 0) Raise(err::kBadFileName);
  // Refused before anything is held: a rest longer than the limit, or one that grows past it.
  // A file cut shorter than the position since has no rest.
  struct stat st {};
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (::fstat(fd_, &st) == 0 && at >= 0 && st.st_size > at &&
      static_cast<uint64_t>(st.st_size - at) > kMaxReadAllBytes) {
    Raise(err::kOutOfMemory);
  }
  std::string bytes;
  if (peeked_ >= 0) bytes.push_back(static_cast<char>(peeked_));
  peeked_ = -1;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseFileError(errno, "");
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > kMaxReadAllBytes) Raise(err::kOutOfMemory);
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return FromCodePage(bytes);
}

void TextStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

FileObject FileSystemObject::GetFile(TextView path) const {
  std::string native = NativePath(path);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) RaiseFileError(errno, native);
  if (S_ISDIR(st.st_mode)) Raise(err::kFileNotFound);
  return FileObject(native, AttributesOf(native), static_cast<uint64_t>(st.st_size));
}

FolderObject FileSystemObject::GetFolder(TextView path) const {
  std::string native = NativePath(path);
  if (!IsFolder(native)) Raise(err::kPathNotFound);
  return FolderObject(AbsoluteFolderPath(native));
}

void FileSystemObject::CreateFolder(TextView path) const {
  std::string native = NativePath(path);
  if (::mkdir(native.c_str(), 0777) != 0) RaiseFileError(errno, native);
}

TextStream FileSystemObject::OpenTextFile(TextView path) const {
  std::string native = NativePath(path);
  if (IsFolder(native)) Raise(err::kFileNotFound);
  // Non-blocking, so a pipe is refused instead of waited on; only a regular file is read, as
  // a device has no end and no bytes that are present.
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) RaiseFileError(errno, native);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Raise(err::kPathFileAccess);
  }
  return TextStream(fd);
}

bool FileSystemObject::FolderExists(TextView path) const { return !path.empty() && IsFolder(NativePath(path)); }

void FileSystemObject::DeleteFolder(TextView path, bool force) const {
  std::string native = FolderPathForDeletion(path);
  struct stat st {};
  if (native.empty() || ::lstat(native.c_str(), &st) != 0) Raise(err::kPathNotFound);
  if (S_ISLNK(st.st_mode)) {
    if (!IsFolder(native)) Raise(err::kPathNotFound);
    if (::unlink(native.c_str()) != 0) RaiseFileError(errno, native);
    return;
  }
  if (!S_ISDIR(st.st_mode)) Raise(err::kPathNotFound);
  if (native == "/") Raise(err::kPathFileAccess);
  // The folder is reached once through its parent; everything below goes by handles.
  const std::string parentPath = NativeParent(native), leaf = NativeLeaf(native);
  Descriptor parent{::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (parent.fd < 0) RaiseFileError(errno, native);
  Descriptor folder{OpenFolderNoFollow(parent.fd, leaf.c_str(), true)};
  if (folder.fd < 0) RaiseFileError(errno, native);
  if (!force) CheckNoReadOnlyEntries(folder.fd, native);
  std::string failedAt;
  int failure = EmptyFolder(folder.fd, native, failedAt);
  if (failure == 0 && RemoveEntry(parent.fd, leaf.c_str(), AT_REMOVEDIR) != 0) {
    failure = errno;
    failedAt = native;
  }
  if (failure != 0) RaisePartialDeletion(failure, failedAt, native, CountEntries(folder.fd));
}

namespace testing {
void FailRemovalAfter(size_t removals, int errnum) {
  t_removals_before_failure = removals;
  t_removal_failure = errnum;
}
}  // namespace testing

}  // namespace qor::platform
