// The file-system object: files, folders and text streams by path, as the library's file
// operations use them. Failures raise the runtime's numbers (53, 76, 70, 58, 75...).
#pragma once

#include <cstdint>
#include <string>

#include "qor/core/runtime/Export.h"
#include "qor/core/value/Text.h"

namespace qor::platform {

/// A file found by GetFile: its attribute bits and size at the time it was found.
class QOR_API FileObject {
 public:
  /// The file at the native path `native`, with the attribute bits and size found.
  FileObject(std::string native, int32_t attributes, uint64_t size)
      : native_(std::move(native)), attributes_(attributes), size_(size) {}

  /// The file's path.
  Text Path() const;
  /// The attribute bits (read-only 1, hidden 2, system 4, folder 16), as found.
  int32_t Attributes() const { return attributes_; }
  /// The size in bytes, as found.
  uint64_t Size() const { return size_; }
  /// Copies the file to `destination`; an existing destination is replaced only when
  /// `overwrite` (58 otherwise). The copy goes through a temporary file and a rename, so an
  /// interrupted copy never leaves a truncated destination.
  void Copy(TextView destination, bool overwrite) const;

 private:
  std::string native_;
  int32_t attributes_;
  uint64_t size_;
};

/// A folder found by GetFolder.
class QOR_API FolderObject {
 public:
  /// The folder at the absolute native path `absolute`.
  explicit FolderObject(std::string absolute) : absolute_(std::move(absolute)) {}
  /// The folder's full path, without a trailing separator (the root is "/").
  Text Path() const;

 private:
  std::string absolute_;
};

/// A text file opened for reading, decoded from the single-byte system code page.
class QOR_API TextStream {
 public:
  /// Reads from the open descriptor `fd`, which it closes.
  explicit TextStream(int fd) : fd_(fd) {}
  /// Takes over the other stream's file.
  TextStream(TextStream&& other) noexcept : fd_(other.fd_), peeked_(other.peeked_) { other.fd_ = -1; }
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  ~TextStream();

  /// Whether no byte is left to read.
  bool AtEndOfStream();
  /// The rest of the file; error 7 when it is longer than kMaxReadAllBytes, before it is read.
  Text ReadAll();
  static constexpr uint64_t kMaxReadAllBytes = uint64_t{256} << 20;  ///< 256 MiB
  /// Closes the file (also done when the stream goes).
  void Close();

 private:
  int fd_;
  int peeked_ = -1;  // a byte read ahead by AtEndOfStream
};

/// The file system as the public classes use it: files, folders, text files.
class QOR_API FileSystemObject {
 public:
  /// Error 53 when no file has that path (a folder is not a file), 76 when its folder is missing.
  FileObject GetFile(TextView path) const;
  /// Error 76 when no folder has that path.
  FolderObject GetFolder(TextView path) const;
  /// Creates one folder: 58 when it exists, 76 when its parent is missing.
  void CreateFolder(TextView path) const;
  /// Opens an existing file for reading (53 when missing).
  TextStream OpenTextFile(TextView path) const;
  /// Whether `path` names a folder (false for an empty path).
  bool FolderExists(TextView path) const;
  /// Deletes a folder with everything in it (76 when missing). The path is read as
  /// FolderPathForDeletion reads it (75 for a last level "." or ".."). A link is removed,
  /// never followed, at the top as anywhere below. Without `force`, read-only entries stop
  /// the deletion with 70 before anything is deleted; with it they go too. The file-system
  /// root is refused (75). A deletion that stops part way raises the failure's number with
  /// a description that says where it stopped and how many entries remain.
  void DeleteFolder(TextView path, bool force) const;
};

}  // namespace qor::platform
