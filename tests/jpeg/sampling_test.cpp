// Component geometry, edge padding and the fast sampling path against the block-by-block one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "jpeg_test_util.h"
#include "qor/imaging/jpeg/sampling.h"
#include "qor/imaging/jpeg/simd_level.h"

namespace qor::jpeg {
namespace {

// Checks how component sizes are derived from an image and its sampling factors, how a rendered
// surface is padded, and whether the quicker samplers agree with the block-by-block one. The
// geometry cases come first because the later tests size their surfaces and expected block counts
// from the same rounding. For 17x9 at 1x1 of 2x2, the component is 9x5 (halves rounded up), padded
// to 16x8 whole blocks, and it covers 18x10 source pixels. The sampler tests feed identical noise
// and divisors to both paths and compare coefficients exactly.
TEST(ComponentGeometryTest, SizesAndExtendedSource) {
  struct Case {
    int w, h, hf, vf, hmax, vmax;
    ComponentGeometry g;  // cw, ch, cwp, chp, ew, eh
  } cases[] = {
      {16, 16, 2, 2, 2, 2, {16, 16, 16, 16, 16, 16}},   {16, 16, 1, 1, 2, 2, {8, 8, 8, 8, 16, 16}},
      {17, 9, 2, 2, 2, 2, {17, 9, 24, 16, 17, 9}},      {17, 9, 1, 1, 2, 2, {9, 5, 16, 8, 18, 10}},
      {8, 8, 1, 1, 2, 2, {4, 4, 8, 8, 8, 8}},           {13, 13, 1, 1, 4, 4, {4, 4, 8, 8, 16, 16}},
      {100, 20, 2, 1, 4, 1, {50, 20, 56, 24, 100, 20}}, {1, 1, 1, 1, 4, 4, {1, 1, 8, 8, 4, 4}},
      {7, 5, 1, 1, 3, 2, {3, 3, 8, 8, 9, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.hf << "x" << c.vf);
    ComponentGeometry g = ComputeGeometry(c.w, c.h, c.hf, c.vf, c.hmax, c.vmax);
    EXPECT_EQ(g.cw, c.g.cw);
    EXPECT_EQ(g.ch, c.g.ch);
    EXPECT_EQ(g.cwp, c.g.cwp);
    EXPECT_EQ(g.chp, c.g.chp);
    EXPECT_EQ(g.ew, c.g.ew);
    EXPECT_EQ(g.eh, c.g.eh);
  }
  // Rounding 2147483647 up to a multiple of 8 gives 2147483648, one past the int range, so the
  // geometry must raise error 6 rather than wrap.
  EXPECT_TRUE(test::RaisesError([] { ComputeGeometry(2147483647, 2147483647, 1, 1, 1, 1); }, 6));
}

// Owns a zero-filled buffer with rows of exactly 3 * w bytes, without alignment padding. The view
// points into that buffer, so a copied Surface would still address the original's bytes.
struct Surface {
  std::vector<uint8_t> bytes;
  WorkSurface s;
  Surface(int w, int h) : bytes(size_t(w) * 3 * h) { s = WorkSurface{bytes.data(), w * 3, w, h}; }
  uint8_t* Pixel(int x, int y) { return s.Row(y) + 3 * x; }
};

TEST(PadComponentAreaTest, RepeatsLastColumnThenLastRow) {
  // A 5x3 component in a 16x16 surface: its area is the bottom 8 rows, columns 0..7.
  Surface surface(16, 16);
  ComponentGeometry g{5, 3, 8, 8, 5, 3};
  // Values start at 1, so a written sample differs from the zero fill, and each encodes its
  // position: column 2 of row 1 holds 13.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) surface.Pixel(x, 8 + y)[0] = static_cast<uint8_t>(10 * y + x + 1);
  PadComponentArea(surface.s, g);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Clamping to the last real column and row gives the expected padding: position (7, 6) maps
      // to (4, 2), which holds 25.
      int sx = std::min(x, 4), sy = std::min(y, 2);
      EXPECT_EQ(surface.Pixel(x, 8 + y)[0], 10 * sy + sx + 1) << x << "," << y;
    }
  }
  EXPECT_EQ(surface.Pixel(8, 8)[0], 0) << "nothing right of the area";
  EXPECT_EQ(surface.Pixel(0, 7)[0], 0) << "nothing above the area";
}

TEST(ExtendEdgesTest, RepeatsTheImageEdges) {
  Surface surface(8, 8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) surface.Pixel(x, y)[1] = static_cast<uint8_t>(1 + x + 3 * y);
  // The 3x3 image grows to 4x5 from the top-left corner, so the new corner (3, 4) repeats the 9
  // stored at (2, 2).
  ExtendEdges(surface.s, 3, 3, 4, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(surface.Pixel(x, y)[1], 1 + std::min(x, 2) + 3 * std::min(y, 2));
  EXPECT_EQ(surface.Pixel(4, 0)[1], 0);
}

TEST(SampleComponentTest, FastPathEqualsReference) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> byte(0, 255);
  Surface surface(40, 24);
  for (uint8_t& b : surface.bytes) b = static_cast<uint8_t>(byte(rng));
  EncoderState state;
  ComponentGeometry g = ComputeGeometry(37, 17, 1, 1, 1, 1);
  for (int i = 0; i < 3; ++i) {
    JpegComponent fast, reference;
    SampleComponent(surface.s, g, kConversion[i], state.quant[i > 0], fast);
    SampleComponentReference(surface.s, g, kConversion[i], state.quant[i > 0], reference);
    // 37 columns round up to 40 and 17 rows to 24, giving 5 by 3 blocks, which is also the surface
    // size.
    EXPECT_EQ(fast.blocks_wide, 5);
    EXPECT_EQ(fast.blocks_high, 3);
    EXPECT_EQ(fast.coefficients, reference.coefficients) << "component " << i;
  }
}

}  // namespace
}  // namespace qor::jpeg

