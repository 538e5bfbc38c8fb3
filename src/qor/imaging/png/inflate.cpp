// Raw deflate decoder (RFC 1951): whole buffer in and out, or through a bounded window.
//
// Why it is fast: a 64-bit bit buffer refilled eight bytes at a time while input lasts, so a
// length/distance pair (at most 49 bits) needs one refill; decode tables with replicated
// entries, so most symbols cost one probe and none more than two; an output buffer allocated
// once with slack so matches copy eight bytes at a time.
//
// One decoder for both uses: a decode stops only at a symbol boundary once the output reaches
// the caller's stop, keeping where it stands (block, tables, bits, a stored block's rest) in
// InflateState. The whole-buffer decode never stops (its stop lies past the bound); a window
// stops when full, slides, and goes on, so both give the same bytes and the same verdict. The
// stop is one more compare per symbol in the careful loop only: the fast loop runs while the
// lesser of the bound and the stop is a whole match away.
//
// What it trusts: nothing in the input. Tables are checked before use (huffman_decode_table),
// every distance is checked against the bytes already written, every write against the bound.
// Past the end of the input the bit buffer is fed zero bits; a Huffman symbol may decode from
// them, but any other read (block header, extra bits, stored header) that reaches them fails.
//
// What it refuses: block type 3, incomplete or over-subscribed codes (except the two incomplete
// distance codes RFC 1951 allows), symbols 286/287, distances before the start of the output.
#include "qor/imaging/png/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "qor/imaging/png/deflate_constants.h"
#include "qor/imaging/png/huffman_decode_table.h"

namespace qor::png {

namespace {

constexpr int kLitLenMainBits = 11;
constexpr int kDistanceMainBits = 8;
constexpr int kCodeLengthMainBits = 7;
// Matches write up to 29 bytes past their end; the output keeps that much slack.
constexpr size_t kOutputSlack = 32;

inline uint64_t LoadLittleEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> input)
      : begin_(input.data()), next_(input.data()), end_(input.data() + input.size()) {}

  // Brings the buffer to at least 56 bits, with zero bits past the end of the input.
  void Refill() {
    if (end_ - next_ >= 8) {
      buffer_ |= LoadLittleEndian64(next_) << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      if (next_ < end_) {
        buffer_ |= static_cast<uint64_t>(*next_++) << count_;
      } else {
        padding_ += 8;
      }
      count_ += 8;
    }
  }
  // Eight bytes of input left: refills need no end test and never feed zero bits.
  bool HasFastInput() const { return end_ - next_ >= 16; }
  void RefillFast() {
    buffer_ |= LoadLittleEndian64(next_) << count_;
    next_ += (63 - count_) >> 3;
    count_ |= 56;
  }
  uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << n) - 1)); }
  uint64_t Bits() const { return buffer_; }
  void Drop(unsigned n) {
    buffer_ >>= n;
    count_ -= n;
  }
  uint32_t Take(unsigned n) {
    const uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  // True once a read has used zero bits from past the end of the input.
  bool Overrun() const { return padding_ > count_; }

  // Byte position of the first whole byte not yet consumed (the partial byte is skipped).
  size_t AlignedBytePosition() const {
    const uint64_t consumed = static_cast<uint64_t>(next_ - begin_) * 8 + padding_ - count_;
    return static_cast<size_t>((consumed + 7) / 8);
  }
  size_t Size() const { return static_cast<size_t>(end_ - begin_); }
  const uint8_t* Data() const { return begin_; }
  // Restarts reading at a byte position with an empty buffer.
  void Seek(size_t position) {
    next_ = begin_ + position;
    buffer_ = 0;
    count_ = 0;
    padding_ = 0;
  }

 private:
  const uint8_t* begin_;
  const uint8_t* next_;
  const uint8_t* end_;
  uint64_t buffer_ = 0;
  unsigned count_ = 0;
  uint64_t padding_ = 0;  // zero bits fed after the end of the input
};

// kSuspended: the output reached the caller's stop at a symbol boundary; decoding may go on.
enum class BlockEnd { kEndOfBlock, kOutputFull, kSuspended, kBadData };

}  // namespace

