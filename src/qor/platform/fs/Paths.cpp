/*
 * Turns callers' paths, with either kind of slash, into UTF-8 native strings, and cuts native
 * strings into parent, leaf and absolute form. NativePath raises on a NUL before it converts, and
 * FolderPathForDeletion builds on its result. The work is on text: links are not followed, and
 * only AbsoluteFolderPath may need the current folder.
 */
#include "qor/platform/fs/Paths.h"

#include <filesystem>
#include <vector>

#include "qor/core/runtime/ErrorInfo.h"

namespace qor::platform {

bool EndsWithSeparator(TextView path) { return !path.empty() && IsSeparator(path.back()); }

size_t LastSeparator(TextView path) { return path.find_last_of(u"/\\"); }

void CheckNoNul(TextView path) {
  if (path.find(u'\0') != TextView::npos) Raise(err::kBadFileName);
}

std::string NativePath(TextView path) {
  CheckNoNul(path);
  Text t(path);
  for (char16_t& c : t) {
    if (c == u'\\') c = u'/';
  }
  return ToUtf8(t);
}

std::string FolderPathForDeletion(TextView path) {
  std::string native = NativePath(path);
  const bool absolute = !native.empty() && native[0] == '/';
  std::vector<std::string> levels;
  std::string last;
  size_t start = 0;
  while (start <= native.size()) {
    size_t end = native.find('/', start);
    if (end == std::string::npos) end = native.size();
    std::string level = native.substr(start, end - start);
    start = end + 1;
    if (level.empty()) continue;
    // Noted before "." is skipped and ".." is resolved, so "a/." and "a/.." are refused below
    // while "a/../b" passes.
    last = level;
    if (level == ".") continue;
    // "a/b/../c" drops b and gives "a/c"; "../../x" keeps both "..", since one ".." must not
    // cancel another.
    if (level == ".." && !levels.empty() && levels.back() != "..") {
      levels.pop_back();
    } else if (level != ".." || !absolute) {
      levels.push_back(level);  // a leading ".." of a relative path stays; "/.." is "/"
    }
  }
  if (last == "." || last == "..") Raise(err::kPathFileAccess);
  std::string joined = absolute ? "/" : "";
  for (size_t i = 0; i < levels.size(); ++i) joined += (i ? "/" : "") + levels[i];
  return joined;
}

Text PathText(const std::string& native) { return FromUtf8(native); }

std::string NativeParent(const std::string& native) {
  std::string s = native;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  size_t slash = s.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return s.substr(0, slash);
}

std::string NativeLeaf(const std::string& native) {
  std::string s = native;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  size_t slash = s.find_last_of('/');
  // For "/" the slash found is the last character, so the leaf is empty.
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string AbsoluteFolderPath(const std::string& native) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(native.empty() ? "." : native, ec);
  // Normalizing "/a/b/.." leaves "/a/", so trailing separators are stripped afterwards.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace qor::platform