namespace qor::jpeg {
namespace {

// Three components sampled in one pass over a shared rendering give each the coefficients of
// the block-by-block reference, on areas whose width leaves a partial vector step.
TEST(SampleComponentsTest, SharedPassEqualsReferencePerComponent) {
  const int sizes[][2] = {{37, 17}, {9, 8}, {61, 23}};
  std::mt19937 rng(11);
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
    const ComponentGeometry g = ComputeGeometry(size[0], size[1], 1, 1, 1, 1);
    // Sized by the padded extents, so a 9x8 area still gets a 16x8 surface and its last blocks lie
    // inside the buffer.
    Surface surface(g.cwp, g.chp);
    for (uint8_t& b : surface.bytes) b = static_cast<uint8_t>(rng());
    EncoderState state;
    JpegComponent shared[3];
    ComponentJob jobs[3];
    // A job holds only pointers, so the state and the output components must outlive the call. The
    // first component uses quantizer slot 0, the other two share slot 1.
    for (int i = 0; i < 3; ++i) jobs[i] = {&kConversion[i], &state.quant[i > 0], &shared[i]};
    SampleComponents(surface.s, g, jobs, 3);
    for (int i = 0; i < 3; ++i) {
      JpegComponent reference;
      SampleComponentReference(surface.s, g, kConversion[i], state.quant[i > 0], reference);
      EXPECT_TRUE(shared[i].sampled);
      EXPECT_EQ(shared[i].coefficients, reference.coefficients) << "component " << i;
    }
  }
}

}  // namespace
}  // namespace qor::jpeg

namespace qor::jpeg {
namespace {

// Every colour, through every conversion row of the encoder, gives at every level the sample
// of one rounding of the exact sum, whether the row is converted alone or with one or two
// others (the loops differ by component count). Rows of 65,541 pixels leave a tail for each
// vector path.
TEST(ConvertRowTest, EveryColourIsTheRoundedExactSumOnEveryLevel) {
  struct Restore {
    ~Restore() { LimitSimdLevel(SimdLevel::kAvx512); }
  } restore;
  constexpr int32_t kCount = 65536 + 5;
  std::vector<uint8_t> pixels(size_t(kCount) * 3 + 16);
  std::vector<float> got(size_t(kCount) * kMaxJobs), expected(kCount);
  std::vector<ConversionRow> rows(kConversion.begin(), kConversion.end());
  rows.insert(rows.end(), kConversionRgb.begin(), kConversionRgb.end());
  float* out[kMaxJobs];
  for (int32_t k = 0; k < kMaxJobs; ++k) out[k] = got.data() + size_t(k) * kCount;
  for (SimdLevel level : {SimdLevel::kBaseline, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
    LimitSimdLevel(level);
    for (int red = 0; red < 256; ++red) {
      for (int32_t x = 0; x < kCount; ++x) {
        const int32_t gb = x % 65536;
        pixels[3 * x] = static_cast<uint8_t>(gb & 0xFF);
        pixels[3 * x + 1] = static_cast<uint8_t>(gb >> 8);
        pixels[3 * x + 2] = static_cast<uint8_t>(red);
      }
      // Row i alone, then with its neighbours: every row goes through each loop on some colours.
      for (size_t i = 0; i < rows.size(); ++i) {
        const int32_t together = 1 + static_cast<int32_t>((i + red) % kMaxJobs);
        const size_t first = std::min(i, rows.size() - together);
        ConvertRow(pixels.data(), kCount, rows.data() + first, together, out);
        const ConversionRow& row = rows[i];
        for (int32_t x = 0; x < kCount; ++x) {
          const uint8_t* p = pixels.data() + 3 * x;
          expected[x] = static_cast<float>(double(row.kr) * p[2] + double(row.kg) * p[1] + double(row.kb) * p[0] +
                                           double(row.offset));
        }
        ASSERT_EQ(0, std::memcmp(out[i - first], expected.data(), sizeof(float) * kCount))
            << "level " << int(level) << ", red " << red << ", factors " << row.kr << " " << row.kg << " " << row.kb
            << ", with " << together << " rows";
      }
    }
  }
}

}  // namespace
}  // namespace qor::jpeg
