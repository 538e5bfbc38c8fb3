#include "qor/platform/fs/Paths.h"

#include <filesystem>

namespace qor::platform {

bool EndsWithSeparator(TextView path) { return !path.empty() && IsSeparator(path.back()); }

size_t LastSeparator(TextView path) { return path.find_last_of(u"/\\"); }

std::string NativePath(TextView path) {
  Text t(path);
  for (char16_t& c : t) {
    if (c == u'\\') c = u'/';
  }
  return ToUtf8(t);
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
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string AbsoluteFolderPath(const std::string& native) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(native.empty() ? "." : native, ec);
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace qor::platform
