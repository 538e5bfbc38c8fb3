// zip32.so: packs named files into a ZIP archive behind the three functions the library
// calls. Only files inside the current folder get in (members.h). Names arrive in the
// Windows-1252 code page and are read from disk as UTF-8; an entry's name is the bytes the disk
// has (with the UTF-8 flag when they are UTF-8 beyond ASCII, so accents survive). Every name is
// checked before the archive is touched. The files are deflated on every core ahead of the
// writer (packer.h) and written in order to a temporary file that replaces the old archive
// only when complete (archive_file.h): a failure leaves it as it was. An update keeps the
// entries it does not replace, and those whose file has the size and time they record, as
// they are: copied, never inflated. Updates of one archive by several processes at once
// take turns (FolderLock).
#include "qor/platform/zipdll/ZipDll.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "qor/platform/cpu/UsableCores.h"
#include "qor/platform/filelock/FolderLock.h"
#include "qor/platform/zipdll/archive_file.h"
#include "qor/platform/zipdll/members.h"
#include "qor/platform/zipdll/packer.h"
#include "qor/platform/zipdll/zip_directory.h"
#include "qor/platform/zipdll/zip_format.h"

namespace {

using namespace zipdll;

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

// The archive already at the path, open for an update.
struct OldArchive {
  Descriptor fd;
  mode_t mode = 0666;
  bool exists = false;
  Directory directory;
  ReadAt Reader() const {
    const int f = fd.fd;
    return [f](uint64_t offset, size_t length, unsigned char* out) {
      for (size_t have = 0; have < length;) {
        const ssize_t n = ::pread(f, out + have, length - have, static_cast<off_t>(offset + have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        have += static_cast<size_t>(n);
      }
      return true;
    };
  }
};

// Opens and reads the archive at `path` unless it is made new. kZipOk or the failure.
int OpenOld(const std::string& path, bool fresh, OldArchive& old) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return kZipOk;  // a new archive
  if (!S_ISREG(st.st_mode)) {
    Report("zip: " + path + " no es un archivo");
    return kZipArchiveError;
  }
  old.mode = st.st_mode;
  old.exists = true;
  if (fresh) return kZipOk;
  old.fd.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  std::string problem = std::strerror(errno);
  if (old.fd.fd < 0 || ::fstat(old.fd.fd, &st) != 0 ||
      !ReadDirectory(old.Reader(), static_cast<uint64_t>(st.st_size), old.directory, problem)) {
    Report("zip: no se puede actualizar " + path + ": " + problem);
    return kZipArchiveError;
  }
  return kZipOk;
}

// What goes into the new archive, in order: an entry of the old one kept as it is, a folder,
// or a file packed now.
struct Slot {
  enum Kind { kKeep, kFolder, kFile, kDrop } kind;
  size_t index;  // into the old entries, the folders or the files to pack
};

// The file has the size and modification time its entry records (to the second when the
// entry holds the time in full, else to the two seconds of its MS-DOS time), as an update
// compares them.
bool Unchanged(const EntryRecord& e, const Member& m) {
  if (e.size != m.size) return false;
  time_t recorded = 0;
  if (TimestampOf(e.centralExtra, recorded)) return static_cast<uint32_t>(recorded) == static_cast<uint32_t>(m.mtime);
  return e.dosTime == DosTime(m.mtime);
}

// Writes one archive pass; kZipOk or the failure, with the new archive in place only on kZipOk.
class Pass {
 public:
  Pass(const MemberList& list, OldArchive& old) : list_(list), old_(old) {}

  int Run(const std::string& archivePath) {
    std::vector<Slot> slots = Slots();
    if (!changes_) return kZipOk;  // nothing named is new or changed: the archive stays as it is
    ArchiveFile out;
    if (!out.Create(archivePath, old_.exists ? old_.mode : 0666, !old_.exists)) {
      Report("zip: no se puede escribir junto a " + archivePath + ": " + std::strerror(errno));
      return kZipArchiveError;
    }
    Packer packer(list_.Root(), files_, qor::platform::UsableCores());
    std::vector<EntryRecord> written;
    written.reserve(slots.size());
    for (const Slot& slot : slots) {
      EntryRecord e;
      int result = kZipOk;
      if (slot.kind == Slot::kKeep) {
        result = Keep(out, slot.index, e);
      } else if (slot.kind == Slot::kFolder) {
        result = Folder(out, list_.Folders()[slot.index], e);
      } else {
        const Member& m = *files_[slot.index];
        if (g_routines.service && g_routines.service(m.entry.c_str(), static_cast<unsigned long>(m.size)) != 0) {
          return kZipCancelled;
        }
        result = File(out, m, packer.Take(), e);
      }
      if (result != kZipOk) return result;
      written.push_back(std::move(e));
    }
    const uint64_t start = out.Position();
    std::string directory;
    size_t length = 0;
    for (const EntryRecord& e : written) length += 46 + e.name.size() + 28 + e.centralExtra.size() + e.comment.size();
    directory.reserve(length);
    for (const EntryRecord& e : written) CentralRecord(e, directory);
    if (!out.Write(directory) || !out.Write(DirectoryEnd(written.size(), start, directory.size())) || !out.Finish()) {
      Report("zip: no se puede escribir " + archivePath + ": " + std::strerror(errno));
      return kZipArchiveError;
    }
    return kZipOk;
  }

