// Picture: a bitmap or icon the caller can display, as the platform hands pictures over.
// It owns its handle (freed with the last reference), so a picture outlives the control that
// made it. Sizes are in HIMETRIC (hundredths of a millimetre) on the virtual screen.
#pragma once

#include <cstdint>
#include <memory>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/runtime/Export.h"
#include "qor/platform/gdi/Gdi.h"

namespace qor::platform {

/// A bitmap or icon the caller can display; it owns its handle. Sizes in HIMETRIC.
class QOR_API Picture : public Object {
 public:
  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  /// The kinds of picture (Type).
  enum PictureType : int16_t { kNone = 0, kBitmap = 1, kMetafile = 2, kIcon = 3, kEnhancedMetafile = 4 };

  /// Takes ownership of a bitmap handle; null when it is not a live bitmap of this thread.
  static std::shared_ptr<Picture> FromBitmap(gdi::HBITMAP bitmap);
  /// Takes ownership of an icon handle; null when it is not a live icon of this thread.
  static std::shared_ptr<Picture> FromIcon(gdi::HICON icon);

  /// Takes ownership of `handle`, a picture of `type` and that size in pixels.
  Picture(PictureType type, gdi::Handle handle, int32_t width_px, int32_t height_px);
  ~Picture() override;

  /// The kind of picture (a PictureType).
  int16_t Type() const { return type_; }
  /// The bitmap handle (for a bitmap) or the icon handle.
  gdi::Handle Handle() const { return handle_; }
  /// The width in HIMETRIC on the virtual screen.
  int32_t Width() const;
  /// The height in HIMETRIC on the virtual screen.
  int32_t Height() const;
  /// The width in pixels.
  int32_t PixelWidth() const { return width_px_; }
  /// The height in pixels.
  int32_t PixelHeight() const { return height_px_; }

  /// Draws the picture into a context: bitmaps stretched in the context's stretch mode,
  /// icons blended by their alpha. False when either handle is not usable.
  bool Render(gdi::HDC dc, int x, int y, int width, int height) const;

 private:
  PictureType type_;
  gdi::Handle handle_;
  int32_t width_px_;
  int32_t height_px_;
};

/// A shared reference to a picture.
using PicturePtr = std::shared_ptr<Picture>;

}  // namespace qor::platform
