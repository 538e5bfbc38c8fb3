// The in-memory raster's pixel store: a bitmap's memory, its format and colour table, and
// views that address its rows from the top whatever order they are stored in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "qor/platform/memory/UninitialisedVector.h"
#include "qor/platform/raster/Rgb.h"

namespace qor::raster {

/// Pixel memory that several bitmaps may share (a picture, the control it came from, the
/// bitmap class that adopted it): reads go to the shared bytes, and the first write access
/// while another bitmap shares them takes a private copy. Every non-const access counts as
/// a write, so code that only reads goes through a const reference.
class PixelStore {
 public:
  PixelStore() = default;
  /// `bytes` of undefined contents.
  explicit PixelStore(size_t bytes);
  /// Replaces the bytes with `values` (unshared).
  PixelStore& operator=(std::initializer_list<uint8_t> values);

  size_t size() const { return bytes_ ? bytes_->size() : 0; }
  bool empty() const { return size() == 0; }
  const uint8_t* data() const { return bytes_ ? bytes_->data() : nullptr; }
  uint8_t* data() {
    Unshare();
    return bytes_ ? bytes_->data() : nullptr;
  }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size(); }
  uint8_t operator[](size_t i) const { return data()[i]; }
  uint8_t& operator[](size_t i) { return data()[i]; }

  /// True while another bitmap shares these bytes.
  bool Shared() const { return bytes_ && bytes_.use_count() > 1; }
  /// Takes the bytes (shared or not) of an existing buffer.
  static PixelStore Adopt(UninitialisedVector<uint8_t>&& bytes);

 private:
  void Unshare();
  std::shared_ptr<UninitialisedVector<uint8_t>> bytes_;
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
  size_t stride = 0;  // bytes per stored row, a multiple of 4
  PixelStore pixels;
  std::vector<Rgb> colours;  // 2^bpp entries for bpp <= 8, empty otherwise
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
  /// Rows from the top for reading (the bytes stay shared).
  const uint8_t* TopRow() const {
    return top_down ? pixels.data() : pixels.data() + static_cast<size_t>(height - 1) * stride;
  }
  ptrdiff_t Pitch() const { return top_down ? static_cast<ptrdiff_t>(stride) : -static_cast<ptrdiff_t>(stride); }
};

using BitmapPtr = std::shared_ptr<Bitmap>;

/// Bytes in one row of `width` pixels at `bpp`, padded to 4; 0 when it overflows.
size_t StrideFor(int64_t width, int bpp);

/// What a new bitmap's pixel memory holds.
enum class Contents {
  kZero,            // every byte zero
  kToBeOverwritten  // only the row padding zeroed: the caller writes every pixel
};

/// A new bitmap, or null for a size that is not positive, a depth outside 1/4/8/16/24/32,
/// or more memory than a bitmap may take.
BitmapPtr MakeBitmap(int64_t width, int64_t height, int bpp, bool top_down, BitmapKind kind,
                     Contents contents = Contents::kZero);

/// A bitmap (8 bits per pixel or more) holding `bytes` as its pixel memory without a copy:
/// rows of StrideFor(width, bpp) bytes in the order `top_down` says. Null when the size is
/// refused as MakeBitmap refuses it, or `bytes` is not exactly that many rows.
BitmapPtr AdoptPixels(int64_t width, int64_t height, int bpp, bool top_down, BitmapKind kind,
                      UninitialisedVector<uint8_t>&& bytes);

/// A bitmap of the same format and size sharing `source`'s pixels (copied on the first write).
BitmapPtr ShareBitmap(const Bitmap& source, BitmapKind kind);

/// Zeroes the bytes after the pixels in every row.
void ClearRowPadding(Bitmap& b);

/// The largest pixel memory one bitmap may take (1 GiB by default): a guard against sizes
/// read from files. Fuzzers and constrained hosts lower it.
inline constexpr size_t kMaxBitmapBytes = size_t{1} << 30;
size_t MaxBitmapBytes();
void SetMaxBitmapBytes(size_t bytes);

}  // namespace qor::raster
