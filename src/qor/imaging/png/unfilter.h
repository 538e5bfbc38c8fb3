// Reversing the scanline filters (ISO/IEC 15948 §9.2) of a non-interlaced image.
#pragma once

#include <cstdint>
#include <span>

#include "qor/imaging/png/png_buffer.h"

namespace qor::png {

/// Reverses one row's filter in place. `previous` is the reconstructed row above (zeros for
/// the first row), as long as `row`. Filter types above 4 leave the row unchanged.
void UnfilterRow(std::span<uint8_t> row, uint8_t filter_type, std::span<const uint8_t> previous, int step);

/// The same, reconstructing `source` (as long as `row`; the filtered bytes) into `row`.
void UnfilterRowFrom(std::span<uint8_t> row, const uint8_t* source, uint8_t filter_type,
                     std::span<const uint8_t> previous, int step);

/// Replaces `buffer` (Height filtered rows of `row_bytes` bytes, filter byte first) by Height
/// packed rows of `row_bytes` − 1 bytes, in place. Bytes after the last row are dropped.
/// Returns false when the buffer holds fewer than Height × `row_bytes` bytes.
[[nodiscard]] bool UnfilterImage(Bytes& buffer, int64_t height, int64_t row_bytes, int step);

}  // namespace qor::png
