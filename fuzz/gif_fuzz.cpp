// Fuzzes the GIF reader: the screen, extensions before the first frame (the graphic control
// block's transparency), local and global colour tables, interlaced and clipped frames, and
// frames their data cannot hold. The last input byte picks the background for transparent
// pixels. Memory running out is the library's error 7, the one failure the reader raises.
#include <cstddef>
#include <cstdint>
#include <span>

#include "no_prompt.h"
#include "picture_limits.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/imagefiles/gif_reader.h"

// One 8-bit screen, and a frame smaller than it decoded apart first: two bytes a pixel.
extern "C" size_t QorFuzzMemoryBudget(const uint8_t* data, size_t size) {
  return size == 0 ? 0 : qor::fuzz::PictureBudget({data, size - 1}, 2, 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qor::fuzz::ForbidPrompts();
  qor::fuzz::SetPictureLimits();
  if (size == 0) return 0;
  const uint32_t background = uint32_t{data[size - 1]} * 0x010203u;
  const std::span<const uint8_t> input(data, size - 1);
  try {
    if (qor::raster::BitmapPtr b = qor::platform::ReadGif(input, background)) {
      volatile unsigned sum = qor::fuzz::TouchPixels(*b);
      (void)sum;
    }
  } catch (const qor::ErrorInfo& e) {
    if (e.Number() != qor::err::kOutOfMemory) throw;
  }
  return 0;
}
