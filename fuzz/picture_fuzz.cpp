// Fuzzes the picture loaders from memory (BMP with RLE, GIF, JPEG, icons) and the blits a
// loaded picture goes through in the bitmap class (copy, greyscale, halftone reduction,
// quarter turn). The last input byte picks an icon size; bitmaps are limited to 16 MiB so the
// fuzzer finds faults rather than exhausting memory. Every input must leave no handle behind.
#include <cstddef>
#include <cstdint>
#include <span>

#include "no_prompt.h"
#include "qor/imaging/dib/cImage.h"
#include "qor/imaging/loaders/png_loader.h"
#include "qor/platform/gdi/Gdi.h"
#include "qor/platform/imagefiles/ico_reader.h"
#include "qor/platform/pictures/PictureLoader.h"

namespace {

void LoadAndBlit(std::span<const uint8_t> input) {
  qor::platform::PicturePtr picture = qor::platform::PictureFromBytes(input);
  if (!picture || picture->Type() != qor::platform::Picture::kBitmap) return;
  if (int64_t{picture->PixelWidth()} * picture->PixelHeight() > (int64_t{1} << 20)) return;
  qor::cImage image;
  int16_t bits = 0;
  if (!image.CopyStdPicture(picture.get(), bits)) return;
  (void)image.Greyscale();
  (void)image.Resample(image.Width() / 2 + 1, image.Height() / 3 + 1);
  (void)image.Rotate(90);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qor::fuzz::ForbidPrompts();
  // PNG images inside icons go to the library's decoder, as StartLibrary arranges it.
  static const bool ready = (qor::platform::SetIconPngDecoder(&qor::png::DecodePngIcon), true);
  (void)ready;
  qor::raster::SetMaxBitmapBytes(size_t{16} << 20);
  if (size == 0) return 0;
  const int icon_size = data[size - 1] & 0x7F;
  const std::span<const uint8_t> input(data, size - 1);

  const size_t handles = qor::gdi::LiveHandleCount();
  (void)qor::platform::ReadIcon(input, icon_size, icon_size);
  LoadAndBlit(input);
  if (qor::gdi::LiveHandleCount() != handles) __builtin_trap();
  return 0;
}
