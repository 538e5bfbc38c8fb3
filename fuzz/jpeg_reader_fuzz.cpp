// Fuzzes the JPEG reader over libjpeg-turbo: headers, baseline and progressive scans, grey,
// colour and CMYK (Adobe-inverted or not), truncated data; and each file again decoded to fit
// a tiny box, at the reduced scale its size allows (a progressive file then stops after its
// DC scans when its transforms read nothing else).
#include <cstddef>
#include <cstdint>
#include <span>

#include "no_prompt.h"
#include "picture_limits.h"
#include "qor/platform/imagefiles/jpeg_reader.h"
#include "replay.h"

// The 24-bit bitmap and, for a progressive file, the coefficients of three full-size
// components (two bytes a sample), with the decoder's row buffers.
extern "C" size_t QorFuzzMemoryBudget(const uint8_t* data, size_t size) {
  return qor::fuzz::PictureBudget({data, size}, 12, 2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qor::fuzz::ForbidPrompts();
  qor::fuzz::SetPictureLimits();
  const std::span<const uint8_t> file(data, size);
  for (const qor::platform::JpegFit fit : {qor::platform::JpegFit{}, qor::platform::JpegFit{1, 1}}) {
    if (qor::raster::BitmapPtr b = qor::platform::ReadJpeg(file, fit)) {
      volatile unsigned sum = qor::fuzz::TouchPixels(*b);
      (void)sum;
    }
  }
  return 0;
}
