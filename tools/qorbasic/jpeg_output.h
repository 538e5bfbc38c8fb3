// JPEG output of `qorbasic convert` and `thumb`: the encoder's settings from the command line,
// checked before any work, and the encoding of an image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qor/imaging/io/Pictures.h"

namespace qor::tool {

struct JpegOptions {
  int quality = 75;
  std::array<int, 6> sampling{2, 2, 1, 1, 1, 1};  // H1, V1, H2, V2, H3, V3
  bool grey = false;                              // one component: the luminance of the colour picture
  std::string comment;                            // UTF-8
  int threads = 0;                                // 0: the encoder's choice for the image size
};

/// "2x2,1x1,1x1" -> the six factors; a bad form or a factor the encoder refuses throws UsageError.
std::array<int, 6> ParseSampling(const std::string& text);

/// Throws UsageError when the encoder would refuse the settings: a quality outside 1..100,
/// a comment with characters outside Windows-1252 or too long for one comment segment.
void CheckJpegOptions(const JpegOptions& options);

/// The library's encoder settings for the options.
JpegSettings SettingsOf(const JpegOptions& options);

/// The JPEG file of the image, through the library's picture calls.
std::vector<uint8_t> EncodeImage(const cImage& image, const JpegOptions& options);

}  // namespace qor::tool
