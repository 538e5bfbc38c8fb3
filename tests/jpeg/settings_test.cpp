// Quality scaling, divisors, sampling factors and comments of the encoder settings.
#include <gtest/gtest.h>

#include <cmath>

#include "jpeg_test_util.h"
#include "qor/imaging/jpeg/jpeg_tables.h"
#include "qor/imaging/jpeg/messages.h"
#include "qor/imaging/jpeg/settings.h"

namespace qor::jpeg {
namespace {

using test::RaisesError;

// Pins the encoder's tables and the rules that turn user settings into state, since other results
// are built on them. Quality becomes a scale factor, the factor scales the base tables, and the
// quantizers are folded with the DCT scales into divisors; each stage has its own exact values
// here. Base tables, quantizers and divisors are all indexed in zig-zag order, while the DCT
// scales go by row and column. Rejected sampling factors and comments must raise an error and
// leave the state as it was, whereas an out-of-range quality is silently ignored.
TEST(JpegTablesTest, ZigZagWalkAndBaseTables) {
  // Natural -> zig-zag for the first positions of the walk, and the inverse map.
  const int expected[][2] = {{0, 0}, {1, 1}, {8, 2}, {16, 3}, {9, 4}, {2, 5}, {3, 6}, {56, 35}, {62, 62}, {63, 63}};
  for (auto [natural, zz] : expected) {
    EXPECT_EQ(kZigZagIndex[natural], zz) << natural;
    EXPECT_EQ(kNaturalOrder[zz], natural) << zz;
  }
  const uint16_t lum[] = {16, 11, 12, 14, 12, 10, 16, 14};
  const uint16_t chr[] = {17, 18, 18, 24, 21, 24, 47, 26};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(kLuminanceBase[i], lum[i]);
    EXPECT_EQ(kChrominanceBase[i], chr[i]);
  }
  for (int z = 14; z < 64; ++z) EXPECT_EQ(kChrominanceBase[z], 99) << z;
}

TEST(JpegSettingsTest, QualityScaleFactor) {
  // Below 50 the factor is 5000 / q rounded with halves to even: 312.5 becomes 312 for 16, and
  // 166.67 becomes 167 for 30. From 50 up it is 200 - 2q, which meets the other branch at 100.
  const int cases[][2] = {{1, 5000}, {16, 312}, {30, 167}, {49, 102}, {50, 100}, {75, 50}, {100, 0}};
  for (auto [q, s] : cases) EXPECT_EQ(QualityScaleFactor(q), s) << q;
}

struct QualityCase {
  int quality;
  std::vector<int> luminance;    // first zig-zag values of slot 0
  std::vector<int> chrominance;  // first zig-zag values of slot 1
};

TEST(JpegSettingsTest, QuantizationTablesAtQualities) {
  // Each entry is (base * scale + 50) / 100 rounded with halves to even, then held to 1..255. At
  // 75 the scale is 50, so base 12 gives 6.5 and becomes 6, while base 14 gives 7.5 and becomes 8.
  const QualityCase cases[] = {
      {75, {8, 6, 6, 8, 6, 6, 8, 8, 7, 8, 10, 9}, {9, 10, 10, 12, 11, 12, 24, 14, 14, 24, 50, 34}},
      // Every odd base entry rises by one at 50 (the rounding is not an integer division).
      {50, {16, 12, 12, 14, 12, 10, 16, 14, 14, 14}, {18, 18, 18, 24, 22, 24, 48, 26, 26, 48}},
      // Scale 312, not 313: (16 * 312 + 50) / 100 = 50.42 -> 50, where 313 would give 51.
      {16, {50, 35, 38, 44, 38, 32, 50, 44}, {54, 57, 57, 75, 66, 75, 147, 82}},
      {1, {255, 255, 255, 255}, {255, 255, 255, 255}},
  };
  for (const QualityCase& c : cases) {
    SCOPED_TRACE(c.quality);
    EncoderState state;
    ApplyQuality(state, c.quality);
    EXPECT_EQ(state.quality, c.quality);
    for (size_t i = 0; i < c.luminance.size(); ++i) EXPECT_EQ(state.quant[0].values[i], c.luminance[i]) << i;
    for (size_t i = 0; i < c.chrominance.size(); ++i) EXPECT_EQ(state.quant[1].values[i], c.chrominance[i]) << i;
  }
  EncoderState state;
  ApplyQuality(state, 50);
  EXPECT_EQ(state.quant[1].values[63], 100);  // 99 -> 100
  // Scale 0 leaves 0.5, which rounds to 0 and is raised to 1, so each pair sums to 2.
  ApplyQuality(state, 100);
  for (int z = 0; z < 64; ++z) EXPECT_EQ(state.quant[0].values[z] + state.quant[1].values[z], 2) << z;
  // Reusing the state shows that scaling starts from the base tables: scaling the ones left by
  // quality 100 would give about 50, not 255.
  ApplyQuality(state, 1);
  for (int z = 0; z < 64; ++z) EXPECT_EQ(state.quant[0].values[z] + state.quant[1].values[z], 510) << z;
}

TEST(JpegSettingsTest, QualityOutsideRangeIsIgnored) {
  EncoderState state;
  ApplyQuality(state, 40);
  // A copy taken before the calls, so the comparison catches tables or divisors that were rebuilt.
  const auto tables = state.quant;
  for (int q : {0, 101, -5}) {
    ApplyQuality(state, q);
    EXPECT_EQ(state.quality, 40);
    EXPECT_EQ(state.quant[0].values, tables[0].values);
    EXPECT_EQ(state.quant[1].divisors, tables[1].divisors);
  }
}

TEST(JpegSettingsTest, DivisorsFoldScaleAndQuantizer) {
  EncoderState state;  // quality 75
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      // The scales need the natural row and column, but the quantizer and the stored divisor sit
      // at the zig-zag position.
      int z = kZigZagIndex[r * 8 + c];
      // The comparison is exact, so the whole expression is evaluated before the one narrowing to
      // float; rounding earlier could change the last bit.
      float expected = static_cast<float>(kAanScale[r] * kAanScale[c] / state.quant[0].values[z]);
      EXPECT_EQ(state.quant[0].divisors[z], expected);
    }
  }
  // DC divisor: s0 * s0 / 8 = 1/64 (up to the decimal constant).
  EXPECT_NEAR(state.quant[0].divisors[0], 1.0 / 64, 1e-9);
}

