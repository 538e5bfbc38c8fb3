// JPEG output of `qorbasic convert`: the encoder's settings from the command line, and the
// encoding of a bitmap image from its device context.
#pragma once

#include <array>
#include <string>

#include "qor/imaging/dib/cImage.h"

namespace qor::tool {

struct JpegOptions {
  int quality = 75;
  std::array<int, 6> sampling{2, 2, 1, 1, 1, 1};  // H1, V1, H2, V2, H3, V3; all chroma 0 = greyscale
  std::string comment;                            // UTF-8
  int threads = 0;                                // 0: the encoder's choice for the image size
};

/// "2x2,1x1,1x1" -> the six factors; a bad form throws UsageError (the encoder checks the range).
std::array<int, 6> ParseSampling(const std::string& text);

/// Encodes the image and writes it; never replaces a file (error 58 when `path` exists).
void WriteJpeg(const cImage& image, const std::string& path, const JpegOptions& options);

}  // namespace qor::tool
