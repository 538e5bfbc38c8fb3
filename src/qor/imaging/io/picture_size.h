// The pixel size a picture file's header declares, read without decoding: what a failed load
// is measured by, to tell a picture past the pixel limit from a damaged one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace qor::io {

struct DeclaredSize {
  int64_t width = 0;
  int64_t height = 0;
};

/// The size in the header of a PNG, BMP, GIF or JPEG file; nothing when the bytes do not
/// reach it (or for other files).
std::optional<DeclaredSize> DeclaredSizeOf(std::span<const uint8_t> file);

}  // namespace qor::io