struct FixedCodeTables {
  DecodeTable litlen;
  DecodeTable distance;
};

namespace {

std::unique_ptr<FixedCodeTables> BuildFixedTables() {
  // RFC 1951 §3.2.6.
  std::array<uint8_t, kMaxLitLenSymbols> lit{};
  std::fill(lit.begin(), lit.begin() + 144, 8);
  std::fill(lit.begin() + 144, lit.begin() + 256, 9);
  std::fill(lit.begin() + 256, lit.begin() + 280, 7);
  std::fill(lit.begin() + 280, lit.end(), 8);
  std::array<uint8_t, kMaxDistanceSymbols> dist{};
  dist.fill(5);
  auto t = std::make_unique<FixedCodeTables>();
  const bool ok = BuildInflateTable(lit, Alphabet::kLitLen, kLitLenMainBits, Completeness::kStrict, t->litlen) &&
                  BuildInflateTable(dist, Alphabet::kDistance, kDistanceMainBits, Completeness::kStrict, t->distance);
  return ok ? std::move(t) : nullptr;
}

// Consumes the code of a main-table entry already looked up, through its subtable if it has
// one, and gives the entry the code leads to. `bits` receives the bit buffer as it stood
// before that entry was consumed (a length or distance takes its extra bits from there).
template <int kMainBits>
inline uint32_t Resolve(const uint32_t* table, uint32_t e, BitReader& in, uint64_t& bits) {
  if (EntryKindOf(e) == EntryKind::kSubtable) [[unlikely]] {
    in.Drop(kMainBits);
    e = table[EntryValue(e) + in.Peek(SubtableBits(e))];
  }
  bits = in.Bits();
  in.Drop(EntryBits(e));
  return e;
}

// Looks an entry up and consumes it.
template <int kMainBits>
inline uint32_t Lookup(const uint32_t* table, BitReader& in, uint64_t& bits) {
  return Resolve<kMainBits>(table, table[in.Peek(kMainBits)], in, bits);
}

// Copies `length` bytes from `distance` back; the ranges may overlap (a run repeats).
inline void CopyMatch(uint8_t* out, size_t distance, size_t length) {
  const uint8_t* src = out - distance;
  if (distance >= 16) {
    // Writes up to 29 bytes past the end: covered by the output's slack. Most matches in
    // image data are short, so the first 32 bytes go without a loop or a test.
    std::memcpy(out, src, 16);
    std::memcpy(out + 16, src + 16, 16);
    for (size_t i = 32; i < length; i += 16) std::memcpy(out + i, src + i, 16);
  } else if (distance >= 8) {
    std::memcpy(out, src, 8);
    std::memcpy(out + 8, src + 8, 8);
    for (size_t i = 16; i < length; i += 8) std::memcpy(out + i, src + i, 8);
  } else if (distance == 1) {
    uint64_t run;
    std::memset(&run, src[0], 8);
    std::memcpy(out, &run, 8);
    std::memcpy(out + 8, &run, 8);
    if (length > 16) std::memset(out + 16, src[0], length - 16);
  } else {
    // Short periods: the first 8 bytes one by one (each reads a byte already written), then
    // 8 bytes at a time from a whole number of periods back, at least 8 bytes behind.
    for (size_t i = 0; i < 8; ++i) out[i] = src[i];
    const size_t period = distance * ((8 + distance - 1) / distance);
    for (size_t i = 8; i < length; i += 8) std::memcpy(out + i, out + i - period, 8);
  }
}

struct OutputCursor {
  uint8_t* data;
  size_t position;
  size_t stop;      // decoding suspends before the next symbol once position reaches this
  size_t capacity;  // the bound + 1: the last index a literal may write is capacity - 1
};

// While the input has 16 bytes left and the output room for the longest match, no refill can
// run dry and no write can pass the bound, so only distances are checked. After a refill the
// buffer holds at least 56 bits: up to three main-table literals (11 bits each), or two and a
// longer literal (15) or a length with its extra bits (20), or a distance with its extra bits
// (29) after a refill of its own. The next main-table entry is looked up before the refill that precedes its use: the
// refill only adds bits above those it was indexed by, so the load overlaps the refill.
// `end`: the lesser of the bound and the caller's stop, so the loop tests one output limit.
// Ends with kOutputFull when the fast conditions no longer hold (the careful loop goes on).
inline BlockEnd FastSymbols(BitReader& in, const uint32_t* litlen, const uint32_t* distance, uint8_t* data, size_t& pos,
                            size_t end) {
  constexpr size_t kMaxMatch = 258;
  if (!in.HasFastInput()) return BlockEnd::kOutputFull;
  in.RefillFast();
  uint32_t next = litlen[in.Peek(kLitLenMainBits)];
  uint64_t bits;
  while (in.HasFastInput() && pos + kMaxMatch < end) {
    in.RefillFast();
    // Literals straight from the main table (codes of at most kLitLenMainBits bits, never
    // subtable links), up to three a refill, each tested by its sign alone.
    uint32_t e = next;
    if (IsLiteralEntry(e)) {
      in.Drop(EntryBits(e));
      data[pos++] = static_cast<uint8_t>(EntryValue(e));
      e = litlen[in.Peek(kLitLenMainBits)];
      if (IsLiteralEntry(e)) {
        in.Drop(EntryBits(e));
        data[pos++] = static_cast<uint8_t>(EntryValue(e));
        e = litlen[in.Peek(kLitLenMainBits)];
        if (IsLiteralEntry(e)) {
          in.Drop(EntryBits(e));
          data[pos++] = static_cast<uint8_t>(EntryValue(e));
          next = litlen[in.Peek(kLitLenMainBits)];  // 23 bits are left at least
          continue;
        }
      }
    }
    e = Resolve<kLitLenMainBits>(litlen, e, in, bits);
    if (IsLiteralEntry(e)) {
      // A literal of a longer code, through a subtable.
      data[pos++] = static_cast<uint8_t>(EntryValue(e));
      next = litlen[in.Peek(kLitLenMainBits)];  // 19 bits are left at least
      continue;
    }
    if (EntryKindOf(e) != EntryKind::kLength) {
      return EntryKindOf(e) == EntryKind::kEndOfBlock ? BlockEnd::kEndOfBlock : BlockEnd::kBadData;
    }
    const size_t length = EntryValueWithExtra(e, bits);
    // The distance's main-table entry is looked up before the refill, as `next` is.
    const uint32_t d_main = distance[in.Peek(kDistanceMainBits)];  // 14 bits are left at least
    in.RefillFast();
    const uint32_t d = Resolve<kDistanceMainBits>(distance, d_main, in, bits);
    if (EntryKindOf(d) != EntryKind::kLength) return BlockEnd::kBadData;
    const size_t dist = EntryValueWithExtra(d, bits);
    if (dist > pos) return BlockEnd::kBadData;
    CopyMatch(data + pos, dist, length);
    pos += length;
    next = litlen[in.Peek(kLitLenMainBits)];  // 28 bits are left at least
  }
  return BlockEnd::kOutputFull;
}

// Near the end of the input, of the output or of the caller's stop: a refill before every
// symbol, every write checked against the bound, extra bits checked against the end of the
// input. A symbol that starts before the stop is decoded whole (it may write 258 bytes past it).
inline BlockEnd CarefulSymbols(BitReader& in, const uint32_t* litlen, const uint32_t* distance, uint8_t* data,
                               size_t& pos, size_t stop, size_t capacity) {
  uint64_t bits;
  for (;;) {
    if (pos >= stop) return BlockEnd::kSuspended;
    in.Refill();
    const uint32_t e = Lookup<kLitLenMainBits>(litlen, in, bits);
    switch (EntryKindOf(e)) {
      case EntryKind::kLiteral:
        if (pos >= capacity) return BlockEnd::kBadData;
        data[pos++] = static_cast<uint8_t>(EntryValue(e));
        continue;
      case EntryKind::kEndOfBlock:
        return BlockEnd::kEndOfBlock;
      case EntryKind::kLength:
        break;
      default:
        return BlockEnd::kBadData;
    }
    const size_t length = EntryValueWithExtra(e, bits);
    if (EntryExtra(e) != 0 && in.Overrun()) return BlockEnd::kBadData;
    const uint32_t d = Lookup<kDistanceMainBits>(distance, in, bits);
    if (EntryKindOf(d) != EntryKind::kLength) return BlockEnd::kBadData;
    const size_t dist = EntryValueWithExtra(d, bits);
    if (EntryExtra(d) != 0 && in.Overrun()) return BlockEnd::kBadData;
    // The output is full: cut at the bound and stop decoding altogether.
    if (pos >= capacity) {
      pos = capacity - 1;
      return BlockEnd::kOutputFull;
    }
    if (dist > pos) return BlockEnd::kBadData;
    if (length > capacity - pos) {
      CopyMatch(data + pos, dist, capacity - pos);
      pos = capacity - 1;
      return BlockEnd::kOutputFull;
    }
    CopyMatch(data + pos, dist, length);
    pos += length;
  }
}

// The position lives in a register for the whole block and is written back once.
inline BlockEnd DecodeSymbols(BitReader& in, const uint32_t* litlen, const uint32_t* distance, OutputCursor& out) {
  size_t pos = out.position;
  BlockEnd end = FastSymbols(in, litlen, distance, out.data, pos, std::min(out.stop, out.capacity));
  if (end == BlockEnd::kOutputFull) end = CarefulSymbols(in, litlen, distance, out.data, pos, out.stop, out.capacity);
  out.position = pos;
  return end;
}

// The reader is copied into a local for the loop: output bytes may alias anything, and a
// reader in memory would be reloaded after every write.
BlockEnd DecodeHuffmanBlock(BitReader& reader, const DecodeTable& litlen_table, const DecodeTable& distance_table,
                            OutputCursor& out) {
  BitReader in = reader;
  const BlockEnd end = DecodeSymbols(in, litlen_table.entries.data(), distance_table.entries.data(), out);
  reader = in;
  return end;
}

// Reads the code lengths of a dynamic block (RFC 1951 §3.2.7) and builds its two tables.
enum class HeaderResult { kOk, kTreeError, kBadData };

HeaderResult ReadDynamicTables(BitReader& in, DecodeTable& litlen, DecodeTable& distance, DecodeTable& codes) {
  in.Refill();
  const unsigned hlit = in.Take(5) + 257;
  const unsigned hdist = in.Take(5) + 1;
  const unsigned hclen = in.Take(4) + 4;
  if (in.Overrun()) return HeaderResult::kBadData;

  std::array<uint8_t, 19> code_lengths{};
  for (unsigned i = 0; i < hclen; ++i) {
    if (i % 16 == 0) in.Refill();
    code_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(in.Take(3));
  }
  if (in.Overrun()) return HeaderResult::kBadData;
  if (!BuildInflateTable(code_lengths, Alphabet::kCodeLength, kCodeLengthMainBits, Completeness::kStrict, codes)) {
    return HeaderResult::kTreeError;
  }

  std::array<uint8_t, kMaxLitLenSymbols + kMaxDistanceSymbols> lengths{};
  const unsigned total = hlit + hdist;
  unsigned n = 0;
  while (n < total) {
    in.Refill();
    uint64_t bits;
    const uint32_t e = Lookup<kCodeLengthMainBits>(codes.entries.data(), in, bits);
    if (EntryKindOf(e) != EntryKind::kLiteral) return HeaderResult::kBadData;
    const uint32_t symbol = EntryValue(e);
    if (symbol < 16) {
      lengths[n++] = static_cast<uint8_t>(symbol);
      continue;
    }
    unsigned repeat;
    uint8_t value = 0;
    if (symbol == 16) {
      if (n == 0) return HeaderResult::kTreeError;  // nothing to repeat
      value = lengths[n - 1];
      repeat = 3 + in.Take(2);
    } else if (symbol == 17) {
      repeat = 3 + in.Take(3);
    } else {
      repeat = 11 + in.Take(7);
    }
    if (in.Overrun()) return HeaderResult::kBadData;
    if (n + repeat > total) return HeaderResult::kTreeError;
    std::fill_n(lengths.begin() + n, repeat, value);
    n += repeat;
  }
  const std::span<const uint8_t> all(lengths.data(), total);
  if (!BuildInflateTable(all.first(hlit), Alphabet::kLitLen, kLitLenMainBits, Completeness::kStrict, litlen) ||
      !BuildInflateTable(all.subspan(hlit), Alphabet::kDistance, kDistanceMainBits, Completeness::kAllowDistance,
                         distance)) {
    return HeaderResult::kTreeError;
  }
  return HeaderResult::kOk;
}

}  // namespace

