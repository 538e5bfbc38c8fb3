// The graphics calls: handle checks, blits across formats, raster operations, stretching,
// parallelogram blits, row reading with colour matching and colour tables.
#include "qor/platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <thread>

#include "dc_fixture.h"

namespace qor {
namespace {

using test::DibDc;
using test::Rgb;

// Sixteen distinct colours, representable in every format with this table.
std::vector<gdi::RgbQuad> SixteenColours() {
  std::vector<gdi::RgbQuad> t;
  // Blue climbs in steps of 16, so no two entries are equal. Entry 3, for example, is blue 48,
  // green 231, red 104 (111 & 0xF8). Entry 0 is full green, so black is not in the table.
  for (int i = 0; i < 16; ++i) {
    t.push_back(gdi::RgbQuad{static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 8),
                             static_cast<uint8_t>((i * 37) & 0xF8), 0});
  }
  return t;
}

// A table entry is stored blue first while Rgb takes red first; the fourth byte of the entry is
// dropped.
gdi::ColorRef ColourOf(const gdi::RgbQuad& q) { return Rgb(q.red, q.green, q.blue); }

TEST(GdiHandles, StaleAndWrongKindHandlesFailCleanly) {
  // Counted before the inner scope opens and compared after it closes, when the fixture is gone
  // too: a handle leaked by a refused call shows as a difference.
  const size_t before = gdi::LiveHandleCount();
  {
    DibDc a(4, 4, 24);
    const gdi::HDC dead = gdi::CreateCompatibleDC(0);
    // An assertion rather than an expectation: the checks below mean something only if this handle
    // was live and is now deleted.
    ASSERT_TRUE(gdi::DeleteDC(dead));
    EXPECT_FALSE(gdi::DeleteDC(dead));
    EXPECT_FALSE(gdi::BitBlt(dead, 0, 0, 1, 1, a.dc(), 0, 0, gdi::kSrcCopy));
    EXPECT_FALSE(gdi::BitBlt(a.dc(), 0, 0, 1, 1, dead, 0, 0, gdi::kSrcCopy));
    // A bitmap handle is not a context, a context is not a bitmap.
    EXPECT_FALSE(gdi::BitBlt(a.bitmap(), 0, 0, 1, 1, a.dc(), 0, 0, gdi::kSrcCopy));
    EXPECT_FALSE(gdi::DeleteObject(a.dc()));
    EXPECT_EQ(gdi::SelectObject(a.dc(), a.dc()), 0u);
    gdi::BitmapObject o;
    EXPECT_EQ(gdi::GetObjectA(a.dc(), sizeof o, &o), 0);
    // 12345 was not obtained from any call. Zero signals failure here, since a successful call
    // returns the previous mode.
    EXPECT_EQ(gdi::SetStretchBltMode(12345, gdi::kHalftone), 0);
  }
  EXPECT_EQ(gdi::LiveHandleCount(), before);
}

TEST(GdiHandles, SelectedBitmapCannotBeDeletedOrSelectedTwice) {
  DibDc a(2, 2, 24);
  EXPECT_FALSE(gdi::DeleteObject(a.bitmap()));  // still selected: refused, still usable
  a.Set(1, 1, Rgb(1, 2, 3));
  EXPECT_EQ(a.Get(1, 1), Rgb(1, 2, 3));
  const gdi::HDC other = gdi::CreateCompatibleDC(0);
  // The bitmap is still selected into the fixture's context, so the second selection is refused
  // with zero and this context keeps its initial bitmap, which the next lines read.
  EXPECT_EQ(gdi::SelectObject(other, a.bitmap()), 0u);
  // The initial bitmap of a context is a stock object: deleting it changes nothing.
  const gdi::HGDIOBJ stock = gdi::GetCurrentObject(other, gdi::kObjBitmap);
  EXPECT_TRUE(gdi::DeleteObject(stock));
  EXPECT_EQ(gdi::GetCurrentObject(other, gdi::kObjBitmap), stock);
  EXPECT_TRUE(gdi::DeleteDC(other));
}

TEST(GdiHandles, HandlesBelongToTheirThread) {
  DibDc a(2, 2, 24);
  const gdi::HDC dc = a.dc();
  // Both start as true, the result that would be wrong, so the checks after the join pass only if
  // the calls really ran and were refused.
  bool blit = true, deleted = true;
  // The join comes at once: the lambda writes to locals by reference, and destroying a thread that
  // is still joinable ends the program. The results are checked afterwards on the owning thread.
  std::thread([&] {
    // The thread makes a target of its own, so the foreign source handle is the only reason left
    // for the blit to fail.
    DibDc mine(2, 2, 24);
    blit = gdi::BitBlt(mine.dc(), 0, 0, 2, 2, dc, 0, 0, gdi::kSrcCopy);
    deleted = gdi::DeleteDC(dc);
  }).join();
  EXPECT_FALSE(blit);
  EXPECT_FALSE(deleted);
  // Back on the owning thread the context still has its bitmap: the refused deletion did not
  // damage it.
  EXPECT_NE(gdi::GetCurrentObject(dc, gdi::kObjBitmap), 0u);
}

TEST(GdiBitmaps, CreateDibSectionChecksTheHeader) {
  struct Case {
    int width, height, bpp, planes;
    uint32_t compression;
    bool ok;
  };
  // The accepted cases cover each supported depth and one negative height. The refused ones each
  // break one rule: depth, zero width, zero height, planes, compression, and finally a size of
  // 2^20 x 2^20 x 4 = 2^42 bytes, which no 32-bit byte count can hold.
  const Case cases[] = {
      {4, 4, 1, 1, 0, true},   {4, -4, 4, 1, 0, true},  {4, 4, 8, 1, 0, true},  {4, 4, 16, 1, 0, true},
      {4, 4, 24, 1, 0, true},  {4, 4, 32, 1, 0, true},  {4, 4, 7, 1, 0, false}, {0, 4, 24, 1, 0, false},
      {4, 0, 24, 1, 0, false}, {4, 4, 24, 2, 0, false}, {4, 4, 8, 1, 1, false}, {1 << 20, 1 << 20, 32, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp);
    gdi::BitmapInfo info;
    info.bmiHeader.biWidth = c.width;
    info.bmiHeader.biHeight = c.height;
    info.bmiHeader.biBitCount = static_cast<uint16_t>(c.bpp);
    info.bmiHeader.biPlanes = static_cast<uint16_t>(c.planes);
    info.bmiHeader.biCompression = c.compression;
    // A non-null marker that is never dereferenced. A refused call has to overwrite it with null,
    // which the check below would miss if the pointer started out null.
    void* bits = reinterpret_cast<void*>(1);
    const gdi::HBITMAP b = gdi::CreateDIBSection(0, &info, gdi::kDibRgbColors, &bits);
    EXPECT_EQ(b != 0, c.ok);
    EXPECT_EQ(bits != nullptr, c.ok);
    if (b) {
      gdi::BitmapObject o;
      ASSERT_NE(gdi::GetObjectA(b, sizeof o, &o), 0);
      EXPECT_EQ(o.bmWidth, c.width);
      // The object reports the height without its sign, so a top-down bitmap made with -4 gives 4
      // here.
      EXPECT_EQ(o.bmHeight, std::abs(c.height));
      EXPECT_EQ(o.bmBitsPixel, c.bpp);
      // Rows are padded to a multiple of 4 bytes: 4 pixels at 1 bit need half a byte and still
      // take 4.
      EXPECT_EQ(o.bmWidthBytes % 4, 0);
      EXPECT_EQ(o.bmBits, bits);
      EXPECT_TRUE(gdi::DeleteObject(b));
    }
  }
}

TEST(GdiBitmaps, RowsAreBottomUpOrTopDownAsTheHeightSays) {
  DibDc up(3, 2, 24, false), down(3, 2, 24, true);
  for (DibDc* d : {&up, &down}) d->Set(0, 0, Rgb(9, 8, 7));  // top-left on screen
  // Bottom-up: the top row is the last in memory; top-down: the first.
  EXPECT_EQ(up.bits()[up.stride()], 7);
  // Pixels lie in memory as blue, green, red, so red is at offset 2 of the pixel.
  EXPECT_EQ(up.bits()[up.stride() + 2], 9);
  EXPECT_EQ(down.bits()[0], 7);
  EXPECT_EQ(down.bits()[2], 9);
  EXPECT_EQ(up.stride(), 12u);  // 9 bytes padded to 4
}

// Copy between every pair of formats: exact colours where the target can hold them.
TEST(GdiBitBlt, CopiesExactlyBetweenEveryPairOfFormats) {
  const std::vector<gdi::RgbQuad> sixteen = SixteenColours();
  const std::vector<gdi::RgbQuad> mono = {gdi::RgbQuad{0, 0, 0, 0}, gdi::RgbQuad{255, 255, 255, 0}};
  const int formats[] = {1, 4, 8, 24, 32};
  for (int sb : formats) {
    for (int db : formats) {
      for (bool top_down : {false, true}) {
        SCOPED_TRACE(testing::Message() << sb << " -> " << db << (top_down ? " top-down" : ""));
        // A 1-bit bitmap holds two colours only, so when either side is 1-bit both use the black
        // and white table; otherwise some of the sixteen colours could not survive the copy.
        const bool two = sb == 1 || db == 1;
        const std::vector<gdi::RgbQuad>& palette = two ? mono : sixteen;
        std::vector<gdi::RgbQuad> dst_table = palette;
        if (db == 8) std::reverse(dst_table.begin(), dst_table.end());  // a different order: matched by colour
        // Thirteen pixels end in the middle of a byte at 1 and at 4 bits, so the last, partly used
        // byte of a row is exercised too.
        DibDc src(13, 5, sb, top_down, palette);
        // The target has the opposite row order to the source, so each copy also has to flip the
        // rows in memory; the loop over top_down covers both directions.
        DibDc dst(13, 5, db, !top_down, dst_table);
        for (int y = 0; y < 5; ++y) {
          // The index 3x + y runs through 0 to 40 without a gap, so all sixteen entries occur.
          // With two entries it becomes a checkerboard.
          for (int x = 0; x < 13; ++x) src.Set(x, y, ColourOf(palette[(x * 3 + y) % palette.size()]));
        }
        ASSERT_TRUE(gdi::BitBlt(dst.dc(), 0, 0, 13, 5, src.dc(), 0, 0, gdi::kSrcCopy));
        for (int y = 0; y < 5; ++y) {
          for (int x = 0; x < 13; ++x) {
            ASSERT_EQ(dst.Get(x, y), ColourOf(palette[(x * 3 + y) % palette.size()])) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(GdiBitBlt, ClipsToBothBitmapsAndHandlesOverlap) {
  DibDc a(4, 4, 24);
  // Each pixel records its own position, x in red and y in green, so a misplaced pixel shows where
  // it came from.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) a.Set(x, y, Rgb(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0));
  }
  // Scroll down by one row within the same bitmap: rows must not smear.
  ASSERT_TRUE(gdi::BitBlt(a.dc(), 0, 1, 4, 3, a.dc(), 0, 0, gdi::kSrcCopy));
  // Row y must now hold the old row y - 1. Copying from the top down without care for the overlap
  // would spread row 0 over all the rows below.
  for (int y = 1; y < 4; ++y) EXPECT_EQ(a.Get(2, y), Rgb(2, static_cast<uint8_t>(y - 1), 0));
  // Far outside on either side: nothing happens, nothing breaks.
  DibDc b(2, 2, 24);
  b.Set(0, 0, Rgb(5, 5, 5));
  // Target (0, 0) would take source (4, 4), outside the source: left alone.
  EXPECT_TRUE(gdi::BitBlt(b.dc(), -1, -1, 2, 2, a.dc(), 3, 3, gdi::kSrcCopy));
  EXPECT_EQ(b.Get(0, 0), Rgb(5, 5, 5));
  EXPECT_TRUE(gdi::BitBlt(b.dc(), -1, -1, 2, 2, a.dc(), 2, 2, gdi::kSrcCopy));
  // Target (0, 0) takes source (3, 3). The scroll above put the old row 2 there, hence green 2 and
  // not 3.
  EXPECT_EQ(b.Get(0, 0), Rgb(3, 2, 0));
  // The 2 x 2 block placed at (-1, -1) reaches only (0, 0), so this pixel keeps its initial black.
  EXPECT_EQ(b.Get(1, 1), Rgb(0, 0, 0));
  // Of the 5 x 5 block only target (1, 1) is inside, and it takes source (0, 0), which is black;
  // the neighbour at (0, 0) must stay as it was.
  EXPECT_TRUE(gdi::BitBlt(b.dc(), 1, 1, 5, 5, a.dc(), 0, 0, gdi::kSrcCopy));
  EXPECT_EQ(b.Get(1, 1), Rgb(0, 0, 0));
  EXPECT_EQ(b.Get(0, 0), Rgb(3, 2, 0));
  // An empty intersection counts as success, not as an error.
  EXPECT_TRUE(gdi::BitBlt(b.dc(), 100, 100, 5, 5, a.dc(), -50, -50, gdi::kSrcCopy));
}

TEST(GdiBitBlt, RasterOperations) {
  struct Case {
    uint32_t rop;
    uint8_t expected;  // for source 0b1100'1010 and destination 0b1010'0110
  };
  // The upper four bits pair up as 11, 10, 01 and 00, so one byte tests the whole truth table of
  // an operation. For kSrcErase, 0xCA & ~0xA6 gives 0x48.
  const uint8_t s = 0xCA, d = 0xA6;
  // The operators promote bytes to int, and ~ then sets the high bits as well; the casts cut the
  // result back to the byte that is compared.
  const Case cases[] = {
      {gdi::kSrcCopy, s},
      {gdi::kSrcPaint, static_cast<uint8_t>(s | d)},
      {gdi::kSrcAnd, static_cast<uint8_t>(s & d)},
      {gdi::kSrcInvert, static_cast<uint8_t>(s ^ d)},
      {gdi::kSrcErase, static_cast<uint8_t>(s & ~d)},
      {gdi::kNotSrcCopy, static_cast<uint8_t>(~s)},
      {gdi::kNotSrcErase, static_cast<uint8_t>(~(s | d))},
      {gdi::kMergePaint, static_cast<uint8_t>(~s | d)},
      {gdi::kDstInvert, static_cast<uint8_t>(~d)},
      {gdi::kBlackness, 0x00},
      {gdi::kWhiteness, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.rop);
    DibDc src(1, 1, 24), dst(1, 1, 24);
    // Filling the three bytes of the pixel directly gives every channel the same operand, without
    // going through the colour calls.
    std::memset(src.bits(), s, 3);
    std::memset(dst.bits(), d, 3);
    ASSERT_TRUE(gdi::BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, c.rop));
    EXPECT_EQ(dst.bits()[0], c.expected);
    EXPECT_EQ(dst.bits()[2], c.expected);
  }
  // Operations that need a brush are refused.
  DibDc a(1, 1, 24);
  EXPECT_FALSE(gdi::BitBlt(a.dc(), 0, 0, 1, 1, a.dc(), 0, 0, 0x00F00021));
}

// Reference area mean: every source pixel blown up to a dw × dh block, every target the
// mean of its sw × sh block of cells, rounded half to even.
std::vector<int> BruteForceAreaMean(const std::vector<int>& src, int sw, int sh, int dw, int dh) {
  // The cells form a grid of sw * dw by sh * dh, in which both pictures have whole-numbered pixel
  // edges, so the sums are exact and no floating point is involved.
  std::vector<int> out(static_cast<size_t>(dw) * dh);
  for (int ty = 0; ty < dh; ++ty) {
    for (int tx = 0; tx < dw; ++tx) {
      int64_t sum = 0;
      for (int cy = ty * sh; cy < (ty + 1) * sh; ++cy) {
        // Cell cx lies in source column cx / dw. Shrinking 3 pixels to 2, target 0 covers cells 0,
        // 1 and 2, which belong to columns 0, 0 and 1, so its mean is (2a + b) / 3.
        for (int cx = tx * sw; cx < (tx + 1) * sw; ++cx) sum += src[static_cast<size_t>(cy / dh) * sw + cx / dw];
      }
      const int64_t n = int64_t{sw} * sh;
      int64_t q = sum / n;
      const int64_t r2 = 2 * (sum % n);
      // Comparing twice the remainder with n finds the half without fractions. A sum of 21 over 2
      // cells gives q = 10 and a tie, and 10 is even, so it stays; 27 over 2 gives 13, odd, which
      // goes up to 14. This relies on the sums not being negative.
      if (r2 > n || (r2 == n && (q & 1))) ++q;
      out[static_cast<size_t>(ty) * dw + tx] = static_cast<int>(q);
    }
  }
  return out;
}

TEST(GdiStretchBlt, HalftoneIsTheAreaWeightedMean) {
  struct Case {
    int sw, sh, dw, dh;
  };
  // The sizes mix whole and fractional ratios, an enlargement (5 x 3 to 8 x 7), a case with the
  // width unchanged, and a reduction to a single pixel.
  const Case cases[] = {{4, 1, 2, 1}, {3, 1, 2, 1}, {7, 5, 3, 2}, {10, 10, 3, 7},
                        {5, 3, 8, 7}, {9, 4, 9, 2}, {2, 2, 1, 1}};
  // The fixed seed gives the same pictures in every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    DibDc src(c.sw, c.sh, 24), dst(c.dw, c.dh, 24);
    std::vector<int> channel[3];
    for (auto& ch : channel) ch.resize(static_cast<size_t>(c.sw) * c.sh);
    for (int y = 0; y < c.sh; ++y) {
      for (int x = 0; x < c.sw; ++x) {
        uint8_t v[3];
        for (int k = 0; k < 3; ++k) {
          v[k] = static_cast<uint8_t>(rng() & 0xFF);
          channel[k][static_cast<size_t>(y) * c.sw + x] = v[k];
        }
        // The channels are kept in memory order, 0 for blue up to 2 for red, so they are passed to
        // Rgb in reverse, here and in the comparison below.
        src.Set(x, y, Rgb(v[2], v[1], v[0]));
      }
    }
    // The call returns the previous mode, so this also checks the mode a new context starts with.
    // The mode belongs to the target context, not to the source.
    ASSERT_EQ(gdi::SetStretchBltMode(dst.dc(), gdi::kHalftone), gdi::kBlackOnWhite);
    ASSERT_TRUE(gdi::StretchBlt(dst.dc(), 0, 0, c.dw, c.dh, src.dc(), 0, 0, c.sw, c.sh, gdi::kSrcCopy));
    std::vector<int> expected[3];
    for (int k = 0; k < 3; ++k) expected[k] = BruteForceAreaMean(channel[k], c.sw, c.sh, c.dw, c.dh);
    for (int y = 0; y < c.dh; ++y) {
      for (int x = 0; x < c.dw; ++x) {
        const size_t i = static_cast<size_t>(y) * c.dw + x;
        ASSERT_EQ(dst.Get(x, y), Rgb(static_cast<uint8_t>(expected[2][i]), static_cast<uint8_t>(expected[1][i]),
                                     static_cast<uint8_t>(expected[0][i])))
            << x << "," << y;
      }
    }
  }
}

TEST(GdiStretchBlt, HalftoneRoundsHalvesToEven) {
  // Pairs averaged 2 -> 1: 10.5 -> 10, 13.5 -> 14, 0.5 -> 0, 254.5 -> 254.
  const uint8_t pairs[][2] = {{10, 11}, {13, 14}, {0, 1}, {254, 255}};
  const uint8_t expected[] = {10, 14, 0, 254};
  DibDc src(8, 1, 24), dst(4, 1, 24);
  for (int i = 0; i < 4; ++i) {
    // Only red carries the test values; green and blue stay zero and must come out as zero.
    src.Set(2 * i, 0, Rgb(pairs[i][0], 0, 0));
    src.Set(2 * i + 1, 0, Rgb(pairs[i][1], 0, 0));
  }
  gdi::SetStretchBltMode(dst.dc(), gdi::kHalftone);
  ASSERT_TRUE(gdi::StretchBlt(dst.dc(), 0, 0, 4, 1, src.dc(), 0, 0, 8, 1, gdi::kSrcCopy));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dst.Get(i, 0), Rgb(expected[i], 0, 0)) << i;
}

TEST(GdiStretchBlt, ClippedTargetMatchesTheUnclippedResult) {
  DibDc src(12, 9, 24), whole(5, 4, 24), part(3, 3, 24);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 12; ++x) src.Set(x, y, Rgb(static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 25), 7));
  }
  for (DibDc* d : {&whole, &part}) gdi::SetStretchBltMode(d->dc(), gdi::kHalftone);
  ASSERT_TRUE(gdi::StretchBlt(whole.dc(), 0, 0, 5, 4, src.dc(), 0, 0, 12, 9, gdi::kSrcCopy));
  // The full 5 x 4 target is still asked for, moved by (-2, -1), and the bitmap cuts it to the
  // lower right 3 x 3. Clipping must not change which source pixels a target pixel averages, so
  // part (x, y) has to equal whole (x + 2, y + 1).
  ASSERT_TRUE(gdi::StretchBlt(part.dc(), -2, -1, 5, 4, src.dc(), 0, 0, 12, 9, gdi::kSrcCopy));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(part.Get(x, y), whole.Get(x + 2, y + 1)) << x << "," << y;
  }
}

