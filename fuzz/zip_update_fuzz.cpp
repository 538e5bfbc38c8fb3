// The Zip DLL updating an archive that may be anything, lying entries included (sizes that
// say 1 byte of data that inflates to gigabytes, records that point outside the file). The call
// fails cleanly, or writes an archive whose directory reads back with every old entry and the
// file named; the old entries are copied, never inflated and never twice, so memory and the
// new archive's length stay small whatever the records say.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qor/platform/zipdll/ZipDll.h"
#include "qor/platform/zipdll/zip_directory.h"
#include "replay.h"

namespace {

int Silent(const char*, unsigned long) { return 0; }

// A folder of its own holding d/a.txt, made current once; the archive is d.zip beside d.
struct Folder {
  std::string root;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qor_zip_fuzz_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    std::filesystem::create_directory(root + "/d");
    if (::chdir((root + "/d").c_str()) != 0) std::abort();
    const int fd = ::open("a.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, "nuevo", 5) != 5) std::abort();
    ::close(fd);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

bool ReadBack(const std::string& path, zipdll::Directory& directory) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  std::string problem;
  const bool ok = zipdll::ReadDirectory(
      [fd](uint64_t offset, size_t length, unsigned char* out) {
        return ::pread(fd, out, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
      },
      static_cast<uint64_t>(st.st_size), directory, problem);
  ::close(fd);
  return ok;
}

}  // namespace

extern "C" size_t QorFuzzMemoryBudget(const uint8_t*, size_t size) { return (size_t{32} << 20) + 8 * size; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static Folder folder;
  const std::string archive = folder.root + "/d.zip";
  {
    const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    ::close(fd);
  }
  ZipRoutines routines{&Silent, nullptr, nullptr, nullptr};
  ZipOptions options{};
  ZipNames names{};
  names.name[0] = "a.txt";
  ZpInit(&routines);
  ZpSetOptions(&options);
  const int result = ZpArchive(1, archive.c_str(), &names);
  if (result != kZipOk) return 0;
  // Each old entry's bytes are copied at most once, and its rewritten headers are no longer
  // than the two records it had: entries that shared their bytes would multiply them.
  if (std::filesystem::file_size(archive) > 2 * size + 1024) std::abort();
  zipdll::Directory directory;
  if (!ReadBack(archive, directory)) std::abort();  // what was written must read back
  bool named = false;
  for (const zipdll::EntryRecord& e : directory.entries) named |= e.name == "a.txt";
  if (!named) std::abort();
  return 0;
}
