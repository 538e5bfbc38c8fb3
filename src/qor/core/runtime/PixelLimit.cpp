/*
 * Holds the process-wide pixel limit and tests picture sizes against it. The limit comes from
 * QOR_MAX_PIXELS at first use, and SetMaxPixels can replace it later.
 */
#include "qor/core/runtime/PixelLimit.h"

#include <atomic>
#include <cstdlib>
#include <limits>

namespace qor {

namespace {

std::atomic<uint64_t>& Limit() {
  static std::atomic<uint64_t> limit{ParseMaxPixels(std::getenv("QOR_MAX_PIXELS"))};
  return limit;
}

}  // namespace

uint64_t ParseMaxPixels(const char* text) {
  if (!text || !*text) return kDefaultMaxPixels;
  uint64_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return kDefaultMaxPixels;
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Tested before multiplying, since unsigned overflow would wrap to a small value unnoticed.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return kDefaultMaxPixels;
    value = value * 10 + digit;
  }
  return value == 0 ? kDefaultMaxPixels : value;
}

uint64_t MaxPixels() { return Limit().load(std::memory_order_relaxed); }

void SetMaxPixels(uint64_t pixels) {
  // Zero restores the built-in default, not the environment's value.
  Limit().store(pixels == 0 ? kDefaultMaxPixels : pixels, std::memory_order_relaxed);
}

uint64_t MaxPictureFileBytes() {
  constexpr uint64_t kMetadata = uint64_t{16} << 20;
  const uint64_t pixels = MaxPixels();
  // Saturates instead of wrapping when eight bytes per pixel plus 16 MiB exceeds 64 bits.
  if (pixels > (std::numeric_limits<uint64_t>::max() - kMetadata) / 8) return std::numeric_limits<uint64_t>::max();
  return pixels * 8 + kMetadata;
}

bool WithinPixelLimit(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return false;
  const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  // Dividing avoids overflow in w * h: with limit 100 and height 30, width 3 passes and 4 fails.
  return w <= MaxPixels() / h;
}

}  // namespace qor
