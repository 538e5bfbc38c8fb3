// zip32.so: packs named files into a ZIP archive with libzip, behind the three functions the
// library calls. Only files inside the current folder get in (see MemberList). Names arrive in the Windows-1252 code
// page; they are read from disk and stored in the archive as UTF-8 (with the UTF-8 flag, so accents survive). Every
// name is checked and every file opened before the archive is touched, and libzip writes the archive to a temporary
// file that replaces the old one only when complete: a failure leaves it as it was.
#include "qor/platform/zipdll/ZipDll.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_mutex;
ZipRoutines g_routines{};
ZipOptions g_options{};

// The upper half of Windows-1252 (0x80..0x9F differ from Latin-1; 0 marks unassigned bytes).
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string CodePageToUtf8(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    char32_t c = *p;
    if (c >= 0x80 && c < 0xA0) c = kHigh[c - 0x80] ? kHigh[c - 0x80] : c;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

void Report(const std::string& message) {
  if (g_routines.message) g_routines.message(message.c_str(), static_cast<unsigned long>(message.size()));
}

// The entry name of a file: "/" separators, no leading separator, no "." or ".." level, so
// an archive never writes outside the folder it is extracted into.
bool EntryName(const std::string& path, std::string& entry) {
  std::string p = path;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  size_t start = p.find_first_not_of('/');
  if (start == std::string::npos) return false;
  entry = p.substr(start);
  size_t pos = 0;
  while (pos <= entry.size()) {
    size_t end = entry.find('/', pos);
    if (end == std::string::npos) end = entry.size();
    std::string level = entry.substr(pos, end - pos);
    if (level == "." || level == ".." || (level.empty() && end != entry.size())) return false;
    pos = end + 1;
  }
  return !entry.empty() && entry.back() != '/';
}

struct Member {
  std::string path;   // on disk, relative to the current folder
  std::string entry;  // in the archive
  time_t mtime;
  uint64_t size;
};

// Closes a descriptor when the scope ends.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Gathers the members of one archive call from the names handed over, relative to the
// current folder at the call. Nothing outside that folder gets in: a link is packed as
// the file it points to only when that file lies inside, and a folder is walked without
// following the links in it.
class MemberList {
 public:
  explicit MemberList(bool recurse) : recurse_(recurse) {
    char* root = ::realpath(".", nullptr);
    if (root) root_ = root;
    std::free(root);
  }

  /// kZipOk, or the result that ends the call.
  int AddNamed(const std::string& path) {
    std::string entry;
    if (!EntryName(path, entry)) {
      Report("zip: nombre no válido: " + path);
      return kZipBadArgument;
    }
    struct stat st {};
    if (root_.empty() || ::lstat(path.c_str(), &st) != 0) {
      Report("zip: no se encontró el archivo " + path);
      return kZipFileUnreadable;
    }
    if (S_ISLNK(st.st_mode)) {
      AddLink(path, entry);
    } else if (S_ISREG(st.st_mode)) {
      AddFile(path, entry, st);
    } else if (S_ISDIR(st.st_mode) && recurse_) {
      folders_.push_back(entry + "/");
      if (!Walk(path, entry)) return kZipFileUnreadable;
    } else {
      Report("zip: no es un archivo: " + path);
      return kZipFileUnreadable;
    }
    return kZipOk;
  }

  const std::vector<Member>& Members() const { return members_; }
  /// The entry names of the folders walked, each ending in "/".
  const std::vector<std::string>& Folders() const { return folders_; }

 private:
  void AddFile(const std::string& path, const std::string& entry, const struct stat& st) {
    members_.push_back({path, entry, st.st_mtime, static_cast<uint64_t>(st.st_size)});
  }

  bool Inside(const std::string& resolved) const {
    return root_ == "/" || resolved.compare(0, root_.size() + 1, root_ + "/") == 0;
  }

  // A link inside the folder to a file inside it is packed as that file, read through its
  // resolved path; every other link is left out and said so.
  void AddLink(const std::string& path, const std::string& entry) {
    char* target = ::realpath(path.c_str(), nullptr);
    std::string resolved = target ? target : "";
    std::free(target);
    struct stat st {};
    if (resolved.empty() || ::stat(resolved.c_str(), &st) != 0) {
      Report("zip: se omite " + path + ": el enlace no lleva a ningún archivo");
    } else if (!Inside(resolved)) {
      Report("zip: se omite " + path + ": el enlace apunta fuera de la carpeta (" + resolved + ")");
    } else if (!S_ISREG(st.st_mode)) {
      Report("zip: se omite " + path + ": el enlace no apunta a un archivo");
    } else {
      AddFile(resolved, entry, st);
    }
  }

  // Adds everything below a folder except hidden entries, links not followed.
  bool Walk(const std::string& path, const std::string& entry) {
    Descriptor fd{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    DIR* dir = fd.fd >= 0 ? ::fdopendir(fd.fd) : nullptr;
    if (!dir) {
      Report("zip: no se puede leer la carpeta " + path);
      return false;
    }
    fd.fd = -1;  // the stream owns it now
    std::vector<std::string> leaves;
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] != '.') leaves.push_back(e->d_name);
    }
    std::sort(leaves.begin(), leaves.end());  // the archive's order does not depend on the disk's
    bool ok = true;
    for (const std::string& leaf : leaves) {
      const std::string childPath = path + "/" + leaf, childEntry = entry + "/" + leaf;
      struct stat st {};
      if (::fstatat(::dirfd(dir), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        AddLink(childPath, childEntry);
      } else if (S_ISREG(st.st_mode)) {
        AddFile(childPath, childEntry, st);
      } else if (S_ISDIR(st.st_mode)) {
        folders_.push_back(childEntry + "/");
        ok = Walk(childPath, childEntry) && ok;
      } else {
        Report("zip: se omite " + childPath + ": no es un archivo");
      }
    }
    ::closedir(dir);
    return ok;
  }

  bool recurse_;
  std::string root_;
  std::vector<Member> members_;
  std::vector<std::string> folders_;
};

