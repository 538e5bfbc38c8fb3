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
struct InflateState;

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
  friend class WindowInflater;
  std::unique_ptr<FixedCodeTables> fixed_;
};

/// Decodes a deflate stream a window at a time, with the same rules, results and bound as
/// `Inflater::Inflate` (the same decoder, suspended whenever its window is full). The caller
/// takes the bytes of each step (`Unconsumed`), consumes what it can (`Consume`), and the
/// rest stays for the next step. The window holds the 64 KiB of history back-references may
/// reach, `keep` bytes a caller may leave unconsumed, and room for at least `chunk` new bytes.
class WindowInflater {
 public:
  WindowInflater(Inflater& inflater, std::span<const uint8_t> input, uint64_t limit, size_t keep,
                 size_t chunk = size_t{256} << 10);
  ~WindowInflater();
  WindowInflater(const WindowInflater&) = delete;
  WindowInflater& operator=(const WindowInflater&) = delete;

  /// Decodes the next part of the stream. False once the stream has ended (the step before
  /// delivered its last bytes); `Result` then tells how.
  bool Next();
  /// The bytes decoded and not yet consumed: valid until the next `Next`.
  std::span<const uint8_t> Unconsumed() const { return {window_.data() + consumed_, position_ - consumed_}; }
  /// Marks the first `n` unconsumed bytes as consumed (`n` at most `Unconsumed().size()`).
  void Consume(size_t n) { consumed_ += n; }
  /// How the stream ended: as `Inflate` would report it. On kTreeError and kBadData the
  /// bytes delivered must be discarded.
  InflateResult Result() const;

 private:
  void Slide();

  Inflater& inflater_;
  std::unique_ptr<InflateState> state_;
  Bytes window_;
  size_t consumed_ = 0;
  size_t position_ = 0;
  size_t chunk_;
  uint64_t capacity_;  // the bound + 1, in stream bytes
  size_t stop_ = 0;    // decoding suspends at the first symbol boundary at or past this
  uint64_t base_ = 0;  // stream bytes before the window's first byte
  bool ended_ = false;
};

}  // namespace qor::png
