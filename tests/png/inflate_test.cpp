// Inflate: zlib's own streams of every strategy, and hand-made streams for each block type,
// the output bound and every way a stream can be refused.
#include "qor/imaging/png/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <random>
#include <string>

#include "deflate_writer.h"

namespace qor::png {
namespace {

using test::BitWriter;
using test::CanonicalCodes;
using test::DynamicHeader;

std::vector<uint8_t> Payload(size_t n, int kind) {
  std::mt19937 rng(static_cast<unsigned>(n * 31 + kind));
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0:
        v[i] = static_cast<uint8_t>(rng());
        break;  // incompressible
      case 1:
        v[i] = static_cast<uint8_t>("the rain in spain "[i % 18]);
        break;  // long repeats
      case 2:
        v[i] = static_cast<uint8_t>((i / 3) % 7 + (rng() % 4 == 0));
        break;  // short matches
      default:
        v[i] = static_cast<uint8_t>(i % 251 < 200 ? 0 : rng());
        break;  // runs
    }
  }
  return v;
}

// Raw deflate from zlib with a given level and strategy.
std::vector<uint8_t> ZlibDeflate(const std::vector<uint8_t>& data, int level, int strategy) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy);
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's verdict on a raw stream: the bytes, or nothing when it refuses it.
std::optional<std::vector<uint8_t>> ZlibInflate(const std::vector<uint8_t>& stream, size_t limit) {
  z_stream z{};
  inflateInit2(&z, -15);
  std::vector<uint8_t> out(limit);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  if (r != Z_STREAM_END) return std::nullopt;
  return out;
}

std::vector<uint8_t> ToVector(const Bytes& b) { return {b.begin(), b.end()}; }

// The same stream through a window of `chunk` new bytes a step, the caller leaving up to
// `keep` bytes unconsumed each time (as a row consumer leaves a partial row).
InflateResult InflateThroughWindow(Inflater& inflater, const std::vector<uint8_t>& stream, uint64_t limit, size_t keep,
                                   size_t chunk, Bytes& out) {
  WindowInflater window(inflater, stream, limit, keep, chunk);
  Bytes all;
  std::mt19937 rng(static_cast<unsigned>(keep * 7 + chunk));
  while (window.Next()) {
    const std::span<const uint8_t> fresh = window.Unconsumed();
    const size_t left = std::min<size_t>(fresh.size(), rng() % (keep + 1));
    all.insert(all.end(), fresh.begin(), fresh.end() - static_cast<std::ptrdiff_t>(left));
    window.Consume(fresh.size() - left);
  }
  const std::span<const uint8_t> rest = window.Unconsumed();
  all.insert(all.end(), rest.begin(), rest.end());
  const InflateResult r = window.Result();
  if (r.outcome == InflateOutcome::kFinished) out = std::move(all);
  return r;
}

// Both ways of decoding give the same result and bytes; the one-shot result is returned.
InflateResult InflateAll(Inflater& inflater, const std::vector<uint8_t>& stream, uint64_t limit, Bytes& out) {
  Bytes before = out;
  const InflateResult r = inflater.Inflate(stream, limit, out);
  for (const auto& [keep, chunk] : {std::pair<size_t, size_t>{0, 1}, {5, 3}, {300, 1000}, {70000, 4096}}) {
    if (chunk < 100 && limit > 5000) continue;  // each step moves the 64 KiB of history
    Bytes windowed = before;
    const InflateResult w = InflateThroughWindow(inflater, stream, limit, keep, chunk, windowed);
    EXPECT_EQ(w.outcome, r.outcome) << "keep " << keep << " chunk " << chunk;
    EXPECT_EQ(w.status, r.status) << "keep " << keep << " chunk " << chunk;
    EXPECT_TRUE(windowed == out) << "keep " << keep << " chunk " << chunk;
  }
  return r;
}

TEST(InflateTest, DecodesZlibStreamsOfEveryStrategy) {
  struct Case {
    int level, strategy;
  };
  const Case cases[] = {{0, Z_DEFAULT_STRATEGY},
                        {1, Z_DEFAULT_STRATEGY},
                        {6, Z_DEFAULT_STRATEGY},
                        {9, Z_DEFAULT_STRATEGY},
                        {6, Z_FIXED},
                        {6, Z_HUFFMAN_ONLY},
                        {6, Z_RLE},
                        {6, Z_FILTERED}};
  for (const size_t size : {size_t{0}, size_t{1}, size_t{300}, size_t{70000}, size_t{400000}}) {
    for (int kind = 0; kind < 4; ++kind) {
      const std::vector<uint8_t> data = Payload(size, kind);
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << size << " kind " << kind << " level " << c.level << " strategy "
                                        << c.strategy);
        // A zlib stream's Adler-32 trailer follows the deflate data, as in PNG image data.
        auto stream = ZlibDeflate(data, c.level, c.strategy);
        stream.insert(stream.end(), 4, 0);
        Inflater inflater;
        Bytes out;
        const InflateResult r = InflateAll(inflater, stream, data.size(), out);
        ASSERT_EQ(r.outcome, InflateOutcome::kFinished);
        EXPECT_EQ(r.status, InflateStatus::kOk);
        EXPECT_EQ(ToVector(out), data);
      }
    }
  }
}

