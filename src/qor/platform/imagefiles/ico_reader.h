// Icon files (.ico): the directory, the choice of image, and its decoding into an icon.
//
// Images are packed bitmaps (colour pixels plus a 1-bit transparency mask, or 32-bit with
// alpha) or PNG files. PNG images go to the decoder set with SetIconPngDecoder (StartLibrary
// installs the library's own PNG decoder there); reading one with no decoder set raises
// error 91, so a program that never started the library learns it at once.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "qor/platform/raster/HandleTable.h"

namespace qor::platform {

/// Decodes PNG bytes into a straight-alpha icon image (top row first); null when it cannot.
using IconPngDecoder = raster::IconPtr (*)(std::span<const uint8_t> png);
void SetIconPngDecoder(IconPngDecoder decoder);
IconPngDecoder GetIconPngDecoder();

/// The image of an icon file nearest `width` × `height` in size (then the deepest), scaled
/// to that size; 0 for either takes the chosen image's own size. Null when nothing is readable;
/// raises error 91 when it comes to a PNG image and no PNG decoder is set.
raster::IconPtr ReadIcon(std::span<const uint8_t> file, int width, int height);
/// ReadIcon of a file by path ("\" is read as a separator too); null when it cannot be read.
raster::IconPtr ReadIconFile(std::string_view path, int width, int height);

/// True when the data starts like an icon file.
bool LooksLikeIcon(std::span<const uint8_t> file);

}  // namespace qor::platform
