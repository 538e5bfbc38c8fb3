// Fuzzes the JPEG reader over libjpeg-turbo: headers, baseline and progressive scans, grey,
// colour and CMYK (Adobe-inverted or not), truncated data; and each file again decoded to fit
// tiny boxes, at the reduced scales their sizes allow (a progressive file then stops at the
// scan after which the coefficients its reduced transforms read are known well enough); and
// decoded in bands into a BMP file (in memory), whose bytes are then checked against the
// bitmap's; and each decode again with the library's own scan decoding, which must give the
// same picture (our progressive scan decoder against the library's).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "no_prompt.h"
#include "picture_limits.h"
#include "qor/platform/imagefiles/jpeg_reader.h"
#include "qor/platform/pictures/PictureLoader.h"
#include "replay.h"

// The 24-bit bitmap and, for a progressive file, the coefficients of three full-size
// components (two bytes a sample), with the decoder's row buffers; and the BMP file in memory.
extern "C" size_t QorFuzzMemoryBudget(const uint8_t* data, size_t size) {
  return qor::fuzz::PictureBudget({data, size}, 15, 2);
}

namespace {

// The banded BMP of the file in a memory file: when both are made, it is the bitmap's BMP.
void CheckBmpBands(std::span<const uint8_t> file, const qor::raster::BitmapPtr& whole) {
  static const int fd = memfd_create("bands.bmp", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0) return;
  const qor::platform::JpegToBmp result = qor::platform::DecodeJpegIntoBmp24(file, fd);
  if (result != qor::platform::JpegToBmp::kWritten || !whole) return;
  const std::vector<uint8_t> expected = qor::platform::EncodeBmp24(*whole);
  std::vector<uint8_t> written(expected.size() + 1);
  if (pread(fd, written.data(), written.size(), 0) != static_cast<ssize_t>(expected.size())) __builtin_trap();
  written.pop_back();
  if (written != expected) __builtin_trap();
}

// A decode whose scans the library decodes itself: the same picture, or the same refusal.
void CheckAgainstLibraryScans(std::span<const uint8_t> file, qor::platform::JpegFit fit,
                              const qor::raster::BitmapPtr& ours) {
  const qor::raster::BitmapPtr library = qor::platform::ReadJpeg(file, fit, qor::platform::JpegScans::kLibrary);
  if (!ours || !library) {
    if (ours || library) __builtin_trap();
    return;
  }
  if (ours->width != library->width || ours->height != library->height) __builtin_trap();
  for (int y = 0; y < ours->height; ++y) {
    if (!std::equal(ours->RowPtr(y), ours->RowPtr(y) + size_t(ours->width) * 3, library->RowPtr(y))) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qor::fuzz::ForbidPrompts();
  qor::fuzz::SetPictureLimits();
  const std::span<const uint8_t> file(data, size);
  // 1x1 gives 1/8 from 16 pixels a side; 2x2 gives 1/4 (or 1/8 from 32); 3x3 gives 1/2 at 16.
  for (const qor::platform::JpegFit fit : {qor::platform::JpegFit{}, qor::platform::JpegFit{1, 1},
                                           qor::platform::JpegFit{2, 2}, qor::platform::JpegFit{3, 3}}) {
    qor::raster::BitmapPtr b = qor::platform::ReadJpeg(file, fit);
    if (b) {
      volatile unsigned sum = qor::fuzz::TouchPixels(*b);
      (void)sum;
    }
    if (fit.width == 0) CheckBmpBands(file, b);
    CheckAgainstLibraryScans(file, fit, b);
  }
  return 0;
}
