// The float DCT and the quantizer: known blocks, rounding, zig-zag placement, and the lane
// version against the scalar reference, bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "jpeg_test_util.h"
#include "qor/imaging/jpeg/jpeg_tables.h"
#include "qor/imaging/jpeg/settings.h"
#include "qor/imaging/jpeg/simd_level.h"
#include "qor/imaging/jpeg/transform.h"

namespace qor::jpeg {
namespace {

// Tests the two steps from samples to coefficients, first alone and then joined. ForwardDct works
// in place and leaves its output unnormalised, and QuantizeBlock multiplies by divisors that
// include the missing scale, rounds, and stores in zig-zag order. TransformStrip does both for a
// row of blocks and must match that scalar pair exactly, since a difference in rounding would
// change the encoded file.
TEST(ForwardDctTest, FlatBlockHasOnlyDc) {
  for (float v : {127.0f, -128.0f, 0.5f, -3.0f}) {
    float block[64];
    std::fill(block, block + 64, v);
    ForwardDct(block);
    EXPECT_FLOAT_EQ(block[0], 64 * v);
    for (int i = 1; i < 64; ++i) EXPECT_NEAR(block[i], 0.0f, 1e-4f) << i;
  }
}

TEST(ForwardDctTest, MatchesTheScaledDefinition) {
  // WorkBlock[u*8+v] = 8 a(u) a(v) F(u,v), so s[u] s[v] WorkBlock = F(u,v) of T.81 A.3.3.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> sample(-128, 127);
  float block[64];
  double input[64];
  // Integers this small are exact in float, so both transforms start from the same samples.
  for (int i = 0; i < 64; ++i) block[i] = static_cast<float>(input[i] = sample(rng));
  ForwardDct(block);
  const double pi = std::acos(-1.0);
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      double f = 0;
      // The direct double sum takes u as the vertical and v as the horizontal frequency, matching
      // row and column of the block.
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          f += input[y * 8 + x] * std::cos((2 * x + 1) * v * pi / 16) * std::cos((2 * y + 1) * u * pi / 16);
      f *= 0.25 * (u == 0 ? 1 / std::sqrt(2.0) : 1) * (v == 0 ? 1 / std::sqrt(2.0) : 1);
      EXPECT_NEAR(kAanScale[u] * kAanScale[v] * block[u * 8 + v], f, 1e-3) << u << "," << v;
    }
  }
}

TEST(QuantizeBlockTest, DcOfWhiteAndBlackBlocks) {
  // A flat block has a DC of 64 times the sample. Quality 75 has quantizer 8 and divisor 1/64, so
  // 127 returns as 127; quality 100 has quantizer 1 and divisor 1/8, giving 8128 / 8 = 1016.
  struct Case {
    int quality;
    float sample;
    int dc;
  } cases[] = {{75, 127, 127}, {75, -128, -128}, {100, 127, 1016}, {100, -128, -1024}};
  for (const Case& c : cases) {
    EncoderState state;
    ApplyQuality(state, c.quality);
    float block[64];
    std::fill(block, block + 64, c.sample);
    ForwardDct(block);
    int16_t out[64];
    QuantizeBlock(block, state.quant[0].divisors.data(), out);
    EXPECT_EQ(out[0], c.dc) << c.quality << " " << c.sample;
    for (int i = 1; i < 64; ++i) EXPECT_EQ(out[i], 0) << i;
  }
}

TEST(QuantizeBlockTest, RoundsHalvesToEvenAndPlacesInZigZag) {
  float divisors[64];
  // Unit divisors leave the values unscaled, so only rounding and placement are tested.
  std::fill(divisors, divisors + 64, 1.0f);
  float block[64] = {};
  // The ties tell the rounding modes apart: 2.5 must give 2 and 3.5 must give 4, which neither
  // truncation nor rounding halves away from zero does.
  const float values[] = {2.5f, -2.5f, 3.5f, -0.5f, 0.5f, 1.4999999f};
  const int expected[] = {2, -2, 4, 0, 0, 1};
  const int natural[] = {1, 8, 16, 9, 2, 63};  // zig-zag 1, 2, 3, 4, 5, 63
  for (int i = 0; i < 6; ++i) block[natural[i]] = values[i];
  int16_t out[64];
  QuantizeBlock(block, divisors, out);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[kZigZagIndex[natural[i]]], expected[i]) << i;
  EXPECT_EQ(out[1], 2);   // row 0, column 1
  EXPECT_EQ(out[2], -2);  // row 1, column 0
}

// On every instruction set the processor has (the baseline build, AVX2, AVX-512).
TEST(TransformStripTest, IdenticalToReference) {
  struct Restore {
    ~Restore() { LimitSimdLevel(SimdLevel::kAvx512); }
  } restore;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int run = 0; run < 12; ++run) {
    const int quality = std::array{1, 50, 75, 100}[run % 4];
    LimitSimdLevel(static_cast<SimdLevel>(run / 4));
    EncoderState state;
    ApplyQuality(state, quality);
    const int blocks = 9, stride = 8 * blocks + 8;  // a strip wider than its blocks
    std::vector<float> strip(8 * stride);
    // Samples as the colour conversion makes them: weighted byte sums, not just integers.
    for (float& f : strip) f = static_cast<float>(0.299f * byte(rng) + double(0.587f) * byte(rng) - 128.0);
    std::vector<int16_t> fast(64 * blocks);
    TransformStrip(strip.data(), stride, blocks, state.quant[quality % 2].divisors.data(), fast.data());
    for (int b = 0; b < blocks; ++b) {
      float block[64];
      for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k) block[j * 8 + k] = strip[j * stride + 8 * b + k];
      ForwardDct(block);
      int16_t ref[64];
      QuantizeBlock(block, state.quant[quality % 2].divisors.data(), ref);
      for (int i = 0; i < 64; ++i)
        ASSERT_EQ(fast[64 * b + i], ref[i])
            << "quality " << quality << " level " << run / 4 << " block " << b << " at " << i;
    }
  }
}

TEST(TransformStripTest, ValueOutsideSixteenBitsRaises6OnEveryLevel) {
  // Samples far outside a picture's range: one AC coefficient of the second block leaves
  // -32768..32767 (a value just inside stays, 32767 and -32768 themselves are kept).
  struct Restore {
    ~Restore() { LimitSimdLevel(SimdLevel::kAvx512); }
  } restore;
  EncoderState state;
  ApplyQuality(state, 100);
  for (SimdLevel level : {SimdLevel::kBaseline, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
    LimitSimdLevel(level);
    for (float amplitude : {1000.0f, 1.0e6f, -1.0e6f}) {
      std::vector<float> strip(8 * 16, 0.0f);
      for (int j = 0; j < 8; ++j) strip[j * 16 + 8] = (j % 2 ? -1 : 1) * amplitude;  // column 0 of block 1
      std::vector<int16_t> out(128);
      const bool big = std::abs(amplitude) > 1.0e5f;
      SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << " amplitude " << amplitude);
      EXPECT_EQ(test::RaisesError(
                    [&] { TransformStrip(strip.data(), 16, 2, state.quant[0].divisors.data(), out.data()); }, 6),
                big);
    }
  }
}

}  // namespace
}  // namespace qor::jpeg