// Entries that deflate made no smaller are stored instead: libzip compresses first, so
// the archive is read back and only those entries are written again.
void StoreWhatDeflateDidNotShrink(const std::string& archive) {
  int error = 0;
  zip_t* za = zip_open(archive.c_str(), 0, &error);
  if (!za) return;
  bool changed = false;
  zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    if (st.comp_method == ZIP_CM_DEFLATE && st.comp_size >= st.size) {
      changed |= zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0) == 0;
    }
  }
  if (!changed || zip_close(za) != 0) zip_discard(za);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int ZpInit(ZipRoutines* routines) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!routines) return kZipBadArgument;
  g_routines = *routines;
  return kZipOk;
}

__attribute__((visibility("default"))) int ZpSetOptions(ZipOptions* options) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!options) return kZipBadArgument;
  g_options = *options;
  return kZipOk;
}

__attribute__((visibility("default"))) int ZpArchive(int32_t count, const char* archive, ZipNames* names) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!archive || !*archive || !names || count < 0 || count > kZipMaxNames) return kZipBadArgument;
  if (count == 0) {
    Report("zip: no hay archivos que comprimir");
    return kZipNothingToDo;
  }

  MemberList list(g_options.recurse != 0);
  for (int32_t i = 0; i < count; ++i) {
    if (!names->name[i]) return kZipBadArgument;
    if (int result = list.AddNamed(CodePageToUtf8(names->name[i])); result != kZipOk) return result;
  }
  if (list.Members().empty() && list.Folders().empty()) {
    Report("zip: no hay archivos que comprimir");
    return kZipNothingToDo;
  }

  int error = 0;
  const std::string archivePath = CodePageToUtf8(archive);
  zip_t* za = zip_open(archivePath.c_str(), ZIP_CREATE | (g_options.fresh ? ZIP_TRUNCATE : 0), &error);
  if (!za) {
    Report("zip: no se puede abrir el archivo ZIP");
    return kZipArchiveError;
  }
  int result = kZipOk;
  for (const std::string& folder : list.Folders()) {
    if (zip_name_locate(za, folder.c_str(), 0) < 0 && zip_dir_add(za, folder.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
      result = kZipArchiveError;
    }
  }
  for (const Member& m : list.Members()) {
    if (result != kZipOk) break;
    if (g_routines.service && g_routines.service(m.entry.c_str(), static_cast<unsigned long>(m.size)) != 0) {
      result = kZipCancelled;
      break;
    }
    zip_source_t* source = zip_source_file(za, m.path.c_str(), 0, -1);
    if (!source) {
      result = kZipFileUnreadable;
      break;
    }
    zip_int64_t index = zip_file_add(za, m.entry.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      result = kZipArchiveError;
      break;
    }
    // Level 6, zlib's own default: libzip's default (9) costs five times the time for a few
    // per cent of size.
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), m.mtime, 0);
  }
  if (result != kZipOk) {
    zip_discard(za);
    return result;
  }
  if (zip_close(za) != 0) {
    Report(std::string("zip: ") + zip_strerror(za));
    zip_discard(za);
    return kZipArchiveError;
  }
  StoreWhatDeflateDidNotShrink(archivePath);
  return kZipOk;
}

}  // extern "C"