// Where a decode stands between two calls: the block being decoded, its tables, the bits.
enum class Phase { kBlockHeader, kHuffman, kStored, kEnd };

struct InflateState {
  explicit InflateState(std::span<const uint8_t> input) : in(input) {}
  BitReader in;
  Phase phase = Phase::kBlockHeader;
  bool final_block = false;
  const DecodeTable* litlen_table = nullptr;
  const DecodeTable* distance_table = nullptr;
  DecodeTable litlen, distance, codes;  // a dynamic block's
  const uint8_t* stored = nullptr;      // a stored block's bytes not yet copied
  size_t stored_left = 0;
  InflateResult result;
};

namespace {

void EndWith(InflateState& s, InflateOutcome outcome) {
  s.result.outcome = outcome;
  s.phase = Phase::kEnd;
}

// Reads a block header (and a dynamic block's tables): the next phase, or the end.
void ReadBlockHeader(InflateState& s, std::unique_ptr<FixedCodeTables>& fixed, const OutputCursor& out) {
  BitReader& in = s.in;
  in.Refill();
  s.final_block = in.Take(1) != 0;
  const uint32_t type = in.Take(2);
  if (in.Overrun()) return EndWith(s, InflateOutcome::kBadData);

  if (type == 0) {
    // Stored block: LEN, NLEN, then LEN bytes, from the next whole byte.
    const size_t at = in.AlignedBytePosition();
    if (at + 5 > in.Size()) {
      s.result.status = InflateStatus::kInvalidBlock;
      return EndWith(s, InflateOutcome::kFinished);
    }
    const uint8_t* p = in.Data() + at;
    const unsigned len = unsigned{p[0]} | (unsigned{p[1]} << 8);
    const unsigned nlen = unsigned{p[2]} | (unsigned{p[3]} << 8);
    if (len != (nlen ^ 0xFFFFu)) s.result.status = InflateStatus::kStoredLengthMismatch;
    if (at + 4 + len > in.Size() || len > out.capacity - out.position) {
      s.result.status = InflateStatus::kInvalidBlock;
      return EndWith(s, InflateOutcome::kFinished);
    }
    s.stored = p + 4;
    s.stored_left = len;
    in.Seek(at + 4 + len);
    s.phase = Phase::kStored;
    return;
  }
  if (type == 3) {
    s.result.status = InflateStatus::kInvalidBlock;
    return EndWith(s, InflateOutcome::kFinished);
  }
  if (type == 1) {
    if (!fixed) fixed = BuildFixedTables();
    s.litlen_table = &fixed->litlen;
    s.distance_table = &fixed->distance;
  } else {
    switch (ReadDynamicTables(in, s.litlen, s.distance, s.codes)) {
      case HeaderResult::kOk:
        break;
      case HeaderResult::kTreeError:
        return EndWith(s, InflateOutcome::kTreeError);
      case HeaderResult::kBadData:
        return EndWith(s, InflateOutcome::kBadData);
    }
    s.litlen_table = &s.litlen;
    s.distance_table = &s.distance;
  }
  s.phase = Phase::kHuffman;
}

void EndBlock(InflateState& s) { s.phase = s.final_block ? Phase::kEnd : Phase::kBlockHeader; }

// Decodes blocks into `out` until the stream ends (true; `s.result` says how) or the output
// reaches its stop (false; the next call goes on from there).
bool Run(InflateState& s, std::unique_ptr<FixedCodeTables>& fixed, OutputCursor& out) {
  for (;;) {
    switch (s.phase) {
      case Phase::kEnd:
        return true;
      case Phase::kBlockHeader:
        ReadBlockHeader(s, fixed, out);
        break;
      case Phase::kStored: {
        if (out.position >= out.stop) return false;
        const size_t n = std::min(s.stored_left, out.stop - out.position);
        std::memcpy(out.data + out.position, s.stored, n);
        out.position += n;
        s.stored += n;
        s.stored_left -= n;
        if (s.stored_left == 0) EndBlock(s);
        break;
      }
      case Phase::kHuffman:
        switch (DecodeHuffmanBlock(s.in, *s.litlen_table, *s.distance_table, out)) {
          case BlockEnd::kEndOfBlock:
            EndBlock(s);
            break;
          case BlockEnd::kOutputFull:
            s.phase = Phase::kEnd;
            break;
          case BlockEnd::kSuspended:
            return false;
          case BlockEnd::kBadData:
            EndWith(s, InflateOutcome::kBadData);
            break;
        }
        break;
    }
  }
}

// The farthest a back-reference reaches: distance symbol 31 with all its extra bits.
constexpr size_t kMaxHistory = 49153 + (1u << 14) - 1;
// A symbol started before the stop writes at most a match past it, plus the copy's slack.
constexpr size_t kWindowSlack = 258 + kOutputSlack;

}  // namespace