TEST(GdiStretchBlt, ColorOnColorTakesThePixelUnderEachCentre) {
  DibDc src(4, 1, 8, false, test::GreyRamp(8));
  // Stores the indices 10, 20, 30 and 40, so a result names its source pixel directly.
  for (int x = 0; x < 4; ++x) src.SetIndex(x, 0, 10 * (x + 1));
  DibDc half(2, 1, 8, false, test::GreyRamp(8)), twice(8, 1, 8, false, test::GreyRamp(8));
  gdi::SetStretchBltMode(half.dc(), gdi::kColorOnColor);
  gdi::SetStretchBltMode(twice.dc(), gdi::kColorOnColor);
  ASSERT_TRUE(gdi::StretchBlt(half.dc(), 0, 0, 2, 1, src.dc(), 0, 0, 4, 1, gdi::kSrcCopy));
  ASSERT_TRUE(gdi::StretchBlt(twice.dc(), 0, 0, 8, 1, src.dc(), 0, 0, 4, 1, gdi::kSrcCopy));
  // The centre of target pixel 0 falls at 0.5 * 4 / 2 = 1.0, on the edge between source pixels 0
  // and 1; the right-hand one is taken, hence 20. Pixel 1 falls at 3.0 and takes index 40.
  EXPECT_EQ(half.Index(0, 0), 20);
  EXPECT_EQ(half.Index(1, 0), 40);
  const int doubled[] = {10, 10, 20, 20, 30, 30, 40, 40};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(twice.Index(x, 0), doubled[x]);
  // An unknown mode is refused with zero, and the mode set earlier has to remain in force.
  EXPECT_EQ(gdi::SetStretchBltMode(half.dc(), 9), 0);
  EXPECT_EQ(gdi::GetStretchBltMode(half.dc()), gdi::kColorOnColor);
}

