// Steps the tool's convert and the Python module's convert share, beside the picture calls:
// the luminance of an image and its 24-bit BMP file.
#pragma once

#include <memory>

#include "qor/imaging/dib/cImage.h"
#include "qor/platform/pictures/PictureLoader.h"

namespace qor {

/// The luminance of every pixel, Y = 0.299 R + 0.587 G + 0.114 B rounded, as a 24-bit grey
/// image (not cImage::Greyscale, which takes the nearest grey of its ramp). Error 7 when no
/// image can be made.
std::shared_ptr<cImage> LuminanceImage(const cImage& image);

/// The image as the two pieces of a 24-bit BMP file (the rows are the image's own memory for a
/// 24-bit image, valid while it is not written). Error 481 for an empty image or one past 4 GiB.
platform::Bmp24File Bmp24FileOf(const cImage& image);

}  // namespace qor
