#include "qor/platform/settings/SettingsStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/filelock/FolderLock.h"
#include "qor/platform/fs/FileOps.h"
#include "qor/platform/fs/FileRead.h"
#include "qor/platform/fs/FsError.h"
#include "qor/platform/fs/Paths.h"

namespace qor::platform {
namespace {

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config";
}

bool HasLineBreak(TextView t) { return t.find_first_of(u"\r\n") != TextView::npos; }

// Settings are lines of names and paths; a file longer than this is not the store's own.
constexpr uint64_t kMaxSettingsBytes = uint64_t{4} << 20;

// The lines of the settings file, without their line ends; none when there is no file. The
// file is read only when it is a regular file of its own (not a link, pipe, device or folder
// planted at its name) within the size limit; otherwise the errno of the refusal is returned
// and there are no lines.
int ReadLines(const std::string& file, std::vector<std::string>& lines) {
  std::string bytes;
  const int failure = ReadWholeFile(file, ReadRules{.limit = kMaxSettingsBytes, .followLink = false}, bytes);
  if (failure != 0) return failure == ENOENT ? 0 : failure;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return 0;
}

std::string StripBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// "[Name]" gives Name; anything else gives nothing.
bool SectionHeader(const std::string& line, std::string& name) {
  std::string t = StripBlanks(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  name = StripBlanks(t.substr(1, t.size() - 2));
  return true;
}

// "key=value" gives both; comments (";" or "#") and other lines give nothing.
bool KeyLine(const std::string& line, std::string& key, std::string& value) {
  std::string t = StripBlanks(line);
  if (t.empty() || t[0] == ';' || t[0] == '#') return false;
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = StripBlanks(line.substr(0, eq));
  value = line.substr(eq + 1);
  return true;
}

bool SameName(const std::string& a, TextView b) { return EqualsNoCase(FromUtf8(a), b); }

void MakeFolders(const std::string& folder) {
  std::string built;
  size_t pos = 0;
  while (pos != std::string::npos) {
    size_t next = folder.find('/', pos + 1);
    built = folder.substr(0, next);
    pos = next;
    if (built.empty()) continue;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) RaiseFileError(errno, built);
  }
}

}  // namespace

std::string SettingsFile(TextView application) {
  if (application.empty() || application == u"." || application == u".." ||
      application.find_first_of(u"/\\") != TextView::npos || HasLineBreak(application)) {
    Raise(err::kInvalidArgument);
  }
  return ConfigHome() + "/qorbasic/" + ToUtf8(application) + ".ini";
}

Text GetSetting(TextView application, TextView section, TextView key, TextView fallback) {
  std::string file = SettingsFile(application);
  std::string current, k, v;
  bool inSection = false;
  std::vector<std::string> lines;
  ReadLines(file, lines);  // an unreadable file holds no settings
  for (const std::string& line : lines) {
    if (SectionHeader(line, current)) {
      inSection = SameName(current, section);
    } else if (inSection && KeyLine(line, k, v) && SameName(k, key)) {
      return FromUtf8(v);
    }
  }
  return Text(fallback);
}

void SaveSetting(TextView application, TextView section, TextView key, TextView value) {
  for (TextView name : {section, key}) {
    if (name.empty() || name.find_first_of(u"=[]\r\n") != TextView::npos) Raise(err::kInvalidArgument);
  }
  if (HasLineBreak(value)) Raise(err::kInvalidArgument);
  std::string file = SettingsFile(application);
  MakeFolders(NativeParent(file));
  FolderLock lock(file);  // another process's change made meanwhile is read, not overwritten
  std::vector<std::string> lines;
  // An entry that cannot be read is not replaced, so the settings it may hold are not lost.
  if (int failure = ReadLines(file, lines)) RaiseFileError(failure, file);
  std::string entry = ToUtf8(key) + "=" + ToUtf8(value);

  // Replace the key in its section, or add it at the section's end, or add the section.
  std::string current, k, v;
  bool inSection = false, done = false;
  size_t sectionEnd = std::string::npos;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    if (SectionHeader(lines[i], current)) {
      if (inSection) break;
      inSection = SameName(current, section);
      if (inSection) sectionEnd = i + 1;
    } else if (inSection) {
      if (KeyLine(lines[i], k, v) && SameName(k, key)) {
        lines[i] = entry;
        done = true;
      } else if (!StripBlanks(lines[i]).empty()) {
        sectionEnd = i + 1;
      }
    }
  }
  if (!done && sectionEnd != std::string::npos) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
  } else if (!done) {
    if (!lines.empty() && !StripBlanks(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + ToUtf8(section) + "]");
    lines.push_back(entry);
  }
  std::ostringstream out;
  for (const std::string& line : lines) out << line << '\n';
  std::string text = out.str();
  WriteFileAtomically(file, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace qor::platform
