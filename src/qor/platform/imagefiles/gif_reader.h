// GIF files through giflib: the first frame on the logical screen, its transparent pixels
// (and then the screen outside the frame) in the background colour the caller gives.
#pragma once

#include <cstdint>
#include <span>

#include "qor/platform/imagefiles/background.h"
#include "qor/platform/raster/Bitmap.h"

namespace qor::platform {

/// An 8-bit bitmap with the GIF's colour table, the transparent index set to `background`
/// (0x00BBGGRR or a system colour); null when the data is not a readable GIF, when the screen
/// or the frame is larger than the pixel limit, or when the frame is larger than the data left
/// could hold. Nothing is allocated for a frame smaller than the screen until it has been
/// decoded. Error 7 when memory runs out.
raster::BitmapPtr ReadGif(std::span<const uint8_t> file, uint32_t background = kDefaultBackground);

}  // namespace qor::platform
