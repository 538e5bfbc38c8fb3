// Block coding, the bit writer, scan planning and the statistics of dummy blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "jpeg_test_util.h"
#include "qor/imaging/jpeg/entropy_coder.h"
#include "qor/imaging/jpeg/simd_level.h"

namespace qor::jpeg {
namespace {

using test::HandMadeState;
using test::RaisesError;

// Readable tables: DC category n has the 4-bit code n, AC symbol s the 8-bit code s.
HuffTable ReadableDc() {
  HuffTable t;
  t.bits[4] = 12;
  for (int s = 0; s < 12; ++s) t.huffval[s] = static_cast<uint8_t>(s);
  BuildCodeTable(t, 11);
  return t;
}
HuffTable ReadableAc() {
  HuffTable t;
  t.bits[8] = 255;
  for (int s = 0; s < 255; ++s) t.huffval[s] = static_cast<uint8_t>(s);
  BuildCodeTable(t, 255);
  return t;
}

// The coded bytes with stuffed zeros removed, as a string of bits.
std::string BitString(const std::vector<uint8_t>& bytes) {
  std::string bits;
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (int b = 7; b >= 0; --b) bits += (bytes[i] >> b & 1) ? '1' : '0';
    if (bytes[i] == 0xFF) {
      EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == 0x00) << "unstuffed 0xFF at " << i;
      ++i;
    }
  }
  return bits;
}

std::string Encode(const std::vector<std::pair<int, int>>& values, int previous_dc = 0) {
  int16_t block[64] = {};
  for (auto [zz, v] : values) block[zz] = static_cast<int16_t>(v);
  static const CodingTable dc = MakeCodingTable(ReadableDc(), false), ac = MakeCodingTable(ReadableAc(), true);
  OutputBuffer out(1000);
  BitWriter bits(out);
  bits.Reset();
  ScanTables tables;
  tables.dc[0] = &dc;
  tables.ac[0] = &ac;
  tables.prediction[0] = previous_dc;
  const ScanBlock one{block, 0};
  CodeBlocks(&one, 1, tables, bits);
  bits.Flush();
  std::string s = BitString(out.Take());
  return s;
}

TEST(CategoryTest, BitsOfMagnitude) {
  const int cases[][2] = {{0, 0}, {1, 1},   {-1, 1},   {2, 2},     {-3, 2},     {4, 3},    {-7, 3},
                          {8, 4}, {255, 8}, {-256, 9}, {1023, 10}, {-1024, 11}, {2047, 11}};
  for (auto [x, n] : cases) EXPECT_EQ(Category(x), n) << x;
}

TEST(EncodeBlockTest, CodesDcAcZrlAndEob) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> values;
    int previous_dc;
    std::string bits;  // before the 1-bit padding
  } cases[] = {
      {"flat block: DC then EOB",
       {{0, 5}},
       0,
       "0011"
       "101"
       "00000000"},
      {"DC difference -1",
       {{0, 4}},
       5,
       "0001"
       "0"
       "00000000"},
      {"DC difference +1",
       {{0, 6}},
       5,
       "0001"
       "1"
       "00000000"},
      {"DC difference 0",
       {{0, 5}},
       5,
       "0000"
       "00000000"},
      {"20 zeros then 3: ZRL, 0x42, bits 11",
       {{21, 3}},
       0,
       "0000"
       "11110000"
       "01000010"
       "11"
       "00000000"},
      {"20 zeros then -3: bits 00",
       {{21, -3}},
       0,
       "0000"
       "11110000"
       "01000010"
       "00"
       "00000000"},
      {"last coefficient nonzero: no EOB",
       {{63, 1}},
       0,
       "0000"
       "11110000"
       "11110000"
       "11110000"
       "11100001"
       "1"},
      {"exactly 16 zeros before a value",
       {{17, -1}},
       0,
       "0000"
       "11110000"
       "00000001"
       "0"
       "00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got = Encode(c.values, c.previous_dc);
    ASSERT_GE(got.size(), c.bits.size());
    EXPECT_EQ(got.substr(0, c.bits.size()), c.bits);
    EXPECT_EQ(got.size() % 8, 0u);
    EXPECT_EQ(got.substr(c.bits.size()), std::string(got.size() - c.bits.size(), '1')) << "padding is 1-bits";
    EXPECT_LT(got.size() - c.bits.size(), 8u);
  }
}

