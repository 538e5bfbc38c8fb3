// Sampling from 24-bit pixel rows the caller holds in memory, read where they lie (the same
// path a 24-bit bitmap's device context takes, without a device context).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "qor/imaging/jpeg/cJpeg.h"
#include "qor/imaging/jpeg/jpeg_tables.h"
#include "qor/imaging/jpeg/sampling.h"
#include "qor/imaging/jpeg/settings.h"

namespace qor::jpeg {

/// `top` is the top row; each next row is `stride` bytes further (negative for bottom-up
/// memory). Pixels are blue, green, red, or red, green, blue with `rgb`.
struct PixelRowsIn {
  const uint8_t* top = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  ptrdiff_t stride = 0;
  bool rgb = false;
};

/// SampleHDC for rows in memory: 0 on success, 1 for no rows, a size that is not positive or
/// a stride shorter than a row. Sizes beyond the 32-bit range raise error 6.
int32_t SamplePixelRows(cJpeg& encoder, const PixelRowsIn& rows);

/// SamplePixelRows, then the file as EncodeToMemory gives it, into `file` when it is not null.
/// On several threads an image coded in one scan is coded as it is sampled, and the encoder
/// keeps no sampled image after (a SaveFile then raises 9).
int32_t EncodePixelRows(cJpeg& encoder, const PixelRowsIn& rows, std::vector<uint8_t>* file);

/// SampleHDC of `width` x `height` pixels from (0, 0), then the file, as EncodePixelRows does.
int32_t EncodeHdc(cJpeg& encoder, uint32_t hdc, int32_t width, int32_t height, std::vector<uint8_t>& file);

/// The file of a width x height picture whose rows `rows` reads (blue, green, red, or red,
/// green, blue with `rgb`), as EncodePixelRows makes it; each row is read once.
int32_t EncodePictureRows(cJpeg& encoder, int32_t width, int32_t height, bool rgb, const PictureRows& rows,
                          std::vector<uint8_t>& file);

/// The sampling behind them: `picture` when the pixels are readable (null: drawn from `hdc`
/// through the graphics services); `conversion` turns a pixel's three bytes into Y, Cb, Cr.
/// With `file`, the encoded file too.
int32_t Sample(EncoderState& s, const PictureRows* picture, const std::array<ConversionRow, 3>& conversion,
               uint32_t hdc, int32_t width, int32_t height, int32_t left, int32_t top,
               std::vector<uint8_t>* file = nullptr);

}  // namespace qor::jpeg