Inflater::Inflater() = default;
Inflater::~Inflater() = default;
Inflater::Inflater(Inflater&&) noexcept = default;
Inflater& Inflater::operator=(Inflater&&) noexcept = default;

InflateResult Inflater::Inflate(std::span<const uint8_t> input, uint64_t limit, Bytes& output, size_t room) {
  const size_t capacity = static_cast<size_t>(limit) + 1;
  Bytes out;
  out.resize(std::max(capacity + kOutputSlack, room));
  OutputCursor cursor{out.data(), 0, SIZE_MAX, capacity};
  InflateState state(input);
  Run(state, fixed_, cursor);
  if (state.result.outcome != InflateOutcome::kFinished) return state.result;
  out.resize(cursor.position);
  output = std::move(out);
  return state.result;
}

WindowInflater::WindowInflater(Inflater& inflater, std::span<const uint8_t> input, uint64_t limit, size_t keep,
                               size_t chunk)
    : inflater_(inflater),
      state_(std::make_unique<InflateState>(input)),
      chunk_(std::max<size_t>(chunk, 1)),
      capacity_(limit + 1) {
  // A stream that fits the window whole is never suspended: its stop lies past the bound.
  stop_ = static_cast<size_t>(std::min<uint64_t>(kMaxHistory + keep + chunk_, capacity_ + 1));
  window_.resize(stop_ + kWindowSlack);
}

WindowInflater::~WindowInflater() = default;

// Moves what must stay (the history and the unconsumed bytes) to the front of the window.
void WindowInflater::Slide() {
  const size_t history_from = position_ > kMaxHistory ? position_ - kMaxHistory : 0;
  const size_t from = std::min(consumed_, history_from);
  if (from != 0) {
    std::memmove(window_.data(), window_.data() + from, position_ - from);
    base_ += from;
    consumed_ -= from;
    position_ -= from;
  }
  // A caller that leaves more than it said it would gets a wider window, never a stall.
  if (position_ + chunk_ > stop_ && stop_ <= capacity_ - base_) {
    stop_ = position_ + chunk_;
    window_.resize(stop_ + kWindowSlack);
  }
}

bool WindowInflater::Next() {
  if (ended_) return false;
  Slide();
  OutputCursor cursor{window_.data(), position_, stop_, static_cast<size_t>(capacity_ - base_)};
  ended_ = Run(*state_, inflater_.fixed_, cursor);
  position_ = cursor.position;
  return true;
}

InflateResult WindowInflater::Result() const { return state_->result; }

}  // namespace qor::png
