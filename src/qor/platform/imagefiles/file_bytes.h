// Whole-file reading for the picture loaders (writing goes through platform/fs).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qor/platform/memory/UninitialisedVector.h"

namespace qor::platform {

/// Reads a regular file whole ("\" read as a separator), in one read sized from its length;
/// false when it cannot be opened or read, or is not a regular file (a NUL in the path
/// included), and false with errno EFBIG when it is longer than MaxPictureFileBytes().
/// A large file is read on up to `threads` threads (0: as many as suit it, 1: the caller's).
bool ReadFileBytes(std::string_view path, std::vector<uint8_t>& out, int32_t threads = 0);
/// The same into a buffer that is not zero-filled first (image-sized files).
bool ReadFileBytes(std::string_view path, UninitialisedVector<uint8_t>& out, int32_t threads = 0);

}  // namespace qor::platform
