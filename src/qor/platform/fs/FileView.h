// The bytes of a whole file without reading it all first: a regular file is mapped, so a
// search touches only the pages it passes and nothing is copied; a pipe or a device is read
// as ReadWholeFile reads it, up to its limit. A mapped file that another process shortens
// while it is read does not end the process (SIGBUS): the bytes past its new end read as
// zeros, and Changed() says so.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "qor/platform/fs/FileRead.h"

namespace qor::platform {

class FileView {
 public:
  FileView() = default;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView();

  /// Views the native path `native`. A regular file is mapped whatever its length (`rules`'
  /// limit is for what is read); anything else goes through ReadWholeFile with `rules`.
  /// Returns 0 or the errno of the failure, as ReadWholeFile does.
  int Open(const std::string& native, const ReadRules& rules);
  std::string_view Bytes() const;
  /// Gives back the memory of the mapped bytes before `offset` (they are read again from the
  /// file if touched again); nothing for bytes that were read.
  void Release(size_t offset);
  /// True when the file was shortened while mapped: bytes past its new end read as zeros,
  /// so what was read from the view must not be used.
  bool Changed() const;

 private:
  void* map_ = nullptr;
  size_t size_ = 0;
  int guard_ = -1;  // the mapping's entry in the list the SIGBUS handler reads
  std::string read_;
};

}  // namespace qor::platform
