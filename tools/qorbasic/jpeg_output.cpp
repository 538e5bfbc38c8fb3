#include "jpeg_output.h"

#include <cstdio>

#include "Command.h"
#include "messages.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/value/Text.h"
#include "qor/imaging/jpeg/cJpeg.h"

namespace qor::tool {

namespace {

// An encoder with the options applied; the encoder's own refusals come back as ErrorInfo.
void Apply(cJpeg& jpeg, const JpegOptions& options) {
  jpeg.Quality(options.quality);
  const auto& f = options.sampling;
  if (options.grey) {
    jpeg.SetSamplingFrequencies(1, 1, 0, 0, 0, 0);
  } else {
    jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
  }
  jpeg.Comment(FromUtf8(options.comment));
  jpeg.Threads(options.threads);
}

}  // namespace

std::array<int, 6> ParseSampling(const std::string& text) {
  std::array<int, 6> f{};
  char x[3] = {}, comma[2] = {}, extra = 0;
  const int n = std::sscanf(text.c_str(), "%d%c%d%c%d%c%d%c%d%c%d%c", &f[0], &x[0], &f[1], &comma[0], &f[2], &x[1],
                            &f[3], &comma[1], &f[4], &x[2], &f[5], &extra);
  bool ok = n == 11;
  for (char c : x) ok = ok && (c == 'x' || c == 'X');
  for (char c : comma) ok = ok && c == ',';
  for (int v : f) ok = ok && v >= 1 && v <= 4;
  if (!ok) {
    throw UsageError(Fmt(Tr("--sampling takes H1xV1,H2xV2,H3xV3 with factors 1 to 4 (such as 2x2,1x1,1x1), not '%s'"),
                         text.c_str()));
  }
  return f;
}

void CheckJpegOptions(const JpegOptions& options) {
  if (options.quality < 1 || options.quality > 100) {
    throw UsageError(Fmt(Tr("--quality takes 1 to 100, not %d"), options.quality));
  }
  bool in_code_page = true;
  (void)ToCodePage(FromUtf8(options.comment), &in_code_page);
  if (!in_code_page) throw UsageError(Tr("--comment holds characters that Windows-1252 cannot store"));
  cJpeg jpeg;
  try {
    Apply(jpeg, options);
  } catch (const ErrorInfo& e) {
    throw UsageError(Fmt(Tr("the JPEG settings are refused: %s"), ToUtf8(e.Description()).c_str()));
  }
}

std::vector<uint8_t> EncodeJpeg(gdi::HDC hdc, int32_t width, int32_t height, const JpegOptions& options) {
  cJpeg jpeg;
  Apply(jpeg, options);
  if (jpeg.SampleHDC(hdc, width, height) != 0) Raise(err::kOutOfMemory);
  return jpeg.EncodeToMemory();
}

}  // namespace qor::tool
