// zip32.so: packs named files into a ZIP archive with libzip, behind the three functions the
// library calls. Only files inside the current folder get in (see MemberList). Names arrive in the Windows-1252 code
// page; they are read from disk and stored in the archive as UTF-8 (with the UTF-8 flag, so accents survive). Every
// name is checked before the archive is touched; libzip reads the files when it writes the archive, each opened then
// from the folder level by level without following a link. libzip writes the archive to a temporary file that
// replaces the old one only when complete: a failure leaves it as it was.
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
  std::string path;   // on disk, relative to the current folder, for messages
  std::string below;  // on disk, below the folder, where it is read from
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

// Opens the regular file `below` the open folder `root` one level at a time, following no
// link on the way and not waiting on a pipe: what is read is what the listing saw inside
// the folder, even if a folder of it has been swapped for a link since. -1 with errno.
int OpenBelow(int root, const std::string& below) {
  Descriptor level{::dup(root)};
  size_t start = 0;
  for (size_t slash; (slash = below.find('/', start)) != std::string::npos; start = slash + 1) {
    if (slash == start) continue;
    const std::string name = below.substr(start, slash - start);
    Descriptor next{::openat(level.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (next.fd < 0) return -1;
    std::swap(level.fd, next.fd);
  }
  const int fd = ::openat(level.fd, below.c_str() + start, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// The data of one member for libzip, which reads it when the archive is written: opened
// then by OpenBelow, not by its path.
struct MemberSource {
  int root;
  std::string below;
  time_t mtime;
  int fd = -1;
  zip_error_t error;

  static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<MemberSource*>(state);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        self->fd = OpenBelow(self->root, self->below);
        if (self->fd < 0) {
          zip_error_set(&self->error, ZIP_ER_OPEN, errno);
          return -1;
        }
        return 0;
      case ZIP_SOURCE_READ: {
        ssize_t n;
        do {
          n = ::read(self->fd, data, length);
        } while (n < 0 && errno == EINTR);
        if (n < 0) zip_error_set(&self->error, ZIP_ER_READ, errno);
        return n;
      }
      case ZIP_SOURCE_CLOSE:
        ::close(self->fd);
        self->fd = -1;
        return 0;
      case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->error);
        if (!st) return -1;
        zip_stat_init(st);
        st->mtime = self->mtime;
        st->valid |= ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error, data, length);
      case ZIP_SOURCE_FREE:
        if (self->fd >= 0) ::close(self->fd);
        zip_error_fini(&self->error);
        delete self;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

zip_source_t* SourceOf(zip_t* za, int root, const Member& m) {
  auto* state = new MemberSource{root, m.below, m.mtime, -1, {}};
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function(za, &MemberSource::Callback, state);
  if (!source) {
    zip_error_fini(&state->error);
    delete state;
  }
  return source;
}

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
    rootFolder_.fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFolder_.fd < 0) root_.clear();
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
      AddFile(path, path, entry, st);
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
  /// The folder the members are read from (OpenBelow), open for as long as the list.
  int Root() const { return rootFolder_.fd; }
  /// The entry names of the folders walked, each ending in "/".
  const std::vector<std::string>& Folders() const { return folders_; }

 private:
  void AddFile(const std::string& path, const std::string& below, const std::string& entry, const struct stat& st) {
    members_.push_back({path, below, entry, st.st_mtime, static_cast<uint64_t>(st.st_size)});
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
      AddFile(path, resolved.substr(root_ == "/" ? 1 : root_.size() + 1), entry, st);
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
        AddFile(childPath, childPath, childEntry, st);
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
  Descriptor rootFolder_;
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
    zip_source_t* source = SourceOf(za, list.Root(), m);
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
