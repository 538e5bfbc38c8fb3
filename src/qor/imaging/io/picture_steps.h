// A step the tool's convert and the Python module's convert share, beside the picture calls:
// the 24-bit BMP file of an image.
#pragma once

#include "qor/imaging/dib/cImage.h"
#include "qor/platform/pictures/PictureLoader.h"

namespace qor {

/// The image as the two pieces of a 24-bit BMP file (the rows are the image's own memory for a
/// 24-bit image, valid while it is not written). Error 481 for an empty image or one past 4 GiB.
platform::Bmp24File Bmp24FileOf(const cImage& image);

}  // namespace qor
