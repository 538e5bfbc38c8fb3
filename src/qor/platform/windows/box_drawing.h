// Handing a picture box a whole drawing at once (the library's loaders; not public).
#pragma once

#include <memory>

#include "qor/platform/raster/Bitmap.h"
#include "qor/platform/windows/PictureBox.h"

namespace qor::platform {

/// Sizes the box's inner area to `drawing` (a 24-bit bitmap, in any row order) and makes it the
/// box's drawing: what drawing it at the corner of a box of that size shows, without the copy.
/// Width and Height follow in the container's scale mode. False (nothing changed) for another
/// depth.
bool ShowBitmap(PictureBox& box, std::shared_ptr<raster::Bitmap> drawing);

}  // namespace qor::platform
