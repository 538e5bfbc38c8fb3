#include "qor/platform/raster/Bitmap.h"

#include <atomic>
#include <limits>

namespace qor::raster {

namespace {
std::atomic<size_t> g_max_bitmap_bytes{kMaxBitmapBytes};
}

size_t MaxBitmapBytes() { return g_max_bitmap_bytes.load(std::memory_order_relaxed); }
void SetMaxBitmapBytes(size_t bytes) { g_max_bitmap_bytes.store(bytes, std::memory_order_relaxed); }

size_t StrideFor(int64_t width, int bpp) {
  if (width <= 0 || bpp <= 0) return 0;
  const uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(bpp);
  if (bits / static_cast<uint64_t>(bpp) != static_cast<uint64_t>(width)) return 0;
  const uint64_t bytes = ((bits + 31) / 32) * 4;
  if (bytes > std::numeric_limits<uint32_t>::max()) return 0;
  return static_cast<size_t>(bytes);
}

BitmapPtr MakeBitmap(int64_t width, int64_t height, int bpp, bool top_down, BitmapKind kind) {
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  if (width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() ||
      height > std::numeric_limits<int32_t>::max()) {
    return nullptr;
  }
  const size_t stride = StrideFor(width, bpp);
  if (stride == 0 || static_cast<uint64_t>(height) > MaxBitmapBytes() / stride) return nullptr;
  auto b = std::make_shared<Bitmap>();
  b->width = static_cast<int32_t>(width);
  b->height = static_cast<int32_t>(height);
  b->bpp = static_cast<uint16_t>(bpp);
  b->top_down = top_down;
  b->stride = stride;
  b->kind = kind;
  b->pixels.assign(stride * static_cast<size_t>(height), 0);
  if (bpp <= 8) b->colors.assign(size_t{1} << bpp, Rgb{});
  return b;
}

}  // namespace qor::raster
