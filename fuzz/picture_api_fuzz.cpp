// Fuzzes the public picture calls from memory: LoadImageBytes on any bytes (every kind of
// picture file, told by content), at its own depth or at 24 bits as the last byte says, then
// EncodeJpeg of what loaded. Failures must be ErrorInfo, never a prompt, and every input must
// leave no handle behind.
#include <cstddef>
#include <cstdint>
#include <span>

#include "no_prompt.h"
#include "picture_limits.h"
#include "qor/imaging/io/Pictures.h"
#include "qor/imaging/loaders/png_loader.h"
#include "qor/platform/gdi/Gdi.h"
#include "qor/platform/imagefiles/ico_reader.h"
#include "replay.h"

extern "C" size_t QorFuzzMemoryBudget(const uint8_t* data, size_t size) {
  // The decoded image, a copy for the encoder's drawing of a palette image, the coefficients.
  return qor::fuzz::PictureBudget(std::span(data, size), 16, 3);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qor::fuzz::ForbidPrompts();
  static const bool ready = (qor::platform::SetIconPngDecoder(&qor::png::DecodePngIcon), true);
  (void)ready;
  qor::fuzz::SetPictureLimits();
  if (size == 0) return 0;
  const int16_t bits = (data[size - 1] & 1) ? 24 : 0;
  const std::span<const uint8_t> input(data, size - 1);

  const size_t handles = qor::gdi::LiveHandleCount();
  try {
    const auto image = qor::LoadImageBytes(input, {.background = 0x00808080, .bitCount = bits});
    if (!image || image->hdc() == 0) __builtin_trap();  // a load either gives an image or raises
    if (int64_t{image->Width()} * image->Height() <= (int64_t{1} << 20)) {
      (void)qor::EncodeJpeg(*image, {.quality = 50, .sampling = {2, 2, 1, 1, 1, 1}, .threads = 1});
    }
  } catch (const qor::ErrorInfo&) {
  }
  if (qor::gdi::LiveHandleCount() != handles) __builtin_trap();
  return 0;
}
