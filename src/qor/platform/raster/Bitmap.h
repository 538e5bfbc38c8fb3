// The in-memory raster's pixel store: a bitmap's memory, its format and colour table, and
// views that address its rows from the top whatever order they are stored in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qor::raster {

/// A colour-table entry, laid out as the device-independent bitmap stores it.
struct Rgb {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t reserved = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class BitmapKind {
  kDibSection,  // pixel memory handed to the caller
  kDevice,      // screen-format pixels, reached only through the calls
  kStock,       // the 1×1 bitmap a new memory context starts with; never deleted
};

/// Rows addressed from the top: Row(0) is the top row on screen.
struct View {
  uint8_t* top = nullptr;
  ptrdiff_t pitch = 0;  // negative for bottom-up storage
  uint8_t* Row(int y) const { return top + static_cast<ptrdiff_t>(y) * pitch; }
};

struct Bitmap {
  int32_t width = 0;
  int32_t height = 0;  // always positive; `top_down` tells the storage order
  uint16_t bpp = 0;    // 1, 4, 8, 16, 24 or 32
  bool top_down = false;
  size_t stride = 0;   // bytes per stored row, a multiple of 4
  std::vector<uint8_t> pixels;
  std::vector<Rgb> colors;  // 2^bpp entries for bpp <= 8, empty otherwise
  BitmapKind kind = BitmapKind::kDibSection;
  uint32_t selected_in = 0;  // the context holding it, 0 when none

  bool Indexed() const { return bpp <= 8; }
  uint8_t* RowPtr(int y) { return pixels.data() + static_cast<size_t>(top_down ? y : height - 1 - y) * stride; }
  const uint8_t* RowPtr(int y) const {
    return pixels.data() + static_cast<size_t>(top_down ? y : height - 1 - y) * stride;
  }
  View GetView() {
    if (top_down) return View{pixels.data(), static_cast<ptrdiff_t>(stride)};
    return View{pixels.data() + static_cast<size_t>(height - 1) * stride, -static_cast<ptrdiff_t>(stride)};
  }
};

using BitmapPtr = std::shared_ptr<Bitmap>;

/// Bytes in one row of `width` pixels at `bpp`, padded to 4; 0 when it overflows.
size_t StrideFor(int64_t width, int bpp);

/// A zero-filled bitmap, or null for a size that is not positive, a depth outside
/// 1/4/8/16/24/32, or more memory than a bitmap may take.
BitmapPtr MakeBitmap(int64_t width, int64_t height, int bpp, bool top_down, BitmapKind kind);

/// The largest pixel memory one bitmap may take (1 GiB by default): a guard against sizes
/// read from files. Fuzzers and constrained hosts lower it.
inline constexpr size_t kMaxBitmapBytes = size_t{1} << 30;
size_t MaxBitmapBytes();
void SetMaxBitmapBytes(size_t bytes);

}  // namespace qor::raster
