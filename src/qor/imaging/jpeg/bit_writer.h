// The output buffer of a save and the bit writer of the entropy coder. Bits go in most
// significant first; every complete 0xFF byte is followed by a stuffed 0x00 (T.81 F.1.2.3), and
// the last partial byte of a scan is filled with 1-bits. The buffer has a fixed capacity, sized
// from the coder's estimate: writing past it raises error 9 instead of growing.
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
  /// Four bytes, most significant first, when they fit; false (nothing written) otherwise.
  bool Put32(uint32_t value) {
    if (data_.size() - position_ < 4) return false;
    uint8_t* p = data_.data() + position_;
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
    position_ += 4;
    return true;
  }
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

/// The bits of one strip of a scan, coded on its own thread: no stuffing and no padding yet,
/// since the strip's place in the file fixes its bit alignment. BitWriter::AppendStrips adds them.
class StripBits {
 public:
  /// Writes the low `length` bits of `value` (0 to 31 bits), most significant first.
  void Write(uint32_t value, int length) {
    accumulator_ = (accumulator_ << length) | (value & ((1u << length) - 1u));
    count_ += length;
    if (count_ >= 32) {
      count_ -= 32;
      PutWord(static_cast<uint32_t>(accumulator_ >> count_));
      accumulator_ &= (uint64_t{1} << count_) - 1;
    }
  }
  /// Whole bytes written so far, and the bits of the last partial byte (0 to 31 bits).
  const uint8_t* Bytes() const { return bytes_.data(); }
  size_t ByteCount() const { return size_; }
  uint32_t TailBits() const { return static_cast<uint32_t>(accumulator_); }
  int TailLength() const { return count_; }

 private:
  void PutWord(uint32_t word) {
    if (bytes_.size() - size_ < 4) bytes_.resize(std::max<size_t>(4096, 2 * bytes_.size()));
    const uint8_t b[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
    std::memcpy(bytes_.data() + size_, b, 4);
    size_ += 4;
  }

  UninitialisedVector<uint8_t> bytes_;  // grows without zero-filling; the first size_ are written
  size_t size_ = 0;
  uint64_t accumulator_ = 0;
  int count_ = 0;
};

class BitWriter {
 public:
  explicit BitWriter(OutputBuffer& out) : out_(out) {}

  /// Empty byte: the next bit is the most significant one.
  void Reset() {
    accumulator_ = 0;
    count_ = 0;
  }
  /// Writes the low `length` bits of `value` (0 to 31 bits), most significant first.
  void Write(uint32_t value, int length) {
    accumulator_ = (accumulator_ << length) | (value & ((1u << length) - 1u));
    count_ += length;
    if (count_ >= 32) Drain();
  }
  /// Continues the stream with the bits of `strips` in order, as if they had been written
  /// here, then flushes it: each strip is shifted into place and stuffed on its own, on up to
  /// `threads` threads (bit_writer.cpp).
  void AppendStripsAndFlush(const std::vector<StripBits>& strips, int32_t threads);
  /// Stores every complete byte, then completes a partial one with 1-bits.
  void Flush() {
    Drain();
    if (count_ > 0) Write(0xFFu, 8 - count_);
    Drain();
  }

 private:
  void Drain() {
    // Whole words go out at once while none of their bytes is 0xFF (which needs stuffing).
    while (count_ >= 32) {
      const auto word = static_cast<uint32_t>(accumulator_ >> (count_ - 32));
      const uint32_t inverted = ~word;
      if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) != 0 || !out_.Put32(word)) break;
      count_ -= 32;
    }
    while (count_ >= 8) {
      count_ -= 8;
      auto byte = static_cast<uint8_t>(accumulator_ >> count_);
      out_.Put(byte);
      if (byte == 0xFF) out_.Put(0x00);
    }
    accumulator_ &= (uint64_t{1} << count_) - 1;
  }

  OutputBuffer& out_;
  uint64_t accumulator_ = 0;
  int count_ = 0;
};

}  // namespace qor::jpeg
