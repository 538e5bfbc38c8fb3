/*
 * Allocates, adopts and shares the pixel memory behind bitmaps. MakeBitmap and AdoptPixels both
 * check depth and dimensions, get the row size from StrideFor and hold the total against one
 * process-wide limit before accepting the memory. ShareBitmap copies only the description and the
 * reference to the bytes; PixelStore::Unshare separates them at the first non-const access.
 */
#include "qor/platform/raster/Bitmap.h"

#include <atomic>
#include <cstring>
#include <limits>

#include "qor/platform/memory/PageAdvice.h"

namespace qor::raster {

namespace {
std::atomic<size_t> g_max_bitmap_bytes{kMaxBitmapBytes};

// Bitmaps are the large blocks' main users: whoever makes one has the huge-page advice.
const bool kHugePagesAdvised = (platform::InstallHugePageAdvice(), true);
}  // namespace

PixelStore::PixelStore(size_t bytes) : bytes_(std::make_shared<UninitialisedVector<uint8_t>>()) {
  bytes_->resize(bytes);
}

PixelStore& PixelStore::operator=(std::initializer_list<uint8_t> values) {
  // A fresh buffer is made instead of overwriting the old one, so other bitmaps sharing the old
  // bytes keep them.
  bytes_ = std::make_shared<UninitialisedVector<uint8_t>>(values.begin(), values.end());
  return *this;
}

PixelStore PixelStore::Adopt(UninitialisedVector<uint8_t>&& bytes) {
  PixelStore p;
  p.bytes_ = std::make_shared<UninitialisedVector<uint8_t>>(std::move(bytes));
  return p;
}

void PixelStore::Unshare() {
  // Pointers obtained before the copy keep pointing at the old buffer, so fetch them again after a
  // write access.
  if (!Shared()) return;
  auto copy = std::make_shared<UninitialisedVector<uint8_t>>();
  copy->resize(bytes_->size());
  std::memcpy(copy->data(), bytes_->data(), bytes_->size());
  bytes_ = std::move(copy);
}

// Relaxed order is enough because the limit is a lone number that publishes no other data.
size_t MaxBitmapBytes() { return g_max_bitmap_bytes.load(std::memory_order_relaxed); }
void SetMaxBitmapBytes(size_t bytes) { g_max_bitmap_bytes.store(bytes, std::memory_order_relaxed); }

size_t StrideFor(int64_t width, int bpp) {
  if (width <= 0 || bpp <= 0) return 0;
  const uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(bpp);
  // Dividing back detects a product that wrapped around 64 bits.
  if (bits / static_cast<uint64_t>(bpp) != static_cast<uint64_t>(width)) return 0;
  // Rounds up to whole 32-bit units: 3 pixels at 24 bpp are 72 bits, (72 + 31) / 32 = 3 units, so
  // 12 bytes, 9 of pixels and 3 of padding.
  const uint64_t bytes = ((bits + 31) / 32) * 4;
  if (bytes > std::numeric_limits<uint32_t>::max()) return 0;
  return static_cast<size_t>(bytes);
}

BitmapPtr MakeBitmap(int64_t width, int64_t height, int bpp, bool top_down, BitmapKind kind, Contents contents) {
  (void)kHugePagesAdvised;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  if (width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() ||
      height > std::numeric_limits<int32_t>::max()) {
    return nullptr;
  }
  const size_t stride = StrideFor(width, bpp);
  // The zero test must come first, as it guards the division. Dividing the limit avoids
  // overflowing height * stride: at the default 1 GiB, 20000 pixels at 24 bpp give a stride of
  // 60000 and at most 17895 rows.
  if (stride == 0 || static_cast<uint64_t>(height) > MaxBitmapBytes() / stride) return nullptr;
  auto b = std::make_shared<Bitmap>();
  b->width = static_cast<int32_t>(width);
  b->height = static_cast<int32_t>(height);
  b->bpp = static_cast<uint16_t>(bpp);
  b->top_down = top_down;
  b->stride = stride;
  b->kind = kind;
  b->pixels = PixelStore(stride * static_cast<size_t>(height));
  if (contents == Contents::kZero) {
    std::memset(b->pixels.data(), 0, b->pixels.size());
  } else {
    ClearRowPadding(*b);
  }
  if (bpp <= 8) b->colours.assign(size_t{1} << bpp, Rgb{});
  return b;
}

BitmapPtr AdoptPixels(int64_t width, int64_t height, int bpp, bool top_down, BitmapKind kind,
                      UninitialisedVector<uint8_t>&& bytes) {
  if (bpp < 8) return nullptr;
  // The 1x1 bitmap also supplies the blank colour table for 8 bpp; its size, stride and pixels are
  // replaced below.
  BitmapPtr b = MakeBitmap(1, 1, bpp, top_down, kind);  // the format checks, on a token size
  if (!b || width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() ||
      height > std::numeric_limits<int32_t>::max()) {
    return nullptr;
  }
  const size_t stride = StrideFor(width, bpp);
  if (stride == 0 || static_cast<uint64_t>(height) > MaxBitmapBytes() / stride ||
      bytes.size() != stride * static_cast<size_t>(height)) {
    return nullptr;
  }
  b->width = static_cast<int32_t>(width);
  b->height = static_cast<int32_t>(height);
  b->stride = stride;
  // The buffer is moved only here, after every check, so a refused call leaves the caller's bytes
  // untouched.
  b->pixels = PixelStore::Adopt(std::move(bytes));
  return b;
}

BitmapPtr ShareBitmap(const Bitmap& source, BitmapKind kind) {
  auto b = std::make_shared<Bitmap>(source);
  b->kind = kind;
  // The source may be selected in a context, but the new bitmap is not, so the copied value is
  // reset.
  b->selected_in = 0;
  return b;
}

void ClearRowPadding(Bitmap& b) {
  // At 1 bpp a width of 10 gives used = 1, so bytes 1 to 3 are cleared, pixels 8 and 9 included;
  // call this before writing pixels.
  const size_t used = static_cast<size_t>(b.width) * b.bpp / 8;  // a partial last byte counts as padding
  if (used >= b.stride) return;
  uint8_t* p = b.pixels.data();
  for (int32_t y = 0; y < b.height; ++y) std::memset(p + static_cast<size_t>(y) * b.stride + used, 0, b.stride - used);
}

}  // namespace qor::raster
