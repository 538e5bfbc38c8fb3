// Unfiltering and Adam7: each filter at each pixel step against the standard's formulas
// written out plainly, the pass geometry, and whole images against libpng.
#include <gtest/gtest.h>

#include <random>

#include "png_reference.h"
#include "qor/imaging/png/adam7.h"
#include "qor/imaging/png/png_decoder.h"
#include "qor/imaging/png/unfilter.h"

namespace qor::png {
namespace {

// ISO/IEC 15948 §9, byte by byte, with no specialisation.
std::vector<uint8_t> PlainUnfilter(std::vector<uint8_t> row, int type, const std::vector<uint8_t>& prev, int step) {
  for (size_t i = 0; i < row.size(); ++i) {
    const int a = i >= static_cast<size_t>(step) ? row[i - step] : 0;
    const int b = prev[i];
    const int c = i >= static_cast<size_t>(step) ? prev[i - step] : 0;
    int pred = 0;
    switch (type) {
      case 1:
        pred = a;
        break;
      case 2:
        pred = b;
        break;
      case 3:
        pred = (a + b) / 2;
        break;
      case 4: {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
        break;
      }
      default:
        break;
    }
    row[i] = static_cast<uint8_t>(row[i] + pred);
  }
  return row;
}

TEST(UnfilterTest, EveryFilterAtEveryStepMatchesTheStandard) {
  std::mt19937 rng(7);
  for (int step : {1, 2, 3, 4, 5, 6, 8}) {
    for (int type = 0; type <= 7; ++type) {
      for (size_t length : {size_t{1}, size_t{3}, size_t{17}, size_t{96}}) {
        SCOPED_TRACE(testing::Message() << "step " << step << " type " << type << " length " << length);
        std::vector<uint8_t> row(length), prev(length);
        for (auto& v : row) v = static_cast<uint8_t>(rng());
        for (auto& v : prev) v = static_cast<uint8_t>(rng());
        std::vector<uint8_t> ours = row;
        UnfilterRow(ours, static_cast<uint8_t>(type), prev, step);
        EXPECT_EQ(ours, PlainUnfilter(row, type > 4 ? 0 : type, prev, step));
      }
    }
  }
}

TEST(UnfilterTest, PaethTiesPreferAboveOverUpperLeft) {
  // Second byte: a = 0, b = 6, c = 2, so p = 4 and b and c are equally near: b wins.
  // (The first byte has a = c = 0 and predicts b = 2, giving 254 + 2 = 0.)
  std::vector<uint8_t> row = {254, 1};
  UnfilterRow(row, 4, std::vector<uint8_t>{2, 6}, 1);
  EXPECT_EQ(row, (std::vector<uint8_t>{0, 7}));
}

TEST(UnfilterTest, ImageRowsAreUnfilteredAgainstTheRowAbove) {
  // Two rows of 3 bytes: the first Up against zeros, the second Sub then Up.
  Bytes image = {2, 1, 2, 3, 2, 10, 20, 30, 9, 9};
  ASSERT_TRUE(UnfilterImage(image, 2, 4, 1));
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), (std::vector<uint8_t>{1, 2, 3, 11, 22, 33}));
  Bytes shortened = {0, 1, 2, 3, 0, 4};
  EXPECT_FALSE(UnfilterImage(shortened, 2, 4, 1));
}

TEST(Adam7Test, PassGeometry) {
  struct Case {
    int64_t width, height, bpp;
    std::array<int64_t, 7> widths, rows;
  };
  const Case cases[] = {
      {5, 8, 8, {1, 1, 2, 1, 3, 2, 5}, {1, 1, 1, 2, 2, 4, 4}},
      {8, 1, 8, {1, 1, 2, 2, 4, 4, 8}, {1, 1, 0, 1, 0, 1, 0}},  // height 1: passes 1, 2, 4, 6
      {1, 1, 8, {1, 0, 1, 0, 1, 0, 1}, {1, 1, 0, 1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    const auto passes = Adam7Passes(c.width, c.height, c.bpp);
    for (int p = 0; p < 7; ++p) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " pass " << p + 1);
      EXPECT_EQ(passes[p].width, c.widths[p]);
      EXPECT_EQ(passes[p].rows, c.rows[p]);
    }
  }
  // A 1 × 1 image carries only pass 1: a filter byte and one pixel byte.
  EXPECT_EQ(InterlacedDataSize(1, 1, 8), 2);
}

TEST(Adam7Test, SubByteImagesGiveOneValuePerByte) {
  // 3 × 1 at 1 bit: pass 1 holds column 0, pass 4 column 2, pass 6 column 1.
  PngHeader h{3, 1, 1, 0, 0, 0, 1};
  ImageGeometry g;
  ASSERT_EQ(CheckHeader(h, INT64_MAX, g), HeaderCheck::kOk);
  Bytes data = {0, 0x80, 0, 0x80, 0, 0x00};
  ASSERT_EQ(InterlacedDataSize(3, 1, 1), 6);
  ASSERT_EQ(g.inflated_bytes, 6u);
  ASSERT_TRUE(DeinterlaceImage(data, g));
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), (std::vector<uint8_t>{1, 0, 1}));
  Bytes truncated = {0, 0x80, 0, 0x80, 0};
  EXPECT_FALSE(DeinterlaceImage(truncated, g));
}

// Interlaced images below 8 bits per pixel carry more than rows × row bytes: the expected size
// is the exact sum over the passes, so they decode whole.
TEST(Adam7Test, NarrowInterlacedImagesDecodeWhole) {
  for (auto [w, h, depth] : {std::tuple{3, 256, 1}, std::tuple{1, 97, 2}, std::tuple{5, 300, 4}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h << " depth " << depth);
    const int64_t size = InterlacedDataSize(w, h, depth);
    if (w == 3) {
      EXPECT_EQ(size, 896);  // rows × row bytes would be 768
    }
    // Filter bytes 0, pixel bytes alternating.
    std::vector<uint8_t> raw;
    for (const PassGeometry& g : Adam7Passes(w, h, depth)) {
      if (!g.HasData()) continue;
      for (int64_t r = 0; r < g.rows; ++r) {
        raw.push_back(0);
        for (int64_t i = 0; i < g.row_bytes; ++i) raw.push_back(static_cast<uint8_t>(0x5A ^ (r * 3 + i)));
      }
    }
    ASSERT_EQ(static_cast<int64_t>(raw.size()), size);
    test::PngWriter png;
    png.Ihdr(w, h, static_cast<uint8_t>(depth), 0, 1).Idat(raw).Iend();
    const auto reference = test::ReferenceDecode(png.Bytes(), {});
    ASSERT_TRUE(reference.has_value());
    PngDecoder decoder;
    BitmapRows out;
    ASSERT_EQ(DecodePng(decoder, png.Bytes(), {}, out), DecodeError::kNone);
    EXPECT_EQ(test::ToRgb(out).rgb, reference->rgb);
  }
}

}  // namespace
}  // namespace qor::png
