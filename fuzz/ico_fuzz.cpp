// Fuzzes the icon reader: the directory, the choice among its images, packed bitmaps with
// their masks, PNG images through the library's PNG decoder, and the scaling to the size
// asked for, which the last input byte picks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "no_prompt.h"
#include "picture_limits.h"
#include "qor/imaging/loaders/png_loader.h"
#include "qor/platform/imagefiles/ico_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qor::fuzz::ForbidPrompts();
  qor::platform::SetIconPngDecoder(&qor::png::DecodePngIcon);
  qor::fuzz::SetPictureLimits();
  if (size == 0) return 0;
  const int side = data[size - 1] & 0x7F;
  const std::span<const uint8_t> input(data, size - 1);
  if (qor::raster::IconPtr icon = qor::platform::ReadIcon(input, side, side)) {
    if (icon->bgra.size() != static_cast<size_t>(icon->width) * icon->height * 4) __builtin_trap();
    volatile unsigned sum = 0;
    for (uint8_t v : icon->bgra) sum = sum + v;
  }
  return 0;
}
