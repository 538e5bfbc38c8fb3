// Joining the strips of a scan. A strip coded on its own starts at bit 0 of its first byte;
// in the file it starts wherever the strips before it end. Only the last 0 to 7 bits before
// a strip (its lead) decide how its bytes are shifted, and they follow from the strips' bit
// lengths alone, so once every strip is coded the leads are found in one short pass and each
// strip's stuffed size is counted on its own thread; then each is shifted and stuffed on its
// own thread straight into its place in the file.
#include <cstring>

#include "qor/imaging/jpeg/bit_writer.h"
#include "qor/imaging/jpeg/strips.h"

namespace qor::jpeg {

namespace {

// The stream's last bits before a strip that do not fill a byte: `length` (0 to 7) bits.
struct Lead {
  uint32_t bits = 0;
  int length = 0;
};

// The lead of the strip after `strip`, which itself follows `lead`: the last bits of the
// strip's tail and the byte before it (the lead itself when the strip has no whole byte).
Lead LeadAfter(const Lead& lead, const StripBits& strip) {
  const int tail = strip.TailLength();
  const auto length = static_cast<int>((uint64_t(lead.length) + uint64_t(strip.ByteCount()) * 8 + tail) % 8);
  const uint64_t before = strip.ByteCount() > 0 ? strip.Bytes()[strip.ByteCount() - 1] : lead.bits;
  const uint64_t end = (before << tail) | strip.TailBits();
  return {static_cast<uint32_t>(end & ((1u << length) - 1u)), length};
}

// Writes to `out` the bytes of the stream that end inside `strip` (placed after `lead`), each
// 0xFF followed by a stuffed 0x00; with `last`, the final partial byte too, filled with
// 1-bits. Returns the count written, at most 2 * (ByteCount + 8). Output byte i is input
// bytes i - 1 and i shifted right by the lead's length (the lead standing before byte 0).
// With kWrite false nothing is written (`out` may be null): only the count is returned, so
// the strips' places in the file are known before any is stuffed, straight into it.
template <bool kWrite>
size_t StuffStrip(const Lead& lead, const StripBits& strip, bool last, uint8_t* out) {
  uint8_t* o = out;
  size_t counted = 0;
  auto put = [&](uint64_t value) {  // by reference: o or counted, as kWrite says
    const auto byte = static_cast<uint8_t>(value);
    if constexpr (kWrite) {
      *o++ = byte;
      if (byte == 0xFF) *o++ = 0x00;
    } else {
      counted += byte == 0xFF ? 2 : 1;
    }
  };
  const int shift = lead.length;
  const uint8_t* in = strip.Bytes();
  const size_t count = strip.ByteCount();
  uint64_t previous = lead.bits;  // only its low `shift` bits are still to go out
  size_t i = 0;
  // Eight bytes at a time while none of them is 0xFF.
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, in + i, 8);
    word = __builtin_bswap64(word);
    const uint64_t shifted = shift == 0 ? word : (word >> shift) | (previous << (64 - shift));
    if (HasFFByte(shifted)) {
      for (int b = 7; b >= 0; --b) put(shifted >> (8 * b));
    } else if constexpr (kWrite) {
      const uint64_t bytes = __builtin_bswap64(shifted);
      std::memcpy(o, &bytes, 8);
      o += 8;
    } else {
      counted += 8;
    }
    previous = in[i + 7];
  }
  for (; i < count; ++i) {
    put(((previous << 8) | in[i]) >> shift);
    previous = in[i];
  }
  // The low `shift` bits of the last byte (or of the lead), then the tail.
  const int tail = strip.TailLength();
  uint64_t rest = ((previous & ((1u << shift) - 1u)) << tail) | strip.TailBits();
  int bits = shift + tail;
  for (; bits >= 8; bits -= 8) put(rest >> (bits - 8));
  if (last && bits > 0) put((rest << (8 - bits)) | ((1u << (8 - bits)) - 1u));
  return kWrite ? static_cast<size_t>(o - out) : counted;
}

uint32_t LowBits(uint64_t value, int length) { return static_cast<uint32_t>(value & ((uint64_t{1} << length) - 1u)); }

}  // namespace

void StripBits::Write(uint32_t value, int length) {
  if (length > 0) PutBits(cursor_, LowBits(value, length), length, *this);
}

BitCursor StripBits::Room(BitCursor c) {
  const auto used = static_cast<size_t>(c.next - bytes_.data());
  if (bytes_.size() - used < 16) {
    bytes_.resize(std::max<size_t>(4096, 2 * bytes_.size()));
    c.next = bytes_.data() + used;
    c.end = bytes_.data() + bytes_.size();
  }
  return c;
}

BitCursor StripBits::StoreWordSlow(BitCursor c, uint64_t word) {
  c = Room(c);
  StoreBigEndian64(c.next, word);
  c.next += 8;
  return c;
}

void StripBits::Finish() {
  cursor_ = Room(cursor_);  // at most 7 bytes go out
  for (int pending = 64 - cursor_.free; pending >= 8; pending -= 8) {
    *cursor_.next++ = static_cast<uint8_t>(cursor_.acc >> (pending - 8));
    cursor_.free += 8;
  }
}

void BitWriter::Write(uint32_t value, int length) {
  if (length > 0) PutBits(cursor_, LowBits(value, length), length, *this);
}

BitCursor BitWriter::StoreWordSlow(BitCursor c, uint64_t word) {
  out_.Advance(c.next);
  for (int shift = 56; shift >= 0; shift -= 8) {
    const auto byte = static_cast<uint8_t>(word >> shift);
    out_.Put(byte);
    if (byte == 0xFF) out_.Put(0x00);
  }
  c.next = out_.Next();
  c.end = out_.End();
  return c;
}

void BitWriter::DrainBytes() {
  out_.Advance(cursor_.next);
  for (int pending = 64 - cursor_.free; pending >= 8; pending -= 8) {
    const auto byte = static_cast<uint8_t>(cursor_.acc >> (pending - 8));
    out_.Put(byte);
    if (byte == 0xFF) out_.Put(0x00);
    cursor_.free += 8;
  }
  cursor_.next = out_.Next();
}

void BitWriter::Flush() {
  DrainBytes();
  const int pending = 64 - cursor_.free;
  if (pending > 0) {
    Write(0xFFu, 8 - pending);
    DrainBytes();
  }
}

void BitWriter::AppendStripsAndFlush(std::vector<StripBits>& strips, int32_t threads) {
  if (strips.empty()) return Flush();
  DrainBytes();  // fewer than 8 bits stay: the first strip's lead
  for (StripBits& strip : strips) strip.Finish();
  const auto n = static_cast<int32_t>(strips.size());
  std::vector<Lead> leads(strips.size());
  Lead lead{LowBits(cursor_.acc, 64 - cursor_.free), 64 - cursor_.free};
  for (size_t k = 0; k < strips.size(); ++k) {
    leads[k] = lead;
    lead = LeadAfter(lead, strips[k]);
  }
  std::vector<size_t> sizes(strips.size());
  RunTasks(n, threads, [&](int32_t k) { sizes[k] = StuffStrip<false>(leads[k], strips[k], k == n - 1, nullptr); });
  std::vector<uint8_t*> places(strips.size());
  for (size_t k = 0; k < strips.size(); ++k) places[k] = out_.Extend(sizes[k]);
  RunTasks(n, threads, [&](int32_t k) { StuffStrip<true>(leads[k], strips[k], k == n - 1, places[k]); });
  Reset();
}

}  // namespace qor::jpeg
