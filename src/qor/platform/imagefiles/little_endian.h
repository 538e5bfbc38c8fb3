// Little-endian fields of the picture file formats (BMP and ICO headers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qor::platform {

inline uint32_t U32(std::span<const uint8_t> d, size_t at) {
  return d[at] | (uint32_t{d[at + 1]} << 8) | (uint32_t{d[at + 2]} << 16) | (uint32_t{d[at + 3]} << 24);
}
inline uint16_t U16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] | (d[at + 1] << 8)); }

}  // namespace qor::platform