TEST(GdiStretchBlt, HalftoneIntoAColourTableTakesTheNearestEntry) {
  DibDc src(2, 1, 24), dst(1, 1, 4, false, test::GreyRamp(4));
  src.Set(0, 0, Rgb(100, 100, 100));
  src.Set(1, 0, Rgb(140, 140, 140));  // mean 120: nearest of 0, 17, ..., 255 is 119 (index 7)
  gdi::SetStretchBltMode(dst.dc(), gdi::kHalftone);
  ASSERT_TRUE(gdi::StretchBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, 2, 1, gdi::kSrcCopy));
  EXPECT_EQ(dst.Index(0, 0), 7);
}

TEST(GdiPlgBlt, MirrorsAndQuarterTurnsAreExact) {
  // Source pixel (u, v) of a W × H picture lands on (x(u, v), y(u, v)) of the target.
  struct Case {
    const char* name;
    // Set when the picture's sides change places, so that the target has to be H wide and W high.
    bool swap;
    // Gives the target position of the source's upper left, upper right and lower left corner for
    // i = 0, 1 and 2. A plain function pointer is enough because the lambdas capture nothing.
    gdi::PointL (*points)(int W, int H, int i);
    int (*x)(int u, int v, int W, int H);
    int (*y)(int u, int v, int W, int H);
  };
  const Case cases[] = {
      {"identity", false,
       [](int W, int H, int i) {
         return std::array<gdi::PointL, 3>{{{0, 0}, {W, 0}, {0, H}}}[i];
       },
       [](int u, int, int, int) { return u; }, [](int, int v, int, int) { return v; }},
      {"left-right", false,
       [](int W, int H, int i) {
         // Corners are pixel edges, not pixel centres: the left edge goes to W, while the pixel u
         // = 0 lands in column W - 1. The same difference of one runs through all the mirrored
         // cases.
         return std::array<gdi::PointL, 3>{{{W, 0}, {0, 0}, {W, H}}}[i];
       },
       [](int u, int, int W, int) { return W - 1 - u; }, [](int, int v, int, int) { return v; }},
      {"top-bottom", false,
       [](int W, int H, int i) {
         return std::array<gdi::PointL, 3>{{{0, H}, {W, H}, {0, 0}}}[i];
       },
       [](int u, int, int, int) { return u; }, [](int, int v, int, int H) { return H - 1 - v; }},
      {"half turn", false,
       [](int W, int H, int i) {
         return std::array<gdi::PointL, 3>{{{W, H}, {0, H}, {W, 0}}}[i];
       },
       [](int u, int, int W, int) { return W - 1 - u; }, [](int, int v, int, int H) { return H - 1 - v; }},
      {"quarter ccw", true,
       [](int W, int H, int i) {
         // The top edge of the source runs from (0, W) up to (0, 0), so u counts upwards in the
         // target and v counts to the right.
         return std::array<gdi::PointL, 3>{{{0, W}, {0, 0}, {H, W}}}[i];
       },
       [](int, int v, int, int) { return v; }, [](int u, int, int W, int) { return W - 1 - u; }},
      {"quarter cw", true,
       [](int W, int H, int i) {
         // Here the top edge runs down the right-hand side, from (H, 0) to (H, W), so u counts
         // downwards and v counts to the left.
         return std::array<gdi::PointL, 3>{{{H, 0}, {H, W}, {0, 0}}}[i];
       },
       [](int, int v, int, int H) { return H - 1 - v; }, [](int u, int, int, int) { return u; }},
      {"transpose", true,
       [](int W, int H, int i) {
         return std::array<gdi::PointL, 3>{{{0, 0}, {0, W}, {H, 0}}}[i];
       },
       [](int, int v, int, int) { return v; }, [](int u, int, int, int) { return u; }},
      {"anti-transpose", true,
       [](int W, int H, int i) {
         return std::array<gdi::PointL, 3>{{{H, W}, {H, 0}, {0, W}}}[i];
       },
       [](int, int v, int, int H) { return H - 1 - v; }, [](int u, int, int W, int) { return W - 1 - u; }},
  };
  // Turns of 24- and 32-bit pixels run in strips of 16 and 4 rows of 4 × 4 tiles, 8-bit ones in
  // strips of 16 × 16 tiles, where the tiles' loads stay inside the source, the rest per pixel:
  // the sizes give strips of every kind, rows and columns left over, pictures too narrow for any
  // tile, and one pixel wide or high. A shifted picture loses a part at the target's upper left
  // or lower right corner.
  const int sizes[][2] = {{23, 13}, {45, 12}, {45, 6}, {40, 5}, {40, 37}, {70, 18}, {1, 13}, {22, 1}};
  for (const auto& size : sizes) {
    const int W = size[0], H = size[1];
    for (int bpp : {1, 4, 8, 24, 32}) {
      for (const Case& c : cases) {
        for (int shift : {0, 3, -3}) {
          SCOPED_TRACE(testing::Message()
                       << c.name << " of " << W << " x " << H << " at " << bpp << " bits, shift " << shift);
          // Pixels of 24 and 32 bits hold their colour themselves; the 1-bit ramp merely fills the
          // argument for them.
          const auto table = test::GreyRamp(bpp <= 8 ? bpp : 1);
          DibDc src(W, H, bpp, false, table);
          // The target is top-down and the source bottom-up, so the rows run in opposite
          // directions in memory even for the identity.
          DibDc dst(c.swap ? H : W, c.swap ? W : H, bpp, true, table);
          auto value = [&](int u, int v) -> int {
            // Up to 8 bits this is an index kept in range by the modulus. Above that the low byte
            // becomes red, while green and blue hold u and v, so each pixel of a picture is
            // unique.
            return bpp <= 8 ? (u * 3 + v * 7) % (1 << bpp) : (u * 3 + v * 7) * 9;
          };
          for (int v = 0; v < H; ++v) {
            for (int u = 0; u < W; ++u) {
              if (bpp <= 8)
                src.SetIndex(u, v, value(u, v));
              else
                src.Set(u, v, Rgb(static_cast<uint8_t>(value(u, v)), u, v));
            }
          }
          gdi::PointL p[3];
          // Taking the shift from all three corners moves the picture without changing its shape:
          // 3 pushes it over the upper left corner, -3 over the lower right one.
          for (int i = 0; i < 3; ++i) p[i] = {c.points(W, H, i).x - shift, c.points(W, H, i).y - shift};
          ASSERT_TRUE(gdi::PlgBlt(dst.dc(), p, src.dc(), 0, 0, W, H));
          // Every target pixel holds its source pixel, or stays black outside the picture.
          std::vector<int> expected(static_cast<size_t>(dst.width()) * dst.height(), -1);
          for (int v = 0; v < H; ++v) {
            for (int u = 0; u < W; ++u) {
              const int x = c.x(u, v, W, H) - shift, y = c.y(u, v, W, H) - shift;
              // Both coordinates fit in 8 bits for the sizes above, so u and v are packed into one
              // number. Targets that no source pixel reaches keep the -1.
              if (x >= 0 && y >= 0 && x < dst.width() && y < dst.height()) expected[y * dst.width() + x] = u << 8 | v;
            }
          }
          for (int y = 0; y < dst.height(); ++y) {
            for (int x = 0; x < dst.width(); ++x) {
              // For a -1 entry the unpacked u and v are meaningless; the checks below test uv < 0
              // first and do not use them.
              const int uv = expected[y * dst.width() + x], u = uv >> 8, v = uv & 0xFF;
              if (bpp <= 8) {
                ASSERT_EQ(dst.Index(x, y), uv < 0 ? 0 : value(u, v)) << x << "," << y;
              } else {
                ASSERT_EQ(dst.Get(x, y), uv < 0 ? 0u : Rgb(static_cast<uint8_t>(value(u, v)), u, v)) << x << "," << y;
              }
            }
          }
        }
      }
    }
  }
}