// The symbols of a block written one at a time through the writer's general path, the
// plain reading of T.81 F.1.2: what the block coder must give at every level.
void ReferenceBlock(const int16_t* block, int32_t& prediction, const HuffTable& dc, const HuffTable& ac,
                    BitWriter& bits, SymbolCounts& ac_counts) {
  auto put = [&](const HuffTable& t, int symbol, int size, int32_t value) {
    bits.Write(static_cast<uint32_t>(t.code[symbol]), t.length[symbol]);
    bits.Write(static_cast<uint32_t>(value < 0 ? value - 1 : value), size);
  };
  const int32_t diff = block[0] - prediction;
  prediction = block[0];
  put(dc, Category(diff), Category(diff), diff);
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    if (block[k] == 0) {
      ++run;
      continue;
    }
    for (; run > 15; run -= 16) {
      put(ac, 0xF0, 0, 0);
      ++ac_counts[0xF0];
    }
    const int symbol = run * 16 + Category(block[k]);
    put(ac, symbol, Category(block[k]), block[k]);
    ++ac_counts[symbol];
    run = 0;
  }
  if (run > 0) {
    put(ac, 0x00, 0, 0);
    ++ac_counts[0x00];
  }
}

TEST(BlockCoderTest, EveryLevelCodesAndCountsAsTheReference) {
  // Random blocks: sparse and dense, long runs (ZRLs before a value, trailing zeros after
  // them), a last value at 63, the extremes of each category up to 15 bits and DC jumps of
  // 11 bits; some
  // dummy blocks between them. Coded whole and in strips joined afterwards.
  struct Restore {
    ~Restore() { LimitSimdLevel(SimdLevel::kAvx512); }
  } restore;
  std::mt19937 rng(25);
  std::vector<int16_t> values(64 * 400);
  std::vector<ScanBlock> blocks;
  for (size_t b = 0; b < values.size() / 64; ++b) {
    int16_t* block = values.data() + 64 * b;
    const unsigned density = 1 + rng() % 64;
    for (int k = 0; k < 64; ++k) {
      if (rng() % 64 >= density) continue;
      const int size = 1 + static_cast<int>(rng() % (k == 0 ? 11 : 15));
      const int magnitude =
          rng() % 4 == 0 ? (1 << size) - 1 : (1 << (size - 1)) + static_cast<int>(rng() % (1u << (size - 1)));
      block[k] = static_cast<int16_t>(k == 0 ? magnitude / 2 * (rng() % 2 ? 1 : -1) : magnitude * (rng() % 2 ? 1 : -1));
    }
    if (b % 9 == 0) block[63] = 1;
    blocks.push_back({block, static_cast<int32_t>(b % 3)});
    if (b % 50 == 7) blocks.push_back({nullptr, static_cast<int32_t>(b % 3)});
  }
  // Tables with a code for every symbol: counts from all symbols plus one of each.
  SymbolCounts dc_counts{}, ac_counts{};
  for (size_t s = 0; s < 256; ++s) ac_counts[s] = 1;
  for (size_t s = 0; s < 12; ++s) dc_counts[s] = 1 + s;
  HuffTable dc, ac;
  GenerateOptimalTable(dc_counts, dc);
  BuildCodeTable(dc, 11);
  GenerateOptimalTable(ac_counts, ac);
  BuildCodeTable(ac, 255);
  const CodingTable dc_table = MakeCodingTable(dc, false), ac_table = MakeCodingTable(ac, true);

  OutputBuffer expected_out(1 << 20);
  BitWriter expected(expected_out);
  expected.Reset();
  SymbolCounts expected_counts{};
  std::array<int32_t, 3> prediction{};
  for (const ScanBlock& b : blocks) {
    if (b.values == nullptr) {
      expected.Write(static_cast<uint32_t>(dc.code[0]), dc.length[0]);
      expected.Write(static_cast<uint32_t>(ac.code[0]), ac.length[0]);
      continue;
    }
    ReferenceBlock(b.values, prediction[b.component], dc, ac, expected, expected_counts);
  }
  expected.Flush();
  const std::vector<uint8_t> reference = expected_out.Take();

  for (SimdLevel level : {SimdLevel::kBaseline, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
    LimitSimdLevel(level);
    SCOPED_TRACE(static_cast<int>(ActiveSimdLevel()));
    ScanTables tables;
    tables.dc = {&dc_table, &dc_table, &dc_table};
    tables.ac = {&ac_table, &ac_table, &ac_table};
    OutputBuffer whole_out(1 << 20);
    BitWriter whole(whole_out);
    whole.Reset();
    CodeBlocks(blocks.data(), blocks.size(), tables, whole);
    whole.Flush();
    EXPECT_EQ(whole_out.Take(), reference);

    tables.prediction = {};
    std::vector<StripBits> strips(7);
    for (size_t first = 0, k = 0; k < strips.size(); ++k) {
      const size_t last = blocks.size() * (k + 1) / strips.size();
      CodeBlocks(blocks.data() + first, last - first, tables, strips[k]);
      first = last;
    }
    OutputBuffer joined_out(1 << 20);
    BitWriter joined(joined_out);
    joined.Reset();
    joined.AppendStripsAndFlush(strips, 3);
    EXPECT_EQ(joined_out.Take(), reference);

    SymbolCounts counts{};
    CountBlockAcSymbols(values.data(), static_cast<int64_t>(values.size() / 64), counts);
    EXPECT_EQ(counts, expected_counts);
  }
}

TEST(BitWriterTest, StuffsAndPads) {
  struct Case {
    std::vector<std::pair<uint32_t, int>> writes;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {{{0xFF, 8}}, test::Bytes({0xFF, 0x00})},
      {{{0x7F, 7}}, test::Bytes({0xFF, 0x00})},  // padding completes 0xFF: stuffed too
      {{{0x0, 1}}, test::Bytes({0x7F})},
      {{{0x1, 1}, {0xFFFF, 16}, {0x0, 3}}, test::Bytes({0xFF, 0x00, 0xFF, 0x00, 0x8F})},
      {{{0xABCD, 16}, {0x3, 2}}, test::Bytes({0xAB, 0xCD, 0xFF, 0x00})},
      {{}, {}},  // nothing written, nothing flushed
      // Past 32 bits whole words go out at once, except those holding a 0xFF byte.
      {{{0x1234, 16}, {0x5678, 16}, {0xFFFF, 16}, {0xAB, 8}},
       test::Bytes({0x12, 0x34, 0x56, 0x78, 0xFF, 0x00, 0xFF, 0x00, 0xAB})},
      {{{0x12, 8}, {0xFF34, 16}, {0x5678, 16}, {0x9A, 8}}, test::Bytes({0x12, 0xFF, 0x00, 0x34, 0x56, 0x78, 0x9A})},
  };
  for (const Case& c : cases) {
    OutputBuffer out(64);
    BitWriter bits(out);
    bits.Reset();
    for (auto [v, n] : c.writes) bits.Write(v, n);
    bits.Flush();
    EXPECT_EQ(out.Take(), c.bytes);
  }
}

TEST(BitWriterTest, StripsJoinedGiveTheBytesOfOneWriter) {
  // Random codes rich in 1-bits, cut into strips at random points (empty strips, strips of
  // fewer than 8 bits and of many words), after a few bits already in the writer: every
  // alignment of a strip and every kind of 0xFF across its edges.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::pair<uint32_t, int>> writes(rng() % 300);
    for (auto& [v, n] : writes) {
      n = static_cast<int>(rng() % 32);
      v = rng() % 3 == 0 ? ~0u : static_cast<uint32_t>(rng());
    }
    const size_t before = rng() % 3;  // writes that go to the writer itself first
    OutputBuffer whole_out(4096), joined_out(4096);
    BitWriter whole(whole_out), joined(joined_out);
    whole.Reset();
    joined.Reset();
    for (auto [v, n] : writes) whole.Write(v, n);
    whole.Flush();
    std::vector<StripBits> strips(1 + rng() % 9);
    size_t w = 0;
    for (; w < std::min(before, writes.size()); ++w) joined.Write(writes[w].first, writes[w].second);
    size_t strip = 0;
    for (; w < writes.size(); ++w) {
      if (rng() % 16 == 0) strip = std::min(strips.size() - 1, strip + 1 + rng() % 2);
      strips[strip].Write(writes[w].first, writes[w].second);
    }
    joined.AppendStripsAndFlush(strips, 1 + static_cast<int32_t>(rng() % 4));
    EXPECT_EQ(joined_out.Take(), whole_out.Take());
  }
}

