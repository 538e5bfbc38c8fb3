#include "qor/platform/imagefiles/file_bytes.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace qor::platform {

std::string NativePath(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

bool ReadFileBytes(std::string_view path, std::vector<uint8_t>& out) {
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

bool WriteFileBytes(std::string_view path, std::span<const uint8_t> data) {
  const std::string native = NativePath(path);
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(native.c_str(), "wb"), &std::fclose);
  if (!f) return false;
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f.get()) != data.size()) return false;
  return std::fclose(f.release()) == 0;
}

}  // namespace qor::platform
