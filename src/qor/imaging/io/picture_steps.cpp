#include "qor/imaging/io/picture_steps.h"

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/gdi/Gdi.h"
#include "qor/platform/raster/HandleTable.h"

namespace qor {

std::shared_ptr<cImage> LuminanceImage(const cImage& image) {
  auto out = std::make_shared<cImage>();
  if (!out->CopyHDC(image.hdc(), image.Width(), image.Height(), 24)) Raise(err::kOutOfMemory);
  const int32_t stride = out->BytesPerScanLine();
  uint8_t* row = out->DIBitsPtr();
  for (int32_t y = 0; y < out->Height(); ++y, row += stride) {
    uint8_t* p = row;
    for (int32_t x = 0; x < out->Width(); ++x, p += 3) {
      // Exact in integers: the weights are thousandths.
      const auto luma = static_cast<uint8_t>((114 * p[0] + 587 * p[1] + 299 * p[2] + 500) / 1000);
      p[0] = p[1] = p[2] = luma;
    }
  }
  return out;
}

platform::Bmp24File Bmp24FileOf(const cImage& image) {
  raster::HandleTable* table = raster::HandleTable::Current();
  const raster::Bitmap* bitmap = table ? table->BitmapOf(gdi::GetCurrentObject(image.hdc(), gdi::kObjBitmap)) : nullptr;
  if (!bitmap) Raise(err::kInvalidPicture);
  platform::Bmp24File file = platform::Bmp24Pieces(*bitmap);
  if (!file.ok) Raise(err::kInvalidPicture);
  return file;
}

}  // namespace qor
