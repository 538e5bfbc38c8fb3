// zip32.so: packs named files into a ZIP archive with libzip, behind the three functions the
// library calls. Names arrive in the Windows-1252 code page; they are read from disk and stored
// in the archive as UTF-8 (with the UTF-8 flag, so accents survive). Every name is checked and
// every file opened before the archive is touched, and libzip writes the archive to a
// temporary file that replaces the old one only when complete: a failure leaves it as it was.
#include "qor/platform/zipdll/ZipDll.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_mutex;
ZipRoutines g_routines{};
ZipOptions g_options{};

// The upper half of Windows-1252 (0x80..0x9F differ from Latin-1; 0 marks unassigned bytes).
constexpr char16_t kHigh[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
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

  std::vector<Member> members;
  for (int32_t i = 0; i < count; ++i) {
    if (!names->name[i]) return kZipBadArgument;
    Member m;
    m.path = CodePageToUtf8(names->name[i]);
    if (!EntryName(m.path, m.entry)) {
      Report("zip: nombre no válido: " + m.path);
      return kZipBadArgument;
    }
    struct stat st {};
    if (::stat(m.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      Report("zip: no se encontró el archivo " + m.path);
      return kZipFileUnreadable;
    }
    m.mtime = st.st_mtime;
    m.size = static_cast<uint64_t>(st.st_size);
    members.push_back(std::move(m));
  }

  int error = 0;
  zip_t* za = zip_open(CodePageToUtf8(archive).c_str(), ZIP_CREATE, &error);
  if (!za) {
    Report("zip: no se puede abrir el archivo ZIP");
    return kZipArchiveError;
  }
  int result = kZipOk;
  for (const Member& m : members) {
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
  return kZipOk;
}

}  // extern "C"
