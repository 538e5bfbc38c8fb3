// LoadPng: a PNG file drawn into a temporary picture box of the caller's window, returned
// as that box's picture. Failures give no picture (null) and never escape; a missing file
// is also told to the user, and so is each compressed stream whose code the decoder could not
// build (the load goes on with that data as it came).
#pragma once

#include <cstdint>
#include <span>

#include "qor/core/value/Text.h"
#include "qor/imaging/png/png_decoder.h"
#include "qor/platform/gdi/Gdi.h"
#include "qor/platform/pictures/Picture.h"
#include "qor/platform/raster/HandleTable.h"
#include "qor/platform/windows/Form.h"

namespace qor::png {

/// The name of the temporary control a load adds to the owner window and removes again.
inline constexpr char16_t kTempControlName[] = u"PicTempPng";

/// One object's PNG loading: the decoder state carries over from one load to the next.
class PngLoader {
 public:
  /// Loads `path` (either separator) into a picture of exactly the image's size, transparent
  /// pixels composited over `back_colour` (0x00BBGGRR, or a system colour with the top bit
  /// set). The owner window is left in twips. Null when the load fails.
  platform::PicturePtr LoadPng(const Text& path, platform::Form& owner, gdi::ColorRef back_colour = gdi::kButtonFace);

  /// Whether the last load failed for want of memory (error 7 to a caller that tells
  /// failures apart, rather than an unreadable picture).
  bool RanOutOfMemory() const { return out_of_memory_; }

  PngDecoder& Decoder() { return decoder_; }
  const PngDecoder& Decoder() const { return decoder_; }

 private:
  platform::PicturePtr DecodeIntoControl(platform::Form& owner, gdi::ColorRef back_colour);

  PngDecoder decoder_;
  bool out_of_memory_ = false;
};

/// Decodes PNG bytes into a straight-alpha picture image (for icons holding PNG images). Tells
/// the user nothing: an icon's image either reads or gives way to the next.
raster::IconPtr DecodePngIcon(std::span<const uint8_t> png);

}  // namespace qor::png
