#include "qor/platform/fs/FileView.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qor/platform/fs/Descriptor.h"

namespace qor::platform {

FileView::~FileView() {
  if (map_) ::munmap(map_, size_);
}

int FileView::Open(const std::string& native, const ReadRules& rules) {
  Descriptor file;
  file.fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (rules.followLink ? 0 : O_NOFOLLOW));
  struct stat st {};
  if (file.fd >= 0 && ::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (map != MAP_FAILED) {
      ::madvise(map, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
      map_ = map;
      size_ = static_cast<size_t>(st.st_size);
      return 0;
    }
  }
  // Anything else (and every failure, which it names as a read does).
  return ReadWholeFile(native, rules, read_);
}

void FileView::Release(size_t offset) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  if (map_ && offset >= page) ::madvise(map_, offset / page * page, MADV_DONTNEED);
}

std::string_view FileView::Bytes() const {
  return map_ ? std::string_view(static_cast<const char*>(map_), size_) : std::string_view(read_);
}

}  // namespace qor::platform