TEST(InflateTest, StoredBlockWithBadComplementIsCopiedAndFlagged) {
  BitWriter w;
  w.Bits(1, 1).Bits(0, 2).AlignToByte();
  std::vector<uint8_t> s = w.Finish();
  s.insert(s.end(), {3, 0, 0x00, 0x00, 'a', 'b', 'c', 0, 0, 0, 0});  // NLEN should be 0xFFFC
  Inflater inflater;
  Bytes out;
  const InflateResult r = InflateAll(inflater, s, 10, out);
  EXPECT_EQ(r.outcome, InflateOutcome::kFinished);
  EXPECT_EQ(r.status, InflateStatus::kStoredLengthMismatch);
  EXPECT_EQ(ToVector(out), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST(InflateTest, InvalidBlocksStopWithTheOutputSoFar) {
  // A stored block "ab", then block type 3.
  std::vector<uint8_t> s = {0x00, 2, 0, 0xFD, 0xFF, 'a', 'b'};
  BitWriter w;
  w.Bits(1, 1).Bits(3, 2);
  const auto tail = w.Finish();
  s.insert(s.end(), tail.begin(), tail.end());
  s.insert(s.end(), 8, 0);
  Inflater inflater;
  Bytes out;
  InflateResult r = InflateAll(inflater, s, 10, out);
  EXPECT_EQ(r.status, InflateStatus::kInvalidBlock);
  EXPECT_EQ(ToVector(out), (std::vector<uint8_t>{'a', 'b'}));

  // A stored block longer than the input left.
  const std::vector<uint8_t> longer = {0x01, 9, 0, 0xF6, 0xFF, 'x', 'y'};
  r = InflateAll(inflater, longer, 100, out);
  EXPECT_EQ(r.outcome, InflateOutcome::kFinished);
  EXPECT_EQ(r.status, InflateStatus::kInvalidBlock);
  EXPECT_TRUE(out.empty());
}

TEST(InflateTest, FixedTablesAreBuiltOnceAndKept) {
  const std::vector<uint8_t> data = Payload(5000, 2);
  const auto stream = ZlibDeflate(data, 6, Z_FIXED);
  Inflater inflater;
  EXPECT_FALSE(inflater.HasFixedTables());
  for (int i = 0; i < 2; ++i) {
    Bytes out;
    ASSERT_EQ(InflateAll(inflater, stream, data.size(), out).outcome, InflateOutcome::kFinished);
    EXPECT_EQ(ToVector(out), data);
    EXPECT_TRUE(inflater.HasFixedTables());
  }
}

// Fixed-code literal (RFC 1951 §3.2.6).
void FixedLiteral(BitWriter& w, int v) {
  if (v < 144) {
    w.Code(0x30 + v, 8);
  } else {
    w.Code(0x190 + v - 144, 9);
  }
}
void FixedEnd(BitWriter& w) { w.Code(0, 7); }
// Fixed-code length 3..10 (symbols 257..264) and distance 1..4 (symbols 0..3): no extra bits.
void FixedMatch(BitWriter& w, int length, int distance) {
  w.Code(length - 3 + 1, 7);
  w.Code(distance - 1, 5);
}

TEST(InflateTest, LongestMatchAtDistanceOneRepeatsTheByte) {
  BitWriter w;
  w.Bits(1, 1).Bits(1, 2);
  FixedLiteral(w, 'z');
  w.Code(0xC5, 8);  // symbol 285: length 258, no extra bits
  w.Code(0, 5);     // distance 1
  FixedEnd(w);
  Inflater inflater;
  Bytes out;
  ASSERT_EQ(InflateAll(inflater, w.Finish(), 1000, out).outcome, InflateOutcome::kFinished);
  EXPECT_EQ(ToVector(out), std::vector<uint8_t>(259, 'z'));
}

TEST(InflateTest, OutputBoundCutsMatchesAndRefusesLiterals) {
  // 1 literal + matches of 10: a bound of 25 holds 26 bytes for literals, matches cut at 25.
  BitWriter m;
  m.Bits(1, 1).Bits(1, 2);
  FixedLiteral(m, 'q');
  for (int i = 0; i < 5; ++i) FixedMatch(m, 10, 1);
  FixedEnd(m);
  Inflater inflater;
  Bytes out;
  InflateResult r = InflateAll(inflater, m.Finish(), 25, out);
  EXPECT_EQ(r.outcome, InflateOutcome::kFinished);
  EXPECT_EQ(ToVector(out), std::vector<uint8_t>(25, 'q'));

  // Literals may fill index `bound`, one more is refused.
  for (int count : {6, 7}) {
    BitWriter l;
    l.Bits(1, 1).Bits(1, 2);
    for (int i = 0; i < count; ++i) FixedLiteral(l, 'a' + i);
    FixedEnd(l);
    Bytes lit;
    r = InflateAll(inflater, l.Finish(), 5, lit);
    EXPECT_EQ(r.outcome, count == 6 ? InflateOutcome::kFinished : InflateOutcome::kBadData) << count;
    if (count == 6) {
      EXPECT_EQ(lit.size(), 6u);
    }
  }
}

TEST(InflateTest, TrailingBytesAreNeverRead) {
  const std::vector<uint8_t> data = Payload(1000, 1);
  auto stream = ZlibDeflate(data, 9, Z_DEFAULT_STRATEGY);
  stream.insert(stream.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x07});
  Inflater inflater;
  Bytes out;
  ASSERT_EQ(InflateAll(inflater, stream, data.size(), out).outcome, InflateOutcome::kFinished);
  EXPECT_EQ(ToVector(out), data);
}

TEST(InflateTest, TruncatedStreamsReadZerosOnlyForSymbols) {
  // The cut comes right after the literal: the missing bits read as zeros, which in the fixed
  // code is end-of-block (seven zero bits); a final block then ends cleanly.
  for (int final_block : {1, 0}) {
    BitWriter w;
    w.Bits(final_block, 1).Bits(1, 2);
    FixedLiteral(w, 'A');
    Inflater inflater;
    Bytes out;
    const InflateResult r = InflateAll(inflater, w.Finish(), 10, out);
    if (final_block) {
      ASSERT_EQ(r.outcome, InflateOutcome::kFinished);
      EXPECT_EQ(ToVector(out), std::vector<uint8_t>{'A'});
    } else {
      EXPECT_EQ(r.outcome, InflateOutcome::kBadData);  // the next block header is not there
    }
  }
  // Extra bits past the end fail: length symbol 265 (11..12) needs one extra bit, and the
  // stream ends right after its code (3 + 6 × 9 + 7 = 64 bits).
  BitWriter e;
  e.Bits(1, 1).Bits(1, 2);
  for (int i = 0; i < 6; ++i) FixedLiteral(e, 200);
  e.Code(9, 7);
  std::vector<uint8_t> s = e.Finish();
  Inflater inflater;
  Bytes out;
  EXPECT_EQ(InflateAll(inflater, s, 100, out).outcome, InflateOutcome::kBadData);
}

TEST(InflateTest, RefusesDistancesBeforeTheStartAndUnusedLengthSymbols) {
  BitWriter far;
  far.Bits(1, 1).Bits(1, 2);
  FixedLiteral(far, 'a');
  FixedMatch(far, 3, 2);
  FixedEnd(far);
  Inflater inflater;
  Bytes out;
  EXPECT_EQ(InflateAll(inflater, far.Finish(), 100, out).outcome, InflateOutcome::kBadData);

  BitWriter unused;
  unused.Bits(1, 1).Bits(1, 2);
  FixedLiteral(unused, 'a');
  unused.Code(0xC6, 8);  // symbol 286
  unused.Code(0, 5);
  FixedEnd(unused);
  EXPECT_EQ(InflateAll(inflater, unused.Finish(), 100, out).outcome, InflateOutcome::kBadData);
}

// A dynamic block with the given code lengths, then symbols written with their codes.
struct DynamicStream {
  std::vector<uint8_t> litlen, dist;
  BitWriter w;
  std::map<int, std::pair<uint32_t, int>> lit_codes, dist_codes;
  DynamicStream(std::vector<uint8_t> l, std::vector<uint8_t> d) : litlen(std::move(l)), dist(std::move(d)) {
    w.Bits(1, 1).Bits(2, 2);
    DynamicHeader(w, litlen, dist);
    lit_codes = CanonicalCodes(litlen);
    dist_codes = CanonicalCodes(dist);
  }
  DynamicStream& Lit(int s) {
    w.Code(lit_codes.at(s).first, lit_codes.at(s).second);
    return *this;
  }
  DynamicStream& Dist(int s) {
    w.Code(dist_codes.at(s).first, dist_codes.at(s).second);
    return *this;
  }
};

std::vector<uint8_t> Lengths(size_t n, std::map<int, uint8_t> set) {
  std::vector<uint8_t> v(n, 0);
  for (auto [s, l] : set) v[static_cast<size_t>(s)] = l;
  return v;
}

// Bytes whose frequencies halve every ten values: zlib gives them codes from a few bits up
// to its 15-bit limit, so the tables have long codes under many main-table prefixes and
// subtables of several widths. Every symbol decodes as zlib decodes it.
TEST(InflateTest, CodesUpToFifteenBitsDecodeAsZlibDecodesThem) {
  std::mt19937 rng(5);
  std::geometric_distribution<int> value(1 - std::pow(0.5, 0.1));
  std::vector<uint8_t> data(400000);
  for (uint8_t& b : data) b = static_cast<uint8_t>(std::min(value(rng), 255));
  for (const int strategy : {Z_HUFFMAN_ONLY, Z_DEFAULT_STRATEGY}) {
    SCOPED_TRACE(strategy);
    const auto stream = ZlibDeflate(data, 9, strategy);
    Inflater inflater;
    Bytes out;
    ASSERT_EQ(InflateAll(inflater, stream, data.size(), out).outcome, InflateOutcome::kFinished);
    EXPECT_EQ(ToVector(out), data);
  }
}

// The two incomplete distance codes RFC 1951 allows decode as zlib decodes them.
TEST(InflateTest, AcceptsTheIncompleteDistanceCodesZlibAccepts) {
  // One distance code of one bit: "a" then a match of 3 at distance 1.
  DynamicStream one(Lengths(258, {{'a', 1}, {256, 2}, {257, 2}}), Lengths(1, {{0, 1}}));
  one.Lit('a').Lit(257).Dist(0).Lit(256);
  // No distance code at all, in a block of literals only.
  DynamicStream none(Lengths(257, {{'a', 1}, {256, 1}}), Lengths(1, {}));
  none.Lit('a').Lit('a').Lit(256);
  for (DynamicStream* s : {&one, &none}) {
    const auto stream = s->w.Finish();
    const auto reference = ZlibInflate(stream, 100);
    ASSERT_TRUE(reference.has_value());
    Inflater inflater;
    Bytes out;
    ASSERT_EQ(InflateAll(inflater, stream, 100, out).outcome, InflateOutcome::kFinished);
    EXPECT_EQ(ToVector(out), *reference);
  }
}

TEST(InflateTest, RefusesBadCodesAsTreeErrors) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
  };
  std::vector<Case> cases;
  {
    // Incomplete literal/length code: 'a' and 256 at two bits each.
    BitWriter w;
    w.Bits(1, 1).Bits(2, 2);
    DynamicHeader(w, Lengths(257, {{'a', 2}, {256, 2}}), Lengths(1, {{0, 1}}));
    cases.push_back({"incomplete literal code", w.Finish()});
  }
  {
    // Over-subscribed literal/length code: three one-bit codes.
    BitWriter w;
    w.Bits(1, 1).Bits(2, 2);
    DynamicHeader(w, Lengths(258, {{'a', 1}, {'b', 1}, {256, 1}}), Lengths(1, {{0, 1}}));
    cases.push_back({"over-subscribed literal code", w.Finish()});
  }
  {
    // Incomplete distance code other than a single one-bit code: two two-bit codes.
    BitWriter w;
    w.Bits(1, 1).Bits(2, 2);
    DynamicHeader(w, Lengths(257, {{'a', 1}, {256, 1}}), Lengths(2, {{0, 2}, {1, 2}}));
    cases.push_back({"incomplete distance code", w.Finish()});
  }
  {
    // The first code-length symbol is a repeat (16) with nothing to repeat.
    BitWriter w;
    w.Bits(1, 1).Bits(2, 2);
    std::vector<test::LengthSymbol> symbols = {{16, 0, 2}};
    DynamicHeader(w, Lengths(257, {}), Lengths(1, {}), &symbols, true);
    cases.push_back({"repeat first", w.Finish()});
  }
  {
    // A run of zeros (18: 11 + 127) past the 258 lengths.
    BitWriter w;
    w.Bits(1, 1).Bits(2, 2);
    std::vector<test::LengthSymbol> symbols = {{18, 127, 7}, {18, 127, 7}, {18, 127, 7}};
    DynamicHeader(w, Lengths(257, {}), Lengths(1, {}), &symbols, true);
    cases.push_back({"repeat past the end", w.Finish()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stream = c.stream;
    stream.resize(stream.size() + 64, 0);
    EXPECT_FALSE(ZlibInflate(stream, 100).has_value());
    Inflater inflater;
    Bytes out = {1, 2, 3};
    EXPECT_EQ(InflateAll(inflater, stream, 100, out).outcome, InflateOutcome::kTreeError);
    EXPECT_EQ(ToVector(out), (std::vector<uint8_t>{1, 2, 3}));  // untouched
  }
}

}  // namespace
}  // namespace qor::png
