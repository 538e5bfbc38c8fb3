// Whole-file reading for the picture loaders (writing goes through platform/fs).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qor::platform {

/// The path with "\" read as a separator, as the library's callers may write it; error 52
/// for a NUL in it.
std::string NativePath(std::string_view path);

/// Reads a regular file whole; false when it cannot be opened or read (a NUL in the path
/// included).
bool ReadFileBytes(std::string_view path, std::vector<uint8_t>& out);

}  // namespace qor::platform