TEST(GdiPlgBlt, ScaledAndClippedAndDegenerate) {
  DibDc src(2, 2, 24), dst(4, 4, 24);
  const gdi::ColorRef c[4] = {Rgb(10, 0, 0), Rgb(20, 0, 0), Rgb(30, 0, 0), Rgb(40, 0, 0)};
  for (int i = 0; i < 4; ++i) src.Set(i % 2, i / 2, c[i]);
  // Doubled: every source pixel becomes a 2 × 2 block (the general, not the axis, path).
  const gdi::PointL doubled[3] = {{0, 0}, {4, 0}, {0, 4}};
  ASSERT_TRUE(gdi::PlgBlt(dst.dc(), doubled, src.dc(), 0, 0, 2, 2));
  for (int y = 0; y < 4; ++y) {
    // Target (3, 1), for example, comes from c[0 * 2 + 1], the upper right source pixel.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Get(x, y), c[(y / 2) * 2 + x / 2]) << x << "," << y;
  }
  // Partly outside the target: the visible part lands, nothing else is touched.
  const gdi::PointL shifted[3] = {{3, 3}, {5, 3}, {3, 5}};
  ASSERT_TRUE(gdi::PlgBlt(dst.dc(), shifted, src.dc(), 0, 0, 2, 2));
  // The picture now covers (3, 3) up to the edge at (5, 5), so only its upper left pixel is inside
  // the target.
  EXPECT_EQ(dst.Get(3, 3), c[0]);
  // Still the value from the doubled blit before: (2, 2) lies in the block of source pixel (1, 1).
  EXPECT_EQ(dst.Get(2, 2), c[3]);
  const gdi::PointL flat[3] = {{0, 0}, {4, 0}, {8, 0}};
  // The three corners lie on one line, so the parallelogram has no area and no target pixel can be
  // traced back to a source pixel.
  EXPECT_FALSE(gdi::PlgBlt(dst.dc(), flat, src.dc(), 0, 0, 2, 2));
}

