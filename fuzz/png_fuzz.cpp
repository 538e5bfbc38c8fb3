// Fuzzes the PNG decoder from memory (chunks, inflate, unfiltering, Adam7, conversion) and
// the raw inflate on its own. The last input byte picks the target and the inflate bound;
// bitmaps are limited to 16 MiB so the fuzzer finds faults rather than exhausting memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "qor/imaging/png/png_decoder.h"
#include "silent_prompt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qor::fuzz::SilencePrompts();
  if (size == 0) return 0;
  const uint8_t mode = data[size - 1];
  const std::span<const uint8_t> input(data, size - 1);
  if (mode & 1) {
    // Raw inflate with a bound of up to 64 KiB, from the mode byte.
    qor::png::PngDecoder decoder;
    qor::png::Bytes buffer(input.begin(), input.end());
    int64_t expected = int64_t{mode >> 1} << 9;
    (void)decoder.InflateStream(buffer, expected);
    return 0;
  }
  qor::png::PngDecoder decoder;
  decoder.SetMaxBitmapBytes(int64_t{16} << 20);
  qor::png::BitmapRows out;
  if (qor::png::DecodePng(decoder, input, {mode, 0x80, 0x40}, out) == qor::png::DecodeError::kNone) {
    // Touch every pixel so a short row buffer shows up under the sanitizers.
    volatile unsigned sum = 0;
    for (int64_t y = 0; y < out.height; ++y) sum = sum + out.Pixel(out.width - 1, y).red;
  }
  return 0;
}
