// Conversion: the bitmap format each colour type and depth becomes, colour tables, keys and
// alpha over the background, on small images made for the case.
#include <gtest/gtest.h>

#include "png_reference.h"
#include "qor/imaging/png/adam7.h"
#include "qor/imaging/png/png_decoder.h"

namespace qor::png {
namespace {

using test::PngWriter;

// Bgr lists blue first, so this is pure blue. It differs from the red, green and grey samples
// below, which makes a pixel showing the background easy to tell.
constexpr Bgr kBlue{255, 0, 0};

// Filtered scanlines (filter 0) from packed rows.
std::vector<uint8_t> Scanlines(const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<uint8_t> raw;
  for (const auto& r : rows) {
    // Filter type 0 stores the row as it is, so the bytes given by a test are the samples the
    // decoder sees.
    raw.push_back(0);
    raw.insert(raw.end(), r.begin(), r.end());
  }
  return raw;
}

// A failed decode is reported but does not stop the caller, which then goes on with whatever is in
// the result. Tests that expect an error call DecodePng themselves.
BitmapRows Decode(const std::vector<uint8_t>& file, Bgr background = kBlue) {
  PngDecoder decoder;
  BitmapRows out;
  EXPECT_EQ(DecodePng(decoder, file, background, out), DecodeError::kNone);
  return out;
}

std::vector<uint8_t> Plte(std::initializer_list<Bgr> rgb_entries) {
  std::vector<uint8_t> d;
  // PLTE stores red, green, blue, the reverse of the order in which a Bgr is written.
  for (const Bgr& e : rgb_entries) d.insert(d.end(), {e.red, e.green, e.blue});
  return d;
}

TEST(ConvertTest, BitmapFormatPerColourTypeAndDepth) {
  struct Case {
    uint8_t colour, depth, interlace;
    bool trns;
    int bits;
    bool top_down;
  };
  // Bitmaps have no 2-bit format here, so depth 2 widens to 8, as do interlaced images of lower
  // depth. Truecolour, alpha and any image with tRNS become 24 bits. Rows are bottom-up just for
  // truecolour with tRNS and for the two alpha types.
  const Case cases[] = {
      {0, 1, 0, false, 1, true},  {0, 2, 0, false, 8, true},   {0, 4, 0, false, 4, true},    {0, 8, 0, false, 8, true},
      {0, 16, 0, false, 8, true}, {0, 1, 1, false, 8, true},   {0, 4, 1, false, 8, true},    {3, 1, 0, false, 1, true},
      {3, 2, 0, false, 8, true},  {3, 4, 0, false, 4, true},   {3, 8, 0, false, 8, true},    {3, 4, 1, false, 8, true},
      {2, 8, 0, false, 24, true}, {2, 16, 1, false, 24, true}, {0, 8, 0, true, 24, true},    {3, 4, 0, true, 24, true},
      {2, 8, 0, true, 24, false}, {4, 8, 0, false, 24, false}, {6, 16, 0, false, 24, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "colour " << int(c.colour) << " depth " << int(c.depth) << " interlace "
                                    << int(c.interlace) << " tRNS " << c.trns);
    const int channels = c.colour == 2 ? 3 : c.colour == 4 ? 2 : c.colour == 6 ? 4 : 1;
    const int width = 9, height = 3;
    // Rounds up to whole bytes. A width of 9 leaves a partly used last byte at the low depths: 9
    // bits take 2 bytes, and 36 bits take 5.
    const size_t row_bytes = (static_cast<size_t>(width) * channels * c.depth + 7) / 8;
    PngWriter png;
    png.Ihdr(width, height, c.depth, c.colour, c.interlace);
    // The filler 0x11 gives index 1 at 4 bits, within these 16 entries. At 8 bits it gives index
    // 17, past the palette, which passes because that case has no tRNS.
    if (c.colour == 3) png.Chunk("PLTE", std::vector<uint8_t>(3 * 16, 0x40));
    // The length depends on the colour type: three 16-bit samples for truecolour, one for grey,
    // and one alpha byte per listed entry for a palette.
    if (c.trns) png.Chunk("tRNS", std::vector<uint8_t>(c.colour == 2 ? 6 : c.colour == 0 ? 2 : 1, 0));
    std::vector<uint8_t> raw;
    if (c.interlace) {
      // Interlaced data is a run of small images, each with its own row length and a filter byte
      // on every row.
      for (const PassGeometry& g : Adam7Passes(width, height, channels * c.depth)) {
        // An empty pass adds nothing to the stream, not even filter bytes. With 3 rows this
        // happens to the pass that starts at row 4.
        if (!g.HasData()) continue;
        for (int64_t r = 0; r < g.rows; ++r) {
          raw.push_back(0);
          raw.insert(raw.end(), static_cast<size_t>(g.row_bytes), 0x11);
        }
      }
    } else {
      raw = Scanlines(std::vector<std::vector<uint8_t>>(height, std::vector<uint8_t>(row_bytes, 0x11)));
    }
    png.Idat(raw).Iend();
    const BitmapRows out = Decode(png.Bytes());
    EXPECT_EQ(out.bits, c.bits);
    EXPECT_EQ(out.top_down, c.top_down);
    EXPECT_EQ(out.rows.size(), out.Stride() * height);
    // The table has room for every index the depth can hold, whatever the length of PLTE: 2, 16 or
    // 256 entries, and none at 24 bits.
    EXPECT_EQ(out.colours.size(), c.bits <= 8 ? size_t{1} << c.bits : 0u);
  }
}

TEST(ConvertTest, RowsArePaddedToFourBytes) {
  // Truecolour 5 wide: 15 bytes a row, 16 in the bitmap; grey 1-bit 10 wide: 4 bytes.
  PngWriter rgb;
  rgb.Ihdr(5, 2, 8, 2).Idat(Scanlines({std::vector<uint8_t>(15, 7), std::vector<uint8_t>(15, 9)})).Iend();
  const BitmapRows a = Decode(rgb.Bytes());
  EXPECT_EQ(a.Stride(), 16u);
  EXPECT_EQ(a.rows[15], 0);
  // The second row starts at byte 16, so this pixel is read wrongly if the padding is left out of
  // the stride.
  EXPECT_EQ(a.Pixel(4, 1), (Bgr{9, 9, 9}));

  PngWriter grey;
  // Ten 1-bit pixels fill 2 bytes, padded to 4. The leftmost pixel is the highest bit, so 0xA0,
  // binary 10100000, starts with white and then black.
  grey.Ihdr(10, 1, 1, 0).Idat(Scanlines({{0xA0, 0x40}})).Iend();
  const BitmapRows b = Decode(grey.Bytes());
  EXPECT_EQ(b.bits, 1);
  EXPECT_EQ(b.Stride(), 4u);
  EXPECT_EQ(b.colours[0], (BgrQuad{0, 0, 0, 0}));
  EXPECT_EQ(b.colours[1], (BgrQuad{255, 255, 255, 0}));
  EXPECT_EQ(b.Pixel(0, 0), (Bgr{255, 255, 255}));
  EXPECT_EQ(b.Pixel(1, 0), (Bgr{0, 0, 0}));
}

TEST(ConvertTest, PaletteTablesTakeTheFirstEntries) {
  const Bgr red{0, 0, 255}, green{0, 255, 0}, grey{128, 128, 128};
  // 1 bit with a 3-entry palette keeps the first two colours.
  PngWriter one;
  // 0x40 is binary 01000000, which gives index 0 and then index 1.
  one.Ihdr(2, 1, 1, 3).Chunk("PLTE", Plte({red, green, grey})).Idat(Scanlines({{0x40}})).Iend();
  const BitmapRows a = Decode(one.Bytes());
  EXPECT_EQ(a.Pixel(0, 0), red);
  EXPECT_EQ(a.Pixel(1, 0), green);
  // 4 bits with 20 entries uses the first 16; a missing entry is black.
  std::vector<uint8_t> twenty;
  for (int i = 0; i < 20; ++i) twenty.insert(twenty.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  PngWriter four;
  // The high half of the byte is the left pixel, so 0xF3 gives index 15 and then 3. Entry i is
  // grey level i, so the colour shows which entry was used.
  four.Ihdr(2, 1, 4, 3).Chunk("PLTE", twenty).Idat(Scanlines({{0xF3}})).Iend();
  const BitmapRows b = Decode(four.Bytes());
  EXPECT_EQ(b.colours.size(), 16u);
  EXPECT_EQ(b.Pixel(0, 0), (Bgr{15, 15, 15}));
  PngWriter short_palette;
  short_palette.Ihdr(2, 1, 4, 3).Chunk("PLTE", Plte({red})).Idat(Scanlines({{0x01}})).Iend();
  EXPECT_EQ(Decode(short_palette.Bytes()).Pixel(1, 0), (Bgr{0, 0, 0}));
}

TEST(ConvertTest, TransparencyShowsTheBackground) {
  const Bgr red{0, 0, 255}, green{0, 255, 0};
  // A palette tRNS of one byte 0: index 0 shows the background, index 1 stays opaque.
  PngWriter palette;
  palette.Ihdr(2, 1, 8, 3).Chunk("PLTE", Plte({red, green})).Chunk("tRNS", {0}).Idat(Scanlines({{0, 1}})).Iend();
  const BitmapRows a = Decode(palette.Bytes());
  EXPECT_EQ(a.Pixel(0, 0), kBlue);
  EXPECT_EQ(a.Pixel(1, 0), green);
  // A palette index past the palette, in an image with tRNS, fails.
  PngWriter beyond;
  // The same short palette without tRNS gives black, as in the test above; with tRNS the load must
  // end in an error.
  beyond.Ihdr(2, 1, 8, 3).Chunk("PLTE", Plte({red})).Chunk("tRNS", {0}).Idat(Scanlines({{0, 1}})).Iend();
  PngDecoder decoder;
  BitmapRows out;
  EXPECT_EQ(DecodePng(decoder, beyond.Bytes(), kBlue, out), DecodeError::kBadPaletteIndex);
  // Grey 8-bit with key 0: black pixels show the background.
  PngWriter grey;
  // A grey key takes two bytes even when the samples have 8 bits.
  grey.Ihdr(2, 1, 8, 0).Chunk("tRNS", {0, 0}).Idat(Scanlines({{0, 200}})).Iend();
  const BitmapRows b = Decode(grey.Bytes());
  EXPECT_EQ(b.Pixel(0, 0), kBlue);
  EXPECT_EQ(b.Pixel(1, 0), (Bgr{200, 200, 200}));
  // Truecolour + alpha 128: red over blue is red 128, blue 127.
  PngWriter rgba;
  // The three pixels cover a partial alpha and both ends. At 128 the red is 255 * 128 / 255 = 128
  // and the blue behind it 255 * 127 / 255 = 127; 255 and 0 must give the pixel and the background
  // exactly.
  rgba.Ihdr(3, 1, 8, 6).Idat(Scanlines({{255, 0, 0, 128, 255, 0, 0, 255, 255, 0, 0, 0}})).Iend();
  const BitmapRows c = Decode(rgba.Bytes());
  EXPECT_EQ(c.Pixel(0, 0), (Bgr{127, 0, 128}));
  EXPECT_EQ(c.Pixel(1, 0), red);
  EXPECT_EQ(c.Pixel(2, 0), kBlue);
}

// 16-bit keys compare all 16 bits: samples that share the key's high byte stay opaque.
TEST(ConvertTest, SixteenBitKeysCompareAtSixteenBits) {
  PngWriter grey;
  // The samples are 0x1234, equal to the key, and 0x1299. Cutting them to 8 bits before the
  // comparison would make both transparent.
  grey.Ihdr(2, 1, 16, 0).Chunk("tRNS", {0x12, 0x34}).Idat(Scanlines({{0x12, 0x34, 0x12, 0x99}})).Iend();
  const BitmapRows a = Decode(grey.Bytes());
  EXPECT_EQ(a.Pixel(0, 0), kBlue);
  EXPECT_EQ(a.Pixel(1, 0), (Bgr{0x12, 0x12, 0x12}));

  PngWriter rgb;
  // The second pixel differs from the key in the last low byte alone, 0xCC04 against 0xCC03, so
  // one unequal channel is enough to keep it opaque.
  rgb.Ihdr(2, 1, 16, 2)
      .Chunk("tRNS", {0xAA, 0x01, 0xBB, 0x02, 0xCC, 0x03})
      .Idat(Scanlines({{0xAA, 0x01, 0xBB, 0x02, 0xCC, 0x03, 0xAA, 0x01, 0xBB, 0x02, 0xCC, 0x04}}))
      .Iend();
  const BitmapRows b = Decode(rgb.Bytes());
  EXPECT_EQ(b.Pixel(0, 0), kBlue);
  EXPECT_EQ(b.Pixel(1, 0), (Bgr{0xCC, 0xBB, 0xAA}));
  // libpng agrees on both.
  for (const auto* file : {&grey.Bytes(), &rgb.Bytes()}) {
    const auto reference = test::ReferenceDecode(*file, kBlue);
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(test::ToRgb(Decode(*file)).rgb, reference->rgb);
  }
}

TEST(ConvertTest, SixteenBitImagesRenderAsTheirHighBytes) {
  std::vector<uint8_t> wide, narrow;
  for (int i = 0; i < 12; ++i) {
    // The low bytes are large so that rounding would show: the first sample, 0x00FF, would round
    // to 1, while its high byte is 0.
    wide.insert(wide.end(), {uint8_t(i * 20), uint8_t(255 - i)});
    narrow.push_back(uint8_t(i * 20));
  }
  PngWriter a, b;
  a.Ihdr(4, 1, 16, 2).Idat(Scanlines({wide})).Iend();
  b.Ihdr(4, 1, 8, 2).Idat(Scanlines({narrow})).Iend();
  EXPECT_EQ(test::ToRgb(Decode(a.Bytes())).rgb, test::ToRgb(Decode(b.Bytes())).rgb);
}

// Icons need the alpha itself, so this path takes no background and blends nothing. ReadFile has
// to come first, as it supplies the image that DecodeImageToBgra works on.
TEST(ConvertTest, StraightAlphaForIcons) {
  PngWriter rgba;
  rgba.Ihdr(2, 1, 8, 6).Idat(Scanlines({{10, 20, 30, 40, 50, 60, 70, 0}})).Iend();
  PngDecoder decoder;
  ASSERT_EQ(decoder.ReadFile(rgba.Bytes()), DecodeError::kNone);
  std::vector<uint8_t> bgra;
  ASSERT_EQ(decoder.DecodeImageToBgra(bgra), DecodeError::kNone);
  // Channels are reordered but not multiplied by alpha: 10, 20, 30 at alpha 40 keeps its values,
  // and the fully transparent pixel keeps its colour too.
  EXPECT_EQ(bgra, (std::vector<uint8_t>{30, 20, 10, 40, 70, 60, 50, 0}));
}

}  // namespace
}  // namespace qor::png
