// Optimal table construction and the canonical code checks.
#include <gtest/gtest.h>

#include "jpeg_test_util.h"
#include "qor/imaging/jpeg/huffman.h"
#include "qor/imaging/jpeg/messages.h"

namespace qor::jpeg {
namespace {

using test::RaisesError;

// Every code fits its length, no code is all ones, and no code is a prefix of another.
void ExpectValidPrefixCode(const HuffTable& t) {
  for (int a = 0; a < 256; ++a) {
    if (t.length[a] == 0) continue;
    ASSERT_LE(t.length[a], 16);
    ASSERT_LT(t.code[a], (1 << t.length[a]) - 1) << "all-ones or overflowing code for " << a;
    for (int b = 0; b < 256; ++b) {
      if (b == a || t.length[b] == 0 || t.length[b] < t.length[a]) continue;
      ASSERT_NE(t.code[b] >> (t.length[b] - t.length[a]), t.code[a]) << a << " is a prefix of " << b;
    }
  }
}

TEST(GenerateOptimalTableTest, SingleSymbolGetsOneBit) {
  SymbolCounts counts{};
  counts[0] = 1000;
  HuffTable t;
  GenerateOptimalTable(counts, t);
  EXPECT_EQ(t.bits[1], 1);
  EXPECT_EQ(t.CodeCount(), 1);
  EXPECT_EQ(t.huffval[0], 0);
  BuildCodeTable(t, 11);
  EXPECT_EQ(t.length[0], 1);
  EXPECT_EQ(t.code[0], 0);
  EXPECT_EQ(counts[0], 1000);  // the caller's counts are taken by value and stay as they were
}

TEST(GenerateOptimalTableTest, TiesGoToTheLargerSymbol) {
  // Four equal counts and the pseudo-symbol: the pseudo-symbol pairs with symbol 4, the
  // largest of the tied symbols, so symbol 4 (not symbol 1) gets the longer code.
  SymbolCounts counts{};
  for (int s = 1; s <= 4; ++s) counts[s] = 10;
  HuffTable t;
  GenerateOptimalTable(counts, t);
  BuildCodeTable(t, 255);
  EXPECT_EQ(t.length[1], 2);
  EXPECT_EQ(t.length[2], 2);
  EXPECT_EQ(t.length[3], 2);
  EXPECT_EQ(t.length[4], 3);
  EXPECT_EQ(t.bits[2], 3);
  EXPECT_EQ(t.bits[3], 1);
  EXPECT_EQ(t.code[1], 0b00);
  EXPECT_EQ(t.code[3], 0b10);
  EXPECT_EQ(t.code[4], 0b110);  // 111 stays reserved
}

TEST(GenerateOptimalTableTest, LengthsAreLimitedTo16Bits) {
  // Fibonacci counts make a maximally skewed tree (code sizes up to 40 before limiting).
  SymbolCounts counts{};
  int64_t a = 1, b = 1;
  for (int s = 0; s < 40; ++s) {
    counts[s] = a;
    int64_t c = a + b;
    a = b;
    b = c;
  }
  HuffTable t;
  GenerateOptimalTable(counts, t);
  EXPECT_EQ(t.CodeCount(), 40);
  BuildCodeTable(t, 255);
  ExpectValidPrefixCode(t);
  for (int s = 0; s < 40; ++s) EXPECT_GT(t.length[s], 0) << s;
  EXPECT_LE(t.length[39], t.length[0]);  // the most frequent symbol is never longer
  EXPECT_GT(t.bits[16], 0);
}

TEST(GenerateOptimalTableTest, AllSymbolsEquallyFrequent) {
  SymbolCounts counts{};
  for (int s = 0; s < 256; ++s) counts[s] = 7;
  HuffTable t;
  GenerateOptimalTable(counts, t);
  EXPECT_EQ(t.CodeCount(), 256);
  BuildCodeTable(t, 255);
  ExpectValidPrefixCode(t);
}

TEST(BuildCodeTableTest, RejectsBadTables) {
  std::vector<int> distinct(256);
  for (int i = 0; i < 256; ++i) distinct[i] = i;
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> bits;  // (length, count)
    std::vector<int> symbols;
    int largest;
  } cases[] = {
      {"two one-bit codes use the all-ones code", {{1, 2}}, {0, 1}, 255},
      {"symbol above the largest allowed", {{2, 2}}, {3, 12}, 11},
      {"symbol listed twice", {{2, 2}}, {5, 5}, 255},
      {"no code at all", {}, {}, 255},
      {"more than 256 codes", {{9, 255}, {10, 2}}, distinct, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HuffTable t;
    for (auto [l, n] : c.bits) t.bits[l] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < c.symbols.size() && i < 256; ++i) t.huffval[i] = static_cast<uint8_t>(c.symbols[i]);
    EXPECT_TRUE(RaisesError([&] { BuildCodeTable(t, c.largest); }, 1, msg::kBadHuffmanTable));
  }
}

TEST(BuildCodeTableTest, CanonicalCodes) {
  HuffTable t;
  t.bits[2] = 1;  // symbol 7: 00
  t.bits[3] = 3;  // symbols 1, 0, 9: 010, 011, 100
  const uint8_t order[] = {7, 1, 0, 9};
  std::copy(std::begin(order), std::end(order), t.huffval.begin());
  BuildCodeTable(t, 11);
  EXPECT_EQ(t.code[7], 0b00);
  EXPECT_EQ(t.code[1], 0b010);
  EXPECT_EQ(t.code[0], 0b011);
  EXPECT_EQ(t.code[9], 0b100);
  EXPECT_EQ(t.length[9], 3);
  EXPECT_EQ(t.code[2], -1);
  EXPECT_EQ(t.length[2], 0);
}

}  // namespace
}  // namespace qor::jpeg
