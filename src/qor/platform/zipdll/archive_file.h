// The archive being written: a temporary file beside its final path, written through a
// buffer, put in place by a rename only once complete and flushed to the disk; dropped on
// any failure, so the archive at the path is either the old one or the whole new one. What
// is written is sent on to the disk as it goes, so the final sync has little left to wait for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace zipdll {

class ArchiveFile {
 public:
  /// Creates the temporary file beside `path`, with the permissions `mode` (less the umask
  /// when `masked`). False, with errno, when it cannot be made.
  bool Create(const std::string& path, mode_t mode, bool masked);
  ~ArchiveFile();

  bool Write(const void* bytes, size_t length);
  bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }
  /// Copies `length` bytes at `offset` of the open file `from` as they are.
  bool CopyFrom(int from, uint64_t offset, uint64_t length);
  /// Writes `bytes` over what is at `offset` (before the position).
  bool Patch(uint64_t offset, const std::string& bytes);
  /// Drops everything from `offset` on, which becomes the position.
  bool Truncate(uint64_t offset);
  uint64_t Position() const { return position_; }
  /// Flushes, syncs and renames the file over `path`.
  bool Finish();

 private:
  bool Flush();
  bool Send(const char* bytes, size_t length);
  void StartWriteback();

  std::string path_, temporary_;
  int fd_ = -1;
  std::string buffer_;
  uint64_t position_ = 0;
  uint64_t sent_ = 0;     // the bytes handed to the kernel: its position in the file
  uint64_t started_ = 0;  // the bytes before this are on their way to the disk
};

}  // namespace zipdll