TEST(GdiGetDIBits, ReadsRowsInTheRequestedFormat) {
  DibDc src(3, 2, 24, true);
  src.Set(0, 0, Rgb(200, 200, 200));
  src.Set(1, 0, Rgb(10, 20, 30));
  src.Set(2, 1, Rgb(1, 2, 3));

  // 24 bits bottom-up: the first row read is the bottom one.
  gdi::BitmapInfo info;
  info.bmiHeader.biWidth = 3;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biBitCount = 24;
  // Two rows of 3 pixels take 9 bytes each, padded to 12. The filler 0xEE reveals which bytes the
  // call wrote.
  std::vector<uint8_t> rows(24, 0xEE);
  ASSERT_EQ(gdi::GetDIBits(src.dc(), src.bitmap(), 0, 2, rows.data(), &info, gdi::kDibRgbColors), 2);
  EXPECT_EQ(rows[6], 3);  // bottom row, third pixel, blue
  EXPECT_EQ(rows[8], 1);  // red
  // The second row in the buffer starts at byte 12 and is the top one, whose first pixel is grey
  // 200.
  EXPECT_EQ(rows[12], 200);
  EXPECT_EQ(rows[9], 0);  // padding written as zero

  // Top-down, from scan line 1 only.
  info.bmiHeader.biHeight = -2;
  std::fill(rows.begin(), rows.end(), 0xEE);
  ASSERT_EQ(gdi::GetDIBits(src.dc(), src.bitmap(), 1, 5, rows.data(), &info, gdi::kDibRgbColors), 1);
  // The line read goes to the start of the buffer, not to the place it has in the whole picture;
  // the second row's space keeps its filler.
  EXPECT_EQ(rows[6], 3);
  EXPECT_EQ(rows[12], 0xEE);

  // 8 bits into a grey ramp: nearest entry by colour.
  info.bmiHeader.biHeight = -2;
  info.bmiHeader.biBitCount = 8;
  const auto ramp = test::GreyRamp(8);
  // The colour table is input here: the caller supplies the ramp, and the pixels are matched
  // against it.
  std::copy(ramp.begin(), ramp.end(), info.bmiColors);
  ASSERT_EQ(gdi::GetDIBits(src.dc(), src.bitmap(), 0, 2, rows.data(), &info, gdi::kDibRgbColors), 2);
  EXPECT_EQ(rows[0], 200);
  EXPECT_EQ(rows[1], 20);  // (10 + 20 + 30) / 3

  // Header only.
  gdi::BitmapInfo header;
  // With a null buffer and no lines asked for, the call describes the bitmap in the header instead
  // of reading pixels. The image size of 24 is two padded rows of 12 bytes.
  ASSERT_NE(gdi::GetDIBits(src.dc(), src.bitmap(), 0, 0, nullptr, &header, gdi::kDibRgbColors), 0);
  EXPECT_EQ(header.bmiHeader.biWidth, 3);
  EXPECT_EQ(header.bmiHeader.biBitCount, 24);
  EXPECT_EQ(header.bmiHeader.biSizeImage, 24u);
}

