// The PNG container: signature, then chunks of length, type, data and CRC (ISO/IEC 15948 §5).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "qor/core/value/Text.h"
#include "qor/imaging/png/png_state.h"

namespace qor::png {

enum class ChunkReadResult {
  kOk,
  kNotPng,       // the first eight bytes are not the signature
  kTruncated,    // a chunk's data reaches the end of the file (or past it)
  kNoImageData,  // IEND reached with no IDAT data
  kBadChunk,     // a negative length, or an IHDR shorter than its 13 bytes
};

/// Inflates a zTXt chunk's text; nothing when it cannot be inflated.
using TextInflater = std::function<std::optional<Bytes>(std::span<const uint8_t> deflate_data, uint64_t bound)>;

/// Reads the chunks of a whole file into `state` until IEND. CRCs are not checked, chunk
/// order is not checked, unknown chunks (critical or not) are skipped.
[[nodiscard]] ChunkReadResult ReadChunks(std::span<const uint8_t> file, PngDecoderState& state,
                                         const TextInflater& inflate_text);

/// The same, reading the chunks of `file` and joining the IDAT data in place at its front:
/// `state.image_data` then takes the buffer over (cut to the joined data), so the compressed
/// image is never held twice. On failure `file` is left in an unspecified state.
[[nodiscard]] ChunkReadResult ReadChunksInPlace(Bytes& file, PngDecoderState& state, const TextInflater& inflate_text);

/// "dd.mm.yyyy hh:mm:ss" from the seven bytes of a tIME chunk.
Text TimeText(std::span<const uint8_t> time);

}  // namespace qor::png
