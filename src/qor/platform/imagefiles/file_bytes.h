// Whole-file reading and writing for the picture loaders.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qor::platform {

/// The path with "\" read as a separator, as the library's callers may write it.
std::string NativePath(std::string_view path);

/// Reads a regular file whole; false when it cannot be opened or read.
bool ReadFileBytes(std::string_view path, std::vector<uint8_t>& out);

/// Writes a file whole (replacing it); false on any failure.
bool WriteFileBytes(std::string_view path, std::span<const uint8_t> data);

}  // namespace qor::platform