TEST(JpegSettingsTest, DivisorsRejectBadSlotAndQuantizer) {
  EncoderState state;
  EXPECT_TRUE(RaisesError([&] { ComputeDivisors(state, 4); }, 9));
  EXPECT_TRUE(RaisesError([&] { ComputeDivisors(state, -1); }, 9));
  // Quantizers must lie in 1..255, and these are the nearest values outside. One bad entry deep in
  // an otherwise valid table shows that the check does not stop at the first entries.
  for (int16_t bad : {int16_t(0), int16_t(256)}) {
    state.quant[2].values.fill(10);
    state.quant[2].values[37] = bad;
    EXPECT_TRUE(RaisesError([&] { ComputeDivisors(state, 2); }, 1, msg::kBadQuantTable));
  }
}

TEST(JpegSettingsTest, CreationDefaults) {
  EncoderState state;
  EXPECT_EQ(state.quality, 75);
  EXPECT_TRUE(state.comment.empty());
  ASSERT_EQ(state.components.size(), 3u);
  // Packs both factors into one number, so 22 means 2x2 and 11 means 1x1.
  EXPECT_EQ(state.components[0].h * 10 + state.components[0].v, 22);
  EXPECT_EQ(state.components[1].h * 10 + state.components[1].v, 11);
  EXPECT_EQ(state.components[2].quant_selector, 1);
  EXPECT_EQ(state.hmax, 2);
  EXPECT_EQ(state.vmax, 2);
  EXPECT_EQ(state.precision, 0);
}

TEST(JpegSettingsTest, SamplingFactors) {
  struct Case {
    int f[6];
    size_t count;
    int hmax, vmax;
  } cases[] = {
      {{1, 1, 0, 0, 0, 0}, 1, 1, 1}, {{4, 4, 0, 0, 0, 0}, 1, 1, 1},  // greyscale ignores the luminance factors
      {{1, 1, 1, 1, 1, 1}, 3, 1, 1}, {{4, 1, 2, 1, 1, 1}, 3, 4, 1},
      {{1, 2, 3, 1, 1, 4}, 3, 3, 4},  // luminance need not hold the largest factors
  };
  for (const Case& c : cases) {
    EncoderState state;
    ApplySampling(state, c.f[0], c.f[1], c.f[2], c.f[3], c.f[4], c.f[5]);
    // Stops here on a wrong count, because the component is indexed below.
    ASSERT_EQ(state.components.size(), c.count);
    EXPECT_EQ(state.hmax, c.hmax);
    EXPECT_EQ(state.vmax, c.vmax);
    if (c.count == 1) {
      EXPECT_EQ(state.components[0].h, 1);
      EXPECT_EQ(state.components[0].v, 1);
    }
  }
}

TEST(JpegSettingsTest, InvalidSamplingChangesNothing) {
  const int bad[][6] = {
      {0, 1, 1, 1, 1, 1}, {1, 5, 1, 1, 1, 1}, {5, 1, 0, 0, 0, 0},
      {2, 2, 0, 1, 0, 0},  // H2 is checked first, before the greyscale test applies
      {2, 2, 1, 1, 1, 0}, {2, 2, 1, 9, 1, 1}, {2, 2, 1, 1, -1, 1},
  };
  for (const auto& f : bad) {
    EncoderState state;
    // Starts from 1x1 rather than the default 2x2, so a partly applied row with a luminance factor
    // of 2 would show in hmax.
    ApplySampling(state, 1, 1, 1, 1, 1, 1);
    // Marker coefficients: rebuilding the components before validation finishes would lose them.
    state.components[0].coefficients.assign(64, 7);
    EXPECT_TRUE(
        RaisesError([&] { ApplySampling(state, f[0], f[1], f[2], f[3], f[4], f[5]); }, 1, msg::kInvalidSampling));
    EXPECT_EQ(state.components.size(), 3u);
    EXPECT_EQ(state.components[0].coefficients.size(), 64u);
    EXPECT_EQ(state.hmax, 1);
  }
}

TEST(JpegSettingsTest, CommentLengthLimit) {
  EncoderState state;
  // The segment's two-byte length counts itself, so at most 65535 - 2 = 65533 bytes of text fit.
  ApplyComment(state, Text(65533, u'a'));
  EXPECT_EQ(state.comment.size(), 65533u);
  EXPECT_TRUE(RaisesError([&] { ApplyComment(state, Text(65534, u'b')); }, 1, msg::kIllegalComment));
  EXPECT_EQ(state.comment, Text(65533, u'a'));
}

}  // namespace
}  // namespace qor::jpeg