TEST(BitWriterTest, WritingPastTheBufferRaises9) {
  OutputBuffer out(3);  // positions 0..3
  BitWriter bits(out);
  bits.Reset();
  EXPECT_TRUE(RaisesError(
      [&] {
        bits.Write(0xFFFF, 16);  // four bytes with stuffing fit
        bits.Write(0xFFFF, 16);
        bits.Flush();
      },
      9));
}

TEST(PlanScansTest, GroupsOfAtMostTenBlocks) {
  struct Case {
    std::vector<std::pair<int, int>> factors;
    std::vector<std::pair<int, int>> scans;
  } cases[] = {
      {{{2, 2}, {1, 1}, {1, 1}}, {{0, 2}}},
      {{{1, 1}}, {{0, 0}}},
      {{{4, 4}, {1, 1}, {1, 1}}, {{0, 0}, {1, 2}}},
      {{{2, 2}, {2, 2}, {2, 2}}, {{0, 1}, {2, 2}}},
      {{{4, 2}, {1, 1}, {1, 1}}, {{0, 2}}},  // exactly 10 blocks
      {{{1, 1}, {4, 4}, {1, 1}}, {{0, 0}, {1, 1}, {2, 2}}},
      {{{1, 1}, {3, 3}, {1, 1}}, {{0, 1}, {2, 2}}},  // 1 + 9 = 10 fits; the third would make 11
      {{{4, 1}, {2, 1}, {1, 1}}, {{0, 2}}},
  };
  for (const Case& c : cases) {
    std::vector<JpegComponent> comps(c.factors.size());
    for (size_t i = 0; i < comps.size(); ++i) {
      comps[i].h = c.factors[i].first;
      comps[i].v = c.factors[i].second;
    }
    std::vector<std::pair<int, int>> got;
    for (const Scan& s : PlanScans(comps)) got.emplace_back(s.first, s.last);
    EXPECT_EQ(got, c.scans);
  }
}

