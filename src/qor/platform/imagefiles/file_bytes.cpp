#include "qor/platform/imagefiles/file_bytes.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "qor/core/ErrorInfo.h"

namespace qor::platform {

std::string NativePath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) Raise(err::kBadFileName);  // the system would stop there
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

bool ReadFileBytes(std::string_view path, std::vector<uint8_t>& out) {
  if (path.find('\0') != std::string_view::npos) return false;  // names no file: see NativePath
  const std::string native = NativePath(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(native, ec)) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(native.c_str(), "rb"), &std::fclose);
  if (!f) return false;
  out.clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) out.insert(out.end(), buffer, buffer + n);
  return !std::ferror(f.get());
}

}  // namespace qor::platform
