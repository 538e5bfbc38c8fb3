/*
 * Recognises a file by its first bytes and reads the size from its header: at fixed offsets for
 * PNG, BMP and GIF, by walking segments for JPEG. Bytes too short to reach the size give nothing.
 * The Le and Be readers do no bounds checks, so callers test the length first.
 */
#include "qor/imaging/io/picture_size.h"

#include <cstdlib>
#include <cstring>

namespace qor::io {

namespace {

uint32_t Le16(std::span<const uint8_t> b, size_t at) { return b[at] | uint32_t(b[at + 1]) << 8; }
uint32_t Le32(std::span<const uint8_t> b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }
uint32_t Be16(std::span<const uint8_t> b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }
uint32_t Be32(std::span<const uint8_t> b, size_t at) { return Be16(b, at) << 16 | Be16(b, at + 2); }

std::optional<DeclaredSize> OfBmp(std::span<const uint8_t> b) {
  if (b.size() < 26) return std::nullopt;
  // A header size of 12 marks the old BMP header, whose sides are 16-bit.
  if (Le32(b, 14) == 12) return DeclaredSize{Le16(b, 18), Le16(b, 20)};
  const auto height = static_cast<int32_t>(Le32(b, 22));
  // A negative height marks top-down rows. It is widened to 64 bits before llabs, so even the
  // lowest 32-bit value has a positive counterpart.
  return DeclaredSize{static_cast<int32_t>(Le32(b, 18)), std::llabs(int64_t{height})};
}

// The first start-of-frame segment (SOF0 to SOF15 but DHT, JPG and DAC), walking the
// segments by their lengths.
std::optional<DeclaredSize> OfJpeg(std::span<const uint8_t> b) {
  size_t at = 2;
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    const uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const size_t length = Be16(b, at + 2);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Height ends at at + 6 and width at at + 8, hence nine bytes.
      if (at + 9 > b.size()) return std::nullopt;
      return DeclaredSize{Be16(b, at + 7), Be16(b, at + 5)};
    }
    // The length counts its own two bytes but not the marker's: a length of 16 moves on by 18.
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DeclaredSize> DeclaredSizeOf(std::span<const uint8_t> b) {
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() >= 24 && std::memcmp(b.data(), kPng, sizeof kPng) == 0) {
    return DeclaredSize{Be32(b, 16), Be32(b, 20)};
  }
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return OfBmp(b);
  if (b.size() >= 10 && std::memcmp(b.data(), "GIF8", 4) == 0) return DeclaredSize{Le16(b, 6), Le16(b, 8)};
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8) return OfJpeg(b);
  return std::nullopt;
}

}  // namespace qor::io