TEST(GdiGetDIBits, KeepsIndicesWhenTheTablesAgree) {
  const auto table = SixteenColours();
  std::vector<gdi::RgbQuad> t256(table);
  // The table is filled up to the 256 entries of an 8-bit bitmap, so many entries share one colour
  // and a search by colour could not tell them apart.
  t256.resize(256);
  DibDc src(4, 1, 8, false, t256);
  // Entries 16.. are black like entry 0 would not be: index 3 must stay 3, not move.
  for (int x = 0; x < 4; ++x) src.SetIndex(x, 0, x + 3);
  gdi::BitmapInfo info;
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biHeight = 1;
  info.bmiHeader.biBitCount = 8;
  // The requested table is an exact copy of the bitmap's own, the condition under which indices
  // have to pass through unchanged.
  std::copy(t256.begin(), t256.end(), info.bmiColors);
  uint8_t row[4] = {};
  ASSERT_EQ(gdi::GetDIBits(src.dc(), src.bitmap(), 0, 1, row, &info, gdi::kDibRgbColors), 1);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(row[x], x + 3);
}

TEST(GdiColourTables, ReadAndWriteThroughTheContext) {
  DibDc pal(2, 2, 4, false, test::GreyRamp(4));
  gdi::RgbQuad got[256];
  // More entries are asked for than a 4-bit table has; the count returned is the number copied.
  // The grey step is 255 / 15 = 17, which entry 1 shows.
  EXPECT_EQ(gdi::GetDIBColorTable(pal.dc(), 0, 256, got), 16u);
  EXPECT_EQ(got[1].red, 17);
  const gdi::RgbQuad red[2] = {{0, 0, 255, 0}, {0, 255, 0, 0}};
  // From entry 14 only 14 and 15 are left, so the count of 5 is cut to 2. The array has just two
  // entries, so a call that read all five would run past its end.
  EXPECT_EQ(gdi::SetDIBColorTable(pal.dc(), 14, 5, red), 2u);
  pal.SetIndex(0, 0, 14);
  // The pixel stores only the index 14, so it shows the colour written to that entry.
  EXPECT_EQ(pal.Get(0, 0), Rgb(255, 0, 0));
  DibDc rgb(2, 2, 24);
  // A 24-bit bitmap has no colour table, so reading and writing both report zero entries.
  EXPECT_EQ(gdi::GetDIBColorTable(rgb.dc(), 0, 256, got), 0u);
  EXPECT_EQ(gdi::SetDIBColorTable(rgb.dc(), 0, 2, red), 0u);
}