 private:
  // Old entries keep their places (a file named again takes its entry's place, packed anew
  // only when changed); new folders and files follow in the order named. A file whose name
  // the old archive lists more than once is packed anew into the first place and its other
  // entries are left out, since readers differ on which of them the name means.
  std::vector<Slot> Slots() {
    const std::vector<EntryRecord>& entries = old_.directory.entries;
    // Each name's first entry and how many list it (names held by `entries`, which stay).
    struct Listed {
      size_t first, count;
    };
    std::unordered_map<std::string_view, Listed> oldIndex;
    oldIndex.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
      ++oldIndex.try_emplace(entries[i].name, Listed{i, 0}).first->second.count;
    std::vector<Slot> slots;
    for (size_t i = 0; i < entries.size(); ++i) slots.push_back({Slot::kKeep, i});
    changes_ = !old_.exists || g_options.fresh;
    for (size_t i = 0; i < list_.Folders().size(); ++i) {
      if (oldIndex.count(list_.Folders()[i].entry)) continue;
      slots.push_back({Slot::kFolder, i});
      changes_ = true;
    }
    for (const Member& m : list_.Members()) {
      const auto found = oldIndex.find(m.entry);
      const bool listedOnce = found != oldIndex.end() && found->second.count == 1;
      if (listedOnce && Unchanged(entries[found->second.first], m)) continue;
      const Slot slot{Slot::kFile, files_.size()};
      files_.push_back(&m);
      changes_ = true;
      if (found == oldIndex.end()) {
        slots.push_back(slot);
        continue;
      }
      slots[found->second.first] = slot;
      for (size_t i = found->second.first + 1; !listedOnce && i < entries.size(); ++i) {
        if (entries[i].name == m.entry) slots[i] = {Slot::kDrop, i};
      }
    }
    // The packer takes the files in the order their slots are written.
    std::vector<const Member*> ordered;
    std::vector<Slot> written;
    for (Slot s : slots) {
      if (s.kind == Slot::kDrop) continue;
      if (s.kind == Slot::kFile) {
        ordered.push_back(files_[s.index]);
        s.index = ordered.size() - 1;
      }
      written.push_back(s);
    }
    files_ = std::move(ordered);
    return written;
  }

  int Keep(ArchiveFile& out, size_t index, EntryRecord& e) {
    const EntryRecord& old = old_.directory.entries[index];
    e = old;
    uint64_t data = 0;
    if (!LocateData(old_.Reader(), e, old_.directory.ends[index], data)) {
      Report("zip: la entrada " + old.name + " del archivo ZIP no es válida");
      return kZipArchiveError;
    }
    e.offset = out.Position();
    if (!out.Write(Header(e)) || !out.CopyFrom(old_.fd.fd, data, e.compressed)) return WriteFailure();
    if (e.flags & kFlagDescriptor) {
      header_.clear();
      DataDescriptor(e, header_);
      if (!out.Write(header_)) return WriteFailure();
    }
    return kZipOk;
  }

  int Folder(ArchiveFile& out, const Member& folder, EntryRecord& e) {
    e.name = folder.entry;
    e.flags = NeedsUtf8Flag(e.name) ? kFlagUtf8 : 0;
    e.dosTime = DosTime(folder.mtime);
    e.external = static_cast<uint32_t>(folder.mode & 0xFFFF) << 16 | 0x10;
    e.localExtra = e.centralExtra = TimestampExtra(folder.mtime);
    e.offset = out.Position();
    return out.Write(Header(e)) ? kZipOk : WriteFailure();
  }

  int File(ArchiveFile& out, const Member& m, Packed p, EntryRecord& e) {
    if (p.failed) {
      Report("zip: " + p.problem);
      return kZipFileUnreadable;
    }
    e.name = m.entry;
    e.flags = NeedsUtf8Flag(e.name) ? kFlagUtf8 : 0;
    e.dosTime = DosTime(m.mtime);
    e.external = static_cast<uint32_t>(m.mode & 0xFFFF) << 16;
    e.localExtra = e.centralExtra = TimestampExtra(m.mtime);
    e.offset = out.Position();
    if (p.streamed) return Stream(out, m, e);
    e.method = p.method;
    e.crc = p.crc;
    e.size = p.size;
    e.compressed = p.length;
    return out.Write(Header(e)) && out.Write(p.data, p.length) ? kZipOk : WriteFailure();
  }

