// Raw deflate decoding (RFC 1951) into a buffer whose size is bounded in advance.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "qor/imaging/png/png_buffer.h"

namespace qor::png {

/// The status word of a finished decode. Callers may ignore it: the output is usable.
enum class InflateStatus : int32_t {
  kOk = 0,
  kInvalidBlock = -1,          // block type 3, or a stored block running past the input or output
  kStoredLengthMismatch = -2,  // a stored block's LEN and NLEN disagree (copied all the same)
};

enum class InflateOutcome {
  kFinished,   // `output` holds the bytes decoded (possibly cut at the bound)
  kTreeError,  // a Huffman code could not be built; `output` was not touched
  kBadData,    // a corrupt or truncated Huffman block; `output` was not touched
};

struct InflateResult {
  InflateOutcome outcome = InflateOutcome::kFinished;
  InflateStatus status = InflateStatus::kOk;
};

struct FixedCodeTables;

/// Decodes deflate streams. Holds the fixed-code tables once built, so a second
/// fixed-code stream on the same object reuses them; everything else is per call.
class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(Inflater&&) noexcept;
  Inflater& operator=(Inflater&&) noexcept;

  /// Decodes `input` into `output` with room for `limit` bytes of back-references; a literal
  /// may take one byte more (index `limit`). A back-reference that would pass the room cuts
  /// the output at exactly `limit` bytes and ends decoding; a literal past it is bad data.
  /// Bytes after the final block (a zlib trailer) are never read.
  /// `room`: the capacity `output` gets at least, for stages that grow the data in place.
  InflateResult Inflate(std::span<const uint8_t> input, uint64_t limit, Bytes& output, size_t room = 0);

  bool HasFixedTables() const { return fixed_ != nullptr; }

 private:
  std::unique_ptr<FixedCodeTables> fixed_;
};

}  // namespace qor::png
