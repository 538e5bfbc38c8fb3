// cImage: a device-independent bitmap (1, 4, 8 or 24 bits, bottom-up) selected into its own
// memory device context, with greyscale, resampled, mirrored and rotated copies.
//
// Failure pattern: results only. Operations answer false, or an empty or missing object;
// failed blits are not detected. The one exception is arithmetic overflow in the row or
// image size, which raises error 6.
#pragma once

#include <cstdint>
#include <memory>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"
#include "qor/platform/gdi/Gdi.h"
#include "qor/platform/pictures/Picture.h"

namespace qor {

/// A device-independent bitmap in its own memory device context, with transformed copies.
class QOR_API cImage : public Object {
 public:
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  cImage() = default;
  ~cImage() override;

  /// The width in pixels, 0 when empty.
  int32_t Width() const { return info_.bmiHeader.biWidth; }
  /// The height in pixels, 0 when empty.
  int32_t Height() const { return info_.bmiHeader.biHeight; }
  /// Bits per pixel (1, 4, 8 or 24), 0 when empty.
  int16_t BitCount() const { return static_cast<int16_t>(info_.bmiHeader.biBitCount); }
  /// The memory device context holding the bitmap, 0 when empty.
  gdi::HDC hdc() const { return dc_; }
  /// The bitmap's pixel memory (bottom row first), null when empty. Memory shared with the
  /// picture it was copied from becomes the image's own here, before the caller can write it.
  uint8_t* DIBitsPtr() const;
  /// Bytes per row for the current width and bit count (error 6 on overflow).
  int32_t BytesPerScanLine() const;

  /// Makes an empty bitmap of the size and depth (1, 4 and 8 bits get a grey ramp). False for
  /// another depth or when the platform refuses; the object is then empty and keeps its sizes.
  bool Create(int32_t lWidth, int32_t lHeight, int16_t iBitCount);
  /// Copies a bitmap picture; `iBitCount` 0 takes the picture's depth (16 becoming 24) and
  /// receives the depth chosen.
  bool CopyStdPicture(const platform::Picture* TheStdPicture, int16_t& iBitCount);
  /// Copies a rectangle of a device context; depth 0 follows its colour table (24 without one).
  bool CopyHDC(gdi::HDC lHDC, int32_t lWidth, int32_t lHeight, int16_t iBitCount = 0, int32_t lSrcLeft = 0,
               int32_t lSrcTop = 0);
  /// Takes the colour table of the bitmap selected in `lHDC`; true when every entry was set.
  bool CopyPalletHDC(gdi::HDC lHDC);
  /// Blits the whole image to `lHDC` at (lDestLeft, lDestTop).
  void PaintHDC(gdi::HDC lHDC, int32_t lDestLeft = 0, int32_t lDestTop = 0, uint32_t eRop = gdi::kSrcCopy);

  /// An 8-bit grey copy (each pixel the nearest ramp entry).
  std::shared_ptr<cImage> Greyscale() const;
  /// A copy stretched to lWidth × lHeight by area averaging (an unchanged size is a plain copy).
  std::shared_ptr<cImage> Resample(int32_t lWidth, int32_t lHeight) const;
  /// A copy flipped top to bottom (`Vertical`) or left to right.
  std::shared_ptr<cImage> Mirror(bool Vertical) const;
  /// A copy turned by 90 (counter-clockwise), 180 or 270 degrees (any multiple, negatives
  /// too); null for any other angle.
  std::shared_ptr<cImage> Rotate(int32_t Degrees) const;

  /// The 256 colour entries used to move tables between contexts.
  const gdi::RgbQuad* PaletteBuffer() const { return palette_; }

 private:
  void ReleaseBitmap();
  /// Create, with the pixel memory left undefined when the caller writes every pixel.
  bool Make(int32_t width, int32_t height, int16_t bit_count, bool to_overwrite);
  /// Fills the description as Create does for a bitmap of this size and depth.
  void Describe(int32_t width, int32_t height, int16_t bit_count, int32_t image_size);
  /// Holds a picture's 24-bit bitmap by sharing its memory; false when it cannot be shared.
  bool AdoptPicture(gdi::HBITMAP source, int32_t width, int32_t height);
  /// Makes entries 0..n-1 of `palette_` the bitmap's colour table; the count set.
  uint32_t SetColorTable(uint32_t n);
  std::shared_ptr<cImage> TransformedCopy(int32_t width, int32_t height, const gdi::PointL points[3]) const;

  gdi::HDC dc_ = 0;
  gdi::HBITMAP bitmap_ = 0;
  gdi::HGDIOBJ previous_ = 0;
  gdi::BitmapInfo info_{gdi::BitmapInfoHeader{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}};
  gdi::RgbQuad palette_[256] = {};
};

}  // namespace qor