  // A file too large to hold: deflated as it is read, then its header written again with
  // the sizes; stored instead when deflate did not shrink it.
  int Stream(ArchiveFile& out, const Member& m, EntryRecord& e) {
    Descriptor fd{OpenBelow(list_.Root(), m.Below())};
    if (fd.fd < 0) {
      Report("zip: no se puede leer " + m.path + ": " + std::strerror(errno));
      return kZipFileUnreadable;
    }
    e.zip64Local = m.size >= kMax32 / 2;  // room in the header for what it may grow to
    for (uint16_t method : {kDeflated, kStored}) {
      e.method = method;
      e.crc = 0;
      e.size = e.compressed = 0;
      if (!out.Truncate(e.offset) || ::lseek(fd.fd, 0, SEEK_SET) != 0 || !out.Write(Header(e))) {
        return WriteFailure();
      }
      const int result = CopyThrough(out, fd.fd, m, e);
      if (result != kZipOk) return result;
      if (!e.zip64Local && (e.size >= kMax32 || e.compressed >= kMax32)) {
        Report("zip: " + m.path + " creció mientras se leía");
        return kZipFileUnreadable;
      }
      if (!out.Patch(e.offset, Header(e))) return WriteFailure();
      if (method == kStored || e.compressed < e.size) break;
    }
    return kZipOk;
  }

  // Reads the whole file into the archive, deflated (with one compressor for the whole call)
  // or as it is, counting the sizes and the CRC into `e`.
  int CopyThrough(ArchiveFile& out, int fd, const Member& m, EntryRecord& e) {
    if (e.method == kDeflated && !stream_) {
      stream_.reset(new z_stream{});
      if (deflateInit2(stream_.get(), 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        stream_.reset();
        return WriteFailure();
      }
    } else if (e.method == kDeflated) {
      deflateReset(stream_.get());
    }
    std::vector<unsigned char> in(1u << 20), packed(e.method == kDeflated ? (1u << 20) : 0);
    uLong crc = crc32(0, nullptr, 0);
    while (true) {
      const ssize_t n = ::read(fd, in.data(), in.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        Report("zip: no se puede leer " + m.path + ": " + std::strerror(errno));
        return kZipFileUnreadable;
      }
      crc = crc32_z(crc, in.data(), static_cast<size_t>(n));
      e.size += static_cast<uint64_t>(n);
      if (e.method == kStored) {
        if (n == 0) break;
        if (!out.Write(in.data(), static_cast<size_t>(n))) return WriteFailure();
        e.compressed += static_cast<uint64_t>(n);
        continue;
      }
      z_stream& z = *stream_;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
      int status;
      do {
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        status = deflate(&z, n == 0 ? Z_FINISH : Z_NO_FLUSH);
        const size_t produced = packed.size() - z.avail_out;
        if (!out.Write(packed.data(), produced)) return WriteFailure();
        e.compressed += produced;
      } while (z.avail_out == 0 && status != Z_STREAM_END);
      if (n == 0) break;
    }
    e.crc = static_cast<uint32_t>(crc);
    return kZipOk;
  }

  // The local header of `e`, in a buffer kept from entry to entry.
  const std::string& Header(const EntryRecord& e) {
    header_.clear();
    LocalHeader(e, header_);
    return header_;
  }

  int WriteFailure() {
    Report(std::string("zip: no se puede escribir el archivo ZIP: ") + std::strerror(errno));
    return kZipArchiveError;
  }

  struct ZlibEnd {
    void operator()(z_stream* z) const {
      deflateEnd(z);
      delete z;
    }
  };

  const MemberList& list_;
  OldArchive& old_;
  std::vector<const Member*> files_;
  bool changes_ = false;
  std::string header_;
  std::unique_ptr<z_stream, ZlibEnd> stream_;
};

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

  MemberList list(g_options.recurse != 0, &Report);
  for (int32_t i = 0; i < count; ++i) {
    if (!names->name[i]) return kZipBadArgument;
    switch (list.AddNamed(CodePageToUtf8(names->name[i]))) {
      case Added::kOk:
      case Added::kBadName:  // left out (and said); the rest is packed, the answer says so
        break;
      case Added::kMissing:
        return kZipFileUnreadable;
    }
  }
  if (list.Members().empty() && list.Folders().empty()) {
    Report("zip: no hay archivos que comprimir");
    return kZipNothingToDo;
  }

  const std::string archivePath = CodePageToUtf8(archive);
  qor::platform::FolderLock turn(archivePath);  // another process's update is read, not lost
  OldArchive old;
  if (int result = OpenOld(archivePath, g_options.fresh != 0, old); result != kZipOk) return result;
  const int result = Pass(list, old).Run(archivePath);
  if (result == kZipOk && list.Refused() > 0) return kZipPartial;
  return result;
}

}  // extern "C"
