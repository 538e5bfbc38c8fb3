// Fuzzes the GIF reader: the screen, extensions before the first frame (the graphic control
// block's transparency), local and global colour tables, interlaced and clipped frames. The
// last input byte picks the background for transparent pixels.
#include <cstddef>
#include <cstdint>
#include <span>

#include "no_prompt.h"
#include "picture_limits.h"
#include "qor/platform/imagefiles/gif_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qor::fuzz::ForbidPrompts();
  qor::fuzz::SetPictureLimits();
  if (size == 0) return 0;
  const uint32_t background = uint32_t{data[size - 1]} * 0x010203u;
  const std::span<const uint8_t> input(data, size - 1);
  if (qor::raster::BitmapPtr b = qor::platform::ReadGif(input, background)) {
    volatile unsigned sum = qor::fuzz::TouchPixels(*b);
    (void)sum;
  }
  return 0;
}
