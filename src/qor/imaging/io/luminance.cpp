/*
 * Copies the source into a new 24-bit image and greys that copy in place, leaving the source
 * unchanged.
 */
#include "qor/imaging/io/Pictures.h"

namespace qor {

std::shared_ptr<cImage> LuminanceImage(const cImage& image) {
  auto out = std::make_shared<cImage>();
  if (!out->CopyHDC(image.hdc(), image.Width(), image.Height(), 24)) Raise(err::kOutOfMemory);
  const int32_t stride = out->BytesPerScanLine();
  uint8_t* row = out->DIBitsPtr();
  // Rows advance by the scan line size because DIB rows are padded to four bytes: three pixels use
  // 9 bytes but occupy 12.
  for (int32_t y = 0; y < out->Height(); ++y, row += stride) {
    uint8_t* p = row;
    // Pure red gives (299 * 255 + 500) / 1000 = 76, and white exactly 255, so the result fits a
    // byte.
    for (int32_t x = 0; x < out->Width(); ++x, p += 3) {
      // Exact in integers: the weights are thousandths.
      const auto luma = static_cast<uint8_t>((114 * p[0] + 587 * p[1] + 299 * p[2] + 500) / 1000);
      p[0] = p[1] = p[2] = luma;
    }
  }
  return out;
}

}  // namespace qor
