/*
 * Turns the command line's JPEG options into encoder settings and encodes with them. Both the
 * early check and the real encoding build their settings through the same conversion, so what the
 * check accepted is what the encoder later receives. Bad options surface as UsageError, which the
 * program answers with the usage text and exit code 2 instead of a library error.
 */
#include "jpeg_output.h"

#include "Command.h"
#include "messages.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/value/Text.h"

namespace qor::tool {

std::array<int, 6> ParseSampling(const std::string& text) {
  const std::optional<std::array<int32_t, 6>> f = ParseSamplingText(text);
  // A zero third factor means there is no second component, the same form that SettingsOf builds
  // for grey.
  if (!f || (*f)[2] == 0) {  // the tool writes grey with --grey
    throw UsageError(Fmt(Tr("--sampling takes H1xV1,H2xV2,H3xV3 with factors 1 to 4 (such as 2x2,1x1,1x1), not '%s'"),
                         text.c_str()));
  }
  return {(*f)[0], (*f)[1], (*f)[2], (*f)[3], (*f)[4], (*f)[5]};
}

void CheckJpegOptions(const JpegOptions& options) {
  if (options.quality < 1 || options.quality > 100) {
    throw UsageError(Fmt(Tr("--quality takes 1 to 100, not %d"), options.quality));
  }
  bool in_code_page = true;
  (void)ToCodePage(FromUtf8(options.comment), &in_code_page);
  if (!in_code_page) throw UsageError(Tr("--comment holds characters that Windows-1252 cannot store"));
  // The encoder's own refusals, found by encoding one pixel with the settings.
  const uint8_t pixel[3] = {};
  try {
    (void)EncodeJpeg(PixelRows{pixel, 1, 1, 3}, SettingsOf(options));
  } catch (const ErrorInfo& e) {
    throw UsageError(Fmt(Tr("the JPEG settings are refused: %s"), ToUtf8(e.Description()).c_str()));
  }
}

JpegSettings SettingsOf(const JpegOptions& options) {
  JpegSettings settings;
  settings.quality = options.quality;
  const auto& f = options.sampling;
  // Grey wins over any sampling given: one component at 1x1, with the zeros marking the other two
  // as absent.
  settings.sampling = options.grey ? std::array<int32_t, 6>{1, 1, 0, 0, 0, 0}
                                   : std::array<int32_t, 6>{f[0], f[1], f[2], f[3], f[4], f[5]};
  settings.comment = FromUtf8(options.comment);
  settings.threads = options.threads;
  return settings;
}

std::vector<uint8_t> EncodeImage(const cImage& image, const JpegOptions& options) {
  return EncodeJpeg(image, SettingsOf(options));
}

}  // namespace qor::tool
