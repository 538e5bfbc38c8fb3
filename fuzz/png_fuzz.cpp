// Fuzzes the PNG decoder from memory (chunks, inflate, unfiltering, Adam7, conversion, the
// streamed decode) and the raw inflate on its own, whole against windowed. The last input
// byte picks the target and the inflate bound; bitmaps are limited to 16 MiB so the fuzzer
// finds faults rather than exhausting memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "no_prompt.h"
#include "picture_limits.h"
#include "qor/imaging/png/png_decoder.h"
#include "replay.h"

// Two decoders, each with the inflated image (up to eight bytes a pixel) and its rows (four),
// the input copied for the raw inflate, and the text stores' bound.
extern "C" size_t QorFuzzMemoryBudget(const uint8_t* data, size_t size) {
  return size == 0 ? 0 : qor::fuzz::PictureBudget({data, size - 1}, 24, 3) + (size_t{1} << 20);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qor::fuzz::ForbidPrompts();
  if (size == 0) return 0;
  const uint8_t mode = data[size - 1];
  const std::span<const uint8_t> input(data, size - 1);
  if (mode & 1) {
    // Raw inflate with a bound of up to 256 KiB, from the mode byte, whole and through a
    // window of 64 to 8192 new bytes a step (past 64 KiB it slides): both must give the same
    // result and bytes.
    qor::png::PngDecoder decoder;
    qor::png::Bytes buffer(input.begin(), input.end());
    int64_t expected = int64_t{mode >> 1} << 11;
    const qor::png::InflateResult whole = decoder.InflateStream(buffer, expected);
    qor::png::Inflater inflater;
    qor::png::WindowInflater window(inflater, input, static_cast<uint64_t>(expected), 0, size_t{64} << (mode >> 1 & 7));
    qor::png::Bytes streamed;
    while (window.Next()) {
      streamed.insert(streamed.end(), window.Unconsumed().begin(), window.Unconsumed().end());
      window.Consume(window.Unconsumed().size());
    }
    const qor::png::InflateResult r = window.Result();
    if (r.outcome != whole.outcome || r.status != whole.status) __builtin_trap();
    if (r.outcome == qor::png::InflateOutcome::kFinished && streamed != buffer) __builtin_trap();
    return 0;
  }
  // Decoded both ways, as the format keeps it and streamed to 24-bit bottom-up rows through a
  // window taking 64 to 8192 new bytes a step (from the mode byte): the same error, and for a
  // good file the same pixels.
  qor::png::PngDecoder whole, streamed;
  whole.SetMaxBitmapBytes(int64_t{16} << 20);
  streamed.SetMaxBitmapBytes(int64_t{16} << 20);
  streamed.SetBottomUp24(true);
  streamed.SetWindowChunk(size_t{64} << (mode >> 1 & 7));
  const qor::png::Bgr background{mode, 0x80, 0x40};
  qor::png::BitmapRows a, b;
  const qor::png::DecodeError error = qor::png::DecodePng(whole, input, background, a);
  if (qor::png::DecodePng(streamed, input, background, b) != error) __builtin_trap();
  if (error == qor::png::DecodeError::kNone) {
    if (a.width != b.width || a.height != b.height) __builtin_trap();
    for (int64_t y = 0; y < a.height; ++y) {
      for (int64_t x = 0; x < a.width; ++x) {
        if (a.Pixel(x, y) != b.Pixel(x, y)) __builtin_trap();
      }
    }
  }
  return 0;
}