TEST(GdiBitmaps, DeviceBitmapsTakeTheScreenFormat) {
  const gdi::HDC screen = gdi::CreateDCA("DISPLAY");
  ASSERT_NE(screen, 0u);
  EXPECT_EQ(gdi::CreateDCA("PRINTER"), 0u);
  EXPECT_EQ(gdi::GetDeviceCaps(screen, gdi::kBitsPixel), 24);
  EXPECT_EQ(gdi::GetDeviceCaps(screen, gdi::kHorzRes), 1920);
  EXPECT_EQ(gdi::GetDeviceCaps(screen, gdi::kLogPixelsX), 96);

  // A 4-bit bottom-up image becomes a 24-bit device bitmap with the same colours.
  gdi::BitmapInfo info;
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biBitCount = 4;
  info.bmiColors[1] = gdi::RgbQuad{0, 0, 200, 0};
  info.bmiColors[2] = gdi::RgbQuad{0, 100, 0, 0};
  // Two pixels share a byte, the left one in the high half, and each row is padded to 4 bytes. So
  // 0x12 is the bottom row with indices 1, 2, and 0x21 the top row with 2, 1.
  const uint8_t bits[8] = {0x12, 0, 0, 0, 0x21, 0, 0, 0};  // bottom row first
  const gdi::HBITMAP device =
      gdi::CreateDIBitmap(screen, &info.bmiHeader, gdi::kCbmInit, bits, &info, gdi::kDibRgbColors);
  ASSERT_NE(device, 0u);
  gdi::BitmapObject o;
  ASSERT_NE(gdi::GetObjectA(device, sizeof o, &o), 0);
  EXPECT_EQ(o.bmBitsPixel, 24);
  // Unlike a bitmap from CreateDIBSection, a device bitmap offers no pointer to its pixels; they
  // are read through a context below.
  EXPECT_EQ(o.bmBits, nullptr);
  const gdi::HDC mem = gdi::CreateCompatibleDC(screen);
  // The previous bitmap is kept so that it can be selected again later: a bitmap that is still
  // selected cannot be deleted.
  const gdi::HGDIOBJ old = gdi::SelectObject(mem, device);
  EXPECT_EQ(gdi::GetPixel(mem, 0, 0), Rgb(0, 100, 0));  // top row is the second stored
  EXPECT_EQ(gdi::GetPixel(mem, 1, 0), Rgb(200, 0, 0));
  EXPECT_EQ(gdi::GetPixel(mem, 0, 1), Rgb(200, 0, 0));
  // Compatible with a context holding it: the same 24 bits.
  const gdi::HBITMAP twin = gdi::CreateCompatibleBitmap(mem, 3, 3);
  ASSERT_NE(gdi::GetObjectA(twin, sizeof o, &o), 0);
  EXPECT_EQ(o.bmBitsPixel, 24);
  EXPECT_EQ(gdi::CreateCompatibleBitmap(mem, 0, 3), 0u);
  // This has to come before the deletions, since it releases the device bitmap from the context.
  gdi::SelectObject(mem, old);
  EXPECT_TRUE(gdi::DeleteObject(twin));
  EXPECT_TRUE(gdi::DeleteObject(device));
  EXPECT_TRUE(gdi::DeleteDC(mem));
  EXPECT_TRUE(gdi::DeleteDC(screen));
}

TEST(GdiColours, SystemColoursResolve) {
  // kButtonFace stands for a system colour, not for a colour value, and resolves to entry 15; a
  // plain value such as 0x00123456 comes back unchanged.
  EXPECT_EQ(gdi::ResolveColor(gdi::kButtonFace), gdi::GetSysColor(15));
  EXPECT_EQ(gdi::ResolveColor(0x00123456), 0x00123456u);
  EXPECT_EQ(gdi::GetSysColor(5), 0x00FFFFFFu);
  DibDc a(2, 2, 24);
  // The unresolved constant is passed on purpose: the fill has to resolve it itself, which the
  // pixel read back confirms.
  ASSERT_TRUE(gdi::FillSolid(a.dc(), 0, 0, 2, 2, gdi::kButtonFace));
  EXPECT_EQ(a.Get(1, 1), gdi::GetSysColor(15));
}

}  // namespace
}  // namespace qor