TEST(SymbolCountTest, InterleavedDcCountsDummyBlocks) {
  // 17x9 at 2x2: Y is 3x2 blocks and the MCU grid 2x1, so the last MCU has two dummy blocks.
  EncoderState s = HandMadeState(17, 9, 2, 2);
  JpegComponent& y = s.components[0];
  ASSERT_EQ(y.blocks_wide, 3);
  ASSERT_EQ(y.blocks_high, 2);
  ASSERT_EQ(McuColumns(s), 2);
  ASSERT_EQ(McuRows(s), 1);
  for (int b = 0; b < 6; ++b) y.coefficients[64 * b] = static_cast<int16_t>(b + 1);
  SymbolCounts counts{};
  CountDcSymbolsInterleaved(y, 2, 1, counts);
  // Order: blocks 0, 1, 3, 4 (MCU 0), then 2, dummy, 5, dummy (MCU 1).
  // Values 1, 2, 4, 5, 3, -, 6, -: differences 1, 1, 2, 1, -2, 0, 3, 0.
  EXPECT_EQ(counts[1], 3);
  EXPECT_EQ(counts[2], 3);
  EXPECT_EQ(counts[0], 2);  // the two dummy blocks
  EXPECT_EQ(DummyBlockCount(y, 2, 1), 2);
  counts = {};
  CountDcSymbols(y, counts);  // storage order: 1..6, each difference 1
  EXPECT_EQ(counts[1], 6);
}

