// A BMP file encoded as JPEG without reading the whole picture into memory.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qor/imaging/io/Pictures.h"

namespace qor {

/// The JPEG file EncodeJpeg makes of the picture of `path`, when it is a BMP file of 24 bits
/// per pixel without compression: its rows are read a band at a time as the encoder samples
/// them, on the encoder's threads, so the picture is never in memory as a whole. Nothing
/// (nothing but the file's first bytes read) for any other file: LoadImage then reads it, or
/// tells why it cannot. A file cut or changed while it is read raises 75 naming it.
std::optional<std::vector<uint8_t>> EncodeBmpFileAsJpeg(TextView path, const JpegSettings& settings);

}  // namespace qor
