// The output buffer of a save and the bit writers of the entropy coder. Bits go in most
// significant first; every complete 0xFF byte is followed by a stuffed 0x00 (T.81 F.1.2.3), and
// the last partial byte of a scan is filled with 1-bits. The buffer has a fixed capacity, sized
// from the coder's estimate: writing past it raises error 9 instead of growing.
//
// The writers gather bits in a 64-bit word and store it whole: eight bytes at once unless one
// of them is 0xFF. The block coder copies a writer's state (BitCursor) into registers for a
// run of blocks and puts it back after, so its hot path touches no memory but the output.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/memory/UninitialisedVector.h"

namespace qor::jpeg {

class OutputBuffer {
 public:
  /// Positions 0 .. last_position are usable.
  explicit OutputBuffer(size_t last_position) : data_(last_position + 1) {}

  size_t Position() const { return position_; }
  size_t Free() const { return data_.size() - position_; }
  /// Room for the next `count` bytes, which the caller then writes.
  uint8_t* Extend(size_t count) {
    if (count > Free()) Raise(err::kSubscriptOutOfRange);
    position_ += count;
    return data_.data() + position_ - count;
  }
  void Put(uint8_t byte) {
    if (position_ >= data_.size()) Raise(err::kSubscriptOutOfRange);
    data_[position_++] = byte;
  }
  /// The next byte to write and the end of the room: the bit writer stores whole words
  /// through them and moves the position with Advance.
  uint8_t* Next() { return data_.data() + position_; }
  uint8_t* End() { return data_.data() + data_.size(); }
  void Advance(const uint8_t* next) { position_ = static_cast<size_t>(next - data_.data()); }
  void Put16(uint32_t value) {
    Put(static_cast<uint8_t>(value >> 8));
    Put(static_cast<uint8_t>(value));
  }
  /// The bytes written; the buffer is left empty.
  std::vector<uint8_t> Take() {
    data_.resize(position_);
    position_ = 0;
    return std::move(data_);
  }

 private:
  std::vector<uint8_t> data_;
  size_t position_ = 0;
};

/// The state of a bit writer while a run of blocks is coded: `acc` holds the pending bits at
/// its low end (the bits above them are stale), `free` counts the bits still to come before
/// the word is full (1 to 64), and [next, end) is the room for whole words.
struct BitCursor {
  uint64_t acc = 0;
  int32_t free = 64;
  uint8_t* next = nullptr;
  uint8_t* end = nullptr;
};

/// True when one of the eight bytes of `word` is 0xFF.
inline bool HasFFByte(uint64_t word) {
  const uint64_t inverted = ~word;
  return ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
}

/// Stores `word` most significant byte first at `p`.
inline void StoreBigEndian64(uint8_t* p, uint64_t word) {
  const uint64_t bytes = __builtin_bswap64(word);
  std::memcpy(p, &bytes, 8);
}

/// The bits of one strip of a scan, coded on its own thread: no stuffing and no padding yet,
/// since the strip's place in the file fixes its bit alignment. BitWriter::AppendStripsAndFlush adds them.
class StripBits {
 public:
  static constexpr bool kStuffs = false;

  StripBits() = default;
  StripBits(StripBits&&) = default;  // the cursor points into the bytes, which move with it
  StripBits& operator=(StripBits&&) = default;
  StripBits(const StripBits&) = delete;
  StripBits& operator=(const StripBits&) = delete;

  /// Writes the low `length` bits of `value` (0 to 31 bits), most significant first.
  void Write(uint32_t value, int length);
  /// Stores the whole bytes written so far, leaving 0 to 7 bits in the tail.
  void Finish();
  /// Whole bytes written so far, and the bits of the last partial byte (valid after Finish).
  const uint8_t* Bytes() const { return bytes_.data(); }
  size_t ByteCount() const { return static_cast<size_t>(cursor_.next - bytes_.data()); }
  uint32_t TailBits() const { return static_cast<uint32_t>(cursor_.acc & ((1u << TailLength()) - 1u)); }
  int TailLength() const { return 64 - cursor_.free; }

  BitCursor& Cursor() { return cursor_; }
  /// Stores `word` when the room is short: grows the buffer first.
  BitCursor StoreWordSlow(BitCursor cursor, uint64_t word);

 private:
  // At least 16 bytes of room after the cursor.
  BitCursor Room(BitCursor cursor);

  UninitialisedVector<uint8_t> bytes_;  // grows without zero-filling; bytes before cursor_.next are written
  BitCursor cursor_;
};

class BitWriter {
 public:
  static constexpr bool kStuffs = true;

  explicit BitWriter(OutputBuffer& out) : out_(out) {}

  /// Empty byte: the next bit is the most significant one, stored at the buffer's position.
  void Reset() { cursor_ = {0, 64, out_.Next(), out_.End()}; }
  /// Writes the low `length` bits of `value` (0 to 31 bits), most significant first.
  void Write(uint32_t value, int length);
  /// Continues the stream with the bits of `strips` in order, as if they had been written
  /// here, then flushes it: each strip is shifted into place and stuffed on its own, on up to
  /// `threads` threads (bit_writer.cpp).
  void AppendStripsAndFlush(std::vector<StripBits>& strips, int32_t threads);
  /// Stores every complete byte, then completes a partial one with 1-bits.
  void Flush();

  BitCursor& Cursor() { return cursor_; }
  /// Stores `word` when fewer than 16 bytes of room are left: byte by byte, each checked.
  BitCursor StoreWordSlow(BitCursor cursor, uint64_t word);

 private:
  // Stores the whole bytes of the pending bits, stuffed, through the buffer's checked path;
  // 0 to 7 bits stay.
  void DrainBytes();

  OutputBuffer& out_;
  BitCursor cursor_;
};

/// Stores a full word of bits for `writer` (a BitWriter or a StripBits): eight bytes at once
/// while there is room for the worst case (16 bytes, every byte stuffed) and, for a stuffing
/// writer, none of them is 0xFF.
template <class Writer>
__attribute__((always_inline)) inline void StoreWord(BitCursor& c, uint64_t word, Writer& writer) {
  if (c.end - c.next < 16) [[unlikely]] {
    c = writer.StoreWordSlow(c, word);
    return;
  }
  if (Writer::kStuffs && HasFFByte(word)) [[unlikely]] {
    for (int shift = 56; shift >= 0; shift -= 8) {
      const auto byte = static_cast<uint8_t>(word >> shift);
      *c.next++ = byte;
      if (byte == 0xFF) *c.next++ = 0x00;
    }
    return;
  }
  StoreBigEndian64(c.next, word);
  c.next += 8;
}

/// Appends the `length` bits of `code` (1 to 32 bits; nothing above them set).
template <class Writer>
__attribute__((always_inline)) inline void PutBits(BitCursor& c, uint64_t code, int32_t length, Writer& writer) {
  if (length < c.free) {
    c.acc = (c.acc << length) | code;
    c.free -= length;
    return;
  }
  const int32_t rest = length - c.free;  // bits of `code` for the next word
  StoreWord(c, (c.acc << c.free) | (code >> rest), writer);
  c.acc = code;
  c.free = 64 - rest;
}

}  // namespace qor::jpeg