TEST(SymbolCountTest, AcStatisticsIncludeEobForDummyBlocks) {
  // Every stored block ends on a nonzero coefficient, so only the dummy blocks need EOB.
  EncoderState s = HandMadeState(8, 8, 2, 2);
  for (JpegComponent& c : s.components)
    for (size_t b = 0; b < c.coefficients.size() / 64; ++b) c.coefficients[64 * b + 63] = 1;
  OptimizeTables(s);
  EXPECT_GT(s.ac[0].length[0x00], 0) << "no EOB code for the dummy luminance blocks";
  SymbolCounts counts{};
  CountAcSymbols(s.components[0], 3, counts);
  EXPECT_EQ(counts[0x00], 3);
  EXPECT_EQ(counts[0xF0], 3);
  EXPECT_EQ(counts[0xE1], 1);
}

TEST(SymbolCountTest, ScanCountsInStripsEqualTheSeparateCounts) {
  // 33x20 at 4x1,2x1,1x1: Y and Cb interleaved with dummy blocks on the right; Cr too.
  EncoderState s;
  ApplySampling(s, 4, 1, 2, 1, 1, 1);
  s.width = 33;
  s.height = 20;
  for (size_t i = 0; i < 3; ++i) {
    JpegComponent& c = s.components[i];
    int cw = (c.h * s.width + s.hmax - 1) / s.hmax;
    c.blocks_wide = (cw + 7) / 8;
    c.blocks_high = (s.height + 7) / 8;
    c.coefficients.assign(size_t(64) * c.blocks_wide * c.blocks_high, 0);
    c.sampled = true;
    for (size_t k = 0; k < c.coefficients.size(); k += 7) c.coefficients[k] = static_cast<int16_t>(k % 23) - 11;
  }
  const int32_t cols = McuColumns(s), rows = McuRows(s);
  for (const Scan scan : {Scan{0, 2}, Scan{0, 0}, Scan{1, 1}, Scan{2, 2}}) {
    SlotCounts expected{};
    for (int32_t i = scan.first; i <= scan.last; ++i) {
      const JpegComponent& c = s.components[i];
      const int slot = i == 0 ? 0 : 1;
      if (scan.Interleaved())
        CountDcSymbolsInterleaved(c, cols, rows, expected.dc[slot]);
      else
        CountDcSymbols(c, expected.dc[slot]);
      CountAcSymbols(c, scan.Interleaved() ? DummyBlockCount(c, cols, rows) : 0, expected.ac[slot]);
    }
    // Units: MCU rows of the interleaved scan, block rows otherwise; every strip split.
    const int32_t units = scan.Interleaved() ? rows : s.components[scan.first].blocks_high;
    for (int32_t strips = 1; strips <= units; ++strips) {
      SCOPED_TRACE(testing::Message() << "scan " << scan.first << "-" << scan.last << " in " << strips);
      SlotCounts got{};
      for (int32_t p = 0; p < strips; ++p) CountScanSymbols(s, scan, StripRange(units, strips, p), got);
      EXPECT_EQ(got.dc, expected.dc);
      EXPECT_EQ(got.ac, expected.ac);
    }
  }
  EXPECT_GT(DummyBlockCount(s.components[0], cols, rows), 0);
}

TEST(SymbolCountTest, UnsampledComponentRaises9) {
  EncoderState s;
  EXPECT_TRUE(RaisesError([&] { OptimizeTables(s); }, 9));
}

}  // namespace
}  // namespace qor::jpeg
