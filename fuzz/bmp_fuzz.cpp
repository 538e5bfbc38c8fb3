// Fuzzes the BMP reader: every header size, depth, compression (RLE runs, deltas and
// literals), bit-field and alpha mask; the same bytes are also read as an icon's packed
// bitmap, and from a buffer whose rows the bitmap may adopt (which must give the same
// bitmap), and the rows a band reader would take from the file (which must be the bitmap's
// rows). The last input byte picks the background for pixels with alpha.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "no_prompt.h"
#include "picture_limits.h"
#include "qor/platform/imagefiles/bmp_reader.h"
#include "replay.h"

// Each reading holds one bitmap of at most four bytes a pixel; two are held at once.
extern "C" size_t QorFuzzMemoryBudget(const uint8_t* data, size_t size) {
  return size == 0 ? 0 : qor::fuzz::PictureBudget({data, size - 1}, 12, 3);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qor::fuzz::ForbidPrompts();
  qor::fuzz::SetPictureLimits();
  if (size == 0) return 0;
  const uint32_t background = uint32_t{data[size - 1]} * 0x010101u;
  const std::span<const uint8_t> input(data, size - 1);
  volatile unsigned sum = 0;
  const qor::raster::BitmapPtr copied = qor::platform::ReadBmp(input, background);
  if (copied) sum = sum + qor::fuzz::TouchPixels(*copied);
  {
    qor::UninitialisedVector<uint8_t> buffer(input.begin(), input.end());
    const qor::raster::BitmapPtr adopted = qor::platform::ReadBmp(std::move(buffer), background);
    if (!adopted != !copied) __builtin_trap();
    if (adopted &&
        (adopted->width != copied->width || adopted->height != copied->height || adopted->bpp != copied->bpp ||
         adopted->top_down != copied->top_down || adopted->stride != copied->stride ||
         !std::equal(adopted->pixels.begin(), adopted->pixels.end(), copied->pixels.begin(), copied->pixels.end()))) {
      __builtin_trap();
    }
  }
  // Rows found for reading a band at a time lie inside the file and are the bitmap's, in order.
  if (const auto rows =
          qor::platform::FindBmp24Rows(input.subspan(0, std::min<size_t>(input.size(), 4096)), input.size())) {
    if (!copied || copied->bpp != 24 || copied->width != rows->width || copied->height != rows->height ||
        rows->offset + rows->stride * uint64_t(rows->height) > input.size())
      __builtin_trap();
    for (int64_t y = 0; y < rows->height; ++y) {
      const int64_t stored = rows->top_down ? y : rows->height - 1 - y;
      const uint8_t* in = input.data() + rows->offset + size_t(stored) * rows->stride;
      const uint8_t* out = copied->RowPtr(static_cast<int>(y));  // counted from the top
      if (!std::equal(in, in + 3 * rows->width, out)) __builtin_trap();
    }
  }
  if (input.size() > 14) {
    size_t colour_end = 0;
    qor::platform::DibRead how;
    how.icon = true;
    how.colour_end = &colour_end;
    if (qor::raster::BitmapPtr b = qor::platform::ReadPackedDib(input.subspan(14), how)) {
      sum = sum + qor::fuzz::TouchPixels(*b);
      if (colour_end > input.size() - 14) __builtin_trap();  // the mask must start inside the data
    }
  }
  return 0;
}
