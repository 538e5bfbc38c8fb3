#include "jpeg_output.h"

#include <cstdio>

#include "Command.h"
#include "qor/core/ErrorInfo.h"
#include "qor/core/Text.h"
#include "qor/imaging/jpeg/cJpeg.h"

namespace qor::tool {

std::array<int, 6> ParseSampling(const std::string& text) {
  std::array<int, 6> f{};
  char x[3] = {}, comma[2] = {}, extra = 0;
  const int n = std::sscanf(text.c_str(), "%d%c%d%c%d%c%d%c%d%c%d%c", &f[0], &x[0], &f[1], &comma[0], &f[2], &x[1],
                            &f[3], &comma[1], &f[4], &x[2], &f[5], &extra);
  bool ok = n == 11;
  for (char c : x) ok = ok && (c == 'x' || c == 'X');
  for (char c : comma) ok = ok && c == ',';
  if (!ok) throw UsageError("--sampling takes H1xV1,H2xV2,H3xV3 (such as 2x2,1x1,1x1), not '" + text + "'");
  return f;
}

void WriteJpeg(const cImage& image, const std::string& path, const JpegOptions& options) {
  cJpeg jpeg;
  jpeg.Quality(options.quality);
  const auto& f = options.sampling;
  jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
  jpeg.Comment(FromUtf8(options.comment));
  jpeg.Threads(options.threads);
  if (jpeg.SampleHDC(image.hdc(), image.Width(), image.Height()) != 0) Raise(err::kOutOfMemory);
  switch (jpeg.SaveFile(FromUtf8(path))) {
    case 0: return;
    case 1: Raise(err::kBadFileName);
    default: Raise(err::kFileExists);  // the encoder never replaces a file
  }
}

}  // namespace qor::tool
