#include "qor/platform/fs/FileSystemObject.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "qor/core/ErrorInfo.h"
#include "qor/platform/fs/FileOps.h"
#include "qor/platform/fs/FsError.h"
#include "qor/platform/fs/Listing.h"
#include "qor/platform/fs/Paths.h"

namespace qor::platform {
namespace {

bool IsFolder(const std::string& native) {
  struct stat st {};
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Raises 70 when the tree under `folder` holds an entry without owner write permission.
void CheckNoReadOnlyEntries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) RaiseFileError(errno, folder);
  std::vector<std::string> subfolders;
  bool readOnly = false;
  while (const dirent* e = ::readdir(dir)) {
    std::string leaf = e->d_name;
    if (leaf == "." || leaf == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) readOnly = true;
    if (S_ISDIR(st.st_mode)) subfolders.push_back(folder + "/" + leaf);
  }
  ::closedir(dir);
  if (readOnly) Raise(err::kPermissionDenied);
  for (const std::string& sub : subfolders) CheckNoReadOnlyEntries(sub);
}

// Removes a folder tree without following links. Folders are given owner write and search
// permission first, since entries can only be removed from a writable folder.
void RemoveTree(const std::string& folder) {
  struct stat self {};
  if (::lstat(folder.c_str(), &self) == 0 && (self.st_mode & S_IRWXU) != S_IRWXU) {
    ::chmod(folder.c_str(), (self.st_mode & 07777) | S_IRWXU);
  }
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) RaiseFileError(errno, folder);
  std::vector<std::string> files, subfolders;
  while (const dirent* e = ::readdir(dir)) {
    std::string leaf = e->d_name;
    if (leaf == "." || leaf == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    (S_ISDIR(st.st_mode) ? subfolders : files).push_back(folder + "/" + leaf);
  }
  ::closedir(dir);
  for (const std::string& f : files) {
    if (::unlink(f.c_str()) != 0 && errno != ENOENT) RaiseFileError(errno, f);
  }
  for (const std::string& sub : subfolders) RemoveTree(sub);
  if (::rmdir(folder.c_str()) != 0) RaiseFileError(errno, folder);
}

}  // namespace

Text FileObject::Path() const { return PathText(native_); }

void FileObject::Copy(TextView destination, bool overwrite) const {
  std::string target = NativePath(destination);
  struct stat st {};
  if (!overwrite && ::stat(target.c_str(), &st) == 0) Raise(err::kFileExists);
  CopyFileAtomically(native_, target);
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
  std::string bytes;
  if (peeked_ >= 0) bytes.push_back(static_cast<char>(peeked_));
  peeked_ = -1;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseFileError(errno, "");
    if (n == 0) break;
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
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseFileError(errno, native);
  return TextStream(fd);
}

bool FileSystemObject::FolderExists(TextView path) const { return !path.empty() && IsFolder(NativePath(path)); }

void FileSystemObject::DeleteFolder(TextView path, bool force) const {
  std::string native = NativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  struct stat st {};
  if (native.empty() || ::lstat(native.c_str(), &st) != 0) Raise(err::kPathNotFound);
  if (S_ISLNK(st.st_mode)) {
    if (!IsFolder(native)) Raise(err::kPathNotFound);
    if (::unlink(native.c_str()) != 0) RaiseFileError(errno, native);
    return;
  }
  if (!S_ISDIR(st.st_mode)) Raise(err::kPathNotFound);
  if (AbsoluteFolderPath(native) == "/") Raise(err::kPathFileAccess);
  if (!force) CheckNoReadOnlyEntries(native);
  RemoveTree(native);
}

}  // namespace qor::platform
