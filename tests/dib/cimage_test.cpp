// cImage: sizes, creation with grey ramps, copies from pictures and contexts, painting,
// and the greyscale, resampled, mirrored and rotated copies.
#include "qor/imaging/dib/cImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "dc_fixture.h"
#include "qor/core/automation/Registry.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/pictures/PictureLoader.h"

namespace qor {
namespace {

using test::DibDc;
using test::Rgb;

// The pixel (x, y) from the top of an image, through its context.
gdi::ColorRef At(const cImage& img, int x, int y) { return gdi::GetPixel(img.hdc(), x, y); }

// Every pixel distinct: red from x, green from y.
void Paint(const cImage& img) {
  for (int y = 0; y < img.Height(); ++y) {
    for (int x = 0; x < img.Width(); ++x) {
      gdi::SetPixel(img.hdc(), x, y, Rgb(static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 7), 99));
    }
  }
}

TEST(cImageTest, BytesPerScanLine) {
  struct Case {
    int width, bpp, expected;
  };
  const Case cases[] = {{33, 1, 8}, {33, 4, 20}, {33, 8, 36}, {33, 24, 100}, {5, 24, 16}, {1, 1, 4},
                        {8, 1, 4},  {9, 1, 4},   {32, 1, 4},  {33, 1, 8},    {1, 24, 4},  {4, 24, 12}};
  for (const Case& c : cases) {
    cImage img;
    ASSERT_TRUE(img.Create(c.width, 1, static_cast<int16_t>(c.bpp)));
    EXPECT_EQ(img.BytesPerScanLine(), c.expected) << c.width << " at " << c.bpp;
  }
}

TEST(cImageTest, OverflowingSizesRaiseSix) {
  cImage img;
  try {
    img.Create(0x7FFFFFF0, 2, 24);
    FAIL() << "no error";
  } catch (const ErrorInfo& e) {
    EXPECT_EQ(e.Number(), 6);
  }
  EXPECT_EQ(img.hdc(), 0u);
}

TEST(cImageTest, CreateMakesGreyRampsAndRefusesOtherDepths) {
  cImage img;
  EXPECT_EQ(img.Width(), 0);
  EXPECT_EQ(img.hdc(), 0u);
  ASSERT_TRUE(img.Create(7, 3, 4));
  EXPECT_NE(img.DIBitsPtr(), nullptr);
  gdi::RgbQuad table[256];
  ASSERT_EQ(gdi::GetDIBColorTable(img.hdc(), 0, 256, table), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(table[i].red, 17 * i);
    EXPECT_EQ(table[i].green, 17 * i);
    EXPECT_EQ(table[i].blue, 17 * i);
  }
  ASSERT_TRUE(img.Create(2, 2, 1));
  ASSERT_EQ(gdi::GetDIBColorTable(img.hdc(), 0, 256, table), 2u);
  EXPECT_EQ(table[1].red, 255);
  ASSERT_TRUE(img.Create(2, 2, 8));
  ASSERT_EQ(gdi::GetDIBColorTable(img.hdc(), 0, 256, table), 256u);
  EXPECT_EQ(table[128].green, 128);
  for (int16_t bad : {16, 32, 0, 2}) {
    EXPECT_FALSE(img.Create(5, 5, bad));
    EXPECT_EQ(img.hdc(), 0u);
    EXPECT_EQ(img.DIBitsPtr(), nullptr);
    EXPECT_EQ(img.Width(), 2);  // a failed Create keeps the sizes
    EXPECT_EQ(img.BitCount(), 8);
  }
  const size_t before = gdi::LiveHandleCount();
  EXPECT_FALSE(img.Create(0, 5, 24));
  EXPECT_EQ(img.Width(), 2);
  EXPECT_EQ(gdi::LiveHandleCount(), before);
}

TEST(cImageTest, PixelMemoryIsBottomUp) {
  cImage img;
  ASSERT_TRUE(img.Create(2, 3, 24));
  gdi::SetPixel(img.hdc(), 0, 0, Rgb(1, 2, 3));  // top-left on screen
  const uint8_t* last_row = img.DIBitsPtr() + 2 * img.BytesPerScanLine();
  EXPECT_EQ(last_row[0], 3);
  EXPECT_EQ(last_row[2], 1);
}

// A bitmap picture of `width` × 2 at `bits`, its colour table and first row bytes (bottom-up)
// as given.
platform::PicturePtr DibPicture(int width, uint16_t bits, std::vector<gdi::RgbQuad> colours,
                                std::vector<uint8_t> rows) {
  gdi::BitmapInfo info;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biBitCount = bits;
  for (size_t i = 0; i < colours.size(); ++i) info.bmiColors[i] = colours[i];
  void* pixels = nullptr;
  platform::PicturePtr picture = platform::Picture::FromBitmap(gdi::CreateDIBSection(0, &info, 0, &pixels));
  if (picture) std::copy(rows.begin(), rows.end(), static_cast<uint8_t*>(pixels));
  return picture;
}

// The depth asked for (0: the picture's own), what it becomes, and what the copy holds.
TEST(cImageTest, CopyStdPictureChoosesTheDepth) {
  struct Case {
    const char* name;
    platform::PicturePtr picture;
    int16_t asked;
    bool copied;
    int16_t depth;  // as CopyStdPicture leaves it
    std::function<void(const cImage&)> check;
  };
  const Case cases[] = {
      {"16 bits, depth omitted: 24 bits", DibPicture(3, 16, {}, {0x1F}), 0, true, 24,
       [](const cImage& img) {
         EXPECT_EQ(img.BitCount(), 24);
         EXPECT_EQ(At(img, 0, 1), Rgb(0, 0, 255));  // the bottom-left pixel, pure blue
       }},
      {"8 bits keep their colour table and indices",
       DibPicture(4, 8, {{}, {10, 20, 30, 0}, {200, 100, 50, 0}}, {0, 0, 0, 1, 2}), 0, true, 8,
       [](const cImage& img) {
         EXPECT_EQ(img.DIBitsPtr()[img.BytesPerScanLine()], 2);  // top-left, the top row stored last
         EXPECT_EQ(img.DIBitsPtr()[3], 1);                       // bottom-right
         EXPECT_EQ(At(img, 0, 0), Rgb(50, 100, 200));
       }},
      {"32 bits, depth omitted: refused", DibPicture(3, 32, {}, {}), 0, false, 32, nullptr},
      {"8 bits asked of 16: the nearest grey of the ramp", DibPicture(3, 16, {}, {0x1F}), 8, true, 8,
       [](const cImage& img) { EXPECT_EQ(img.DIBitsPtr()[0], 85); }},  // (0 + 0 + 255) / 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.picture);
    cImage img;
    int16_t depth = c.asked;
    EXPECT_EQ(img.CopyStdPicture(c.picture.get(), depth), c.copied);
    EXPECT_EQ(depth, c.depth);
    if (c.copied && c.check) c.check(img);
  }
}

// A 24-bit bottom-up picture is held, not copied: both read the same memory until one is
// written, and a write on either side leaves the other as it was.
TEST(cImageTest, CopyStdPictureSharesA24BitPictureUntilAWrite) {
  gdi::BitmapInfo info;
  info.bmiHeader.biWidth = 3;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  platform::PicturePtr picture = platform::Picture::FromBitmap(gdi::CreateDIBSection(0, &info, 0, &bits));
  ASSERT_TRUE(picture);
  static_cast<uint8_t*>(bits)[0] = 200;  // bottom-left blue
  cImage img;
  int16_t depth = 0;
  ASSERT_TRUE(img.CopyStdPicture(picture.get(), depth));
  EXPECT_EQ(depth, 24);
  EXPECT_EQ(At(img, 0, 1), Rgb(0, 0, 200));

  // Drawing on the picture leaves the image alone, and the image's own memory is writable.
  const gdi::HDC dc = gdi::CreateCompatibleDC(0);
  const gdi::HGDIOBJ previous = gdi::SelectObject(dc, picture->Handle());
  gdi::SetPixel(dc, 0, 1, Rgb(9, 9, 9));
  gdi::SelectObject(dc, previous);
  gdi::DeleteDC(dc);
  EXPECT_EQ(At(img, 0, 1), Rgb(0, 0, 200));
  img.DIBitsPtr()[0] = 7;
  EXPECT_EQ(At(img, 0, 1), Rgb(0, 0, 7));

  // Writing through the image's memory first leaves the picture as it was.
  cImage second;
  ASSERT_TRUE(second.CopyStdPicture(picture.get(), depth));
  second.DIBitsPtr()[0] = 1;
  gdi::BitmapObject o;
  ASSERT_NE(gdi::GetObjectA(picture->Handle(), sizeof o, &o), 0);
  EXPECT_EQ(static_cast<uint8_t*>(o.bmBits)[0], 9);
}

TEST(cImageTest, CopyHdcFollowsTheSourceColourTable) {
  struct Case {
    int source_bpp;
    std::vector<gdi::RgbQuad> table;
    int expected;
  };
  const Case cases[] = {
      {24, {}, 24},
      {1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, 1},
      {4, test::GreyRamp(4), 4},
      {8, std::vector<gdi::RgbQuad>(3, gdi::RgbQuad{1, 2, 3, 0}), 4},  // 256 entries: 8 bits
  };
  for (const Case& c : cases) {
    DibDc src(6, 4, c.source_bpp, false, c.table);
    cImage img;
    ASSERT_TRUE(img.CopyHDC(src.dc(), 4, 3));
    EXPECT_EQ(img.BitCount(), c.source_bpp == 8 ? 8 : c.expected) << c.source_bpp;
  }
  // A sub-rectangle, and an explicit depth that leaves the colour table alone.
  DibDc src(6, 4, 24);
  src.Set(2, 1, Rgb(7, 8, 9));
  cImage img;
  ASSERT_TRUE(img.CopyHDC(src.dc(), 3, 2, 24, 2, 1));
  EXPECT_EQ(At(img, 0, 0), Rgb(7, 8, 9));
  EXPECT_FALSE(img.CopyHDC(src.dc(), 3, 2, 16));
}

TEST(cImageTest, CopyPalletHdcTakesTheTable) {
  DibDc src(2, 2, 4, false, {{1, 2, 3, 0}, {4, 5, 6, 0}});
  cImage img;
  ASSERT_TRUE(img.Create(2, 2, 4));
  EXPECT_TRUE(img.CopyPalletHDC(src.dc()));
  EXPECT_EQ(img.PaletteBuffer()[1].green, 5);
  gdi::RgbQuad table[16];
  gdi::GetDIBColorTable(img.hdc(), 0, 16, table);
  EXPECT_EQ(table[1].red, 6);
  DibDc rgb(2, 2, 24);
  EXPECT_FALSE(img.CopyPalletHDC(rgb.dc()));  // no table to take
  ASSERT_TRUE(img.Create(2, 2, 24));
  EXPECT_FALSE(img.CopyPalletHDC(src.dc()));  // nowhere to put it
}

TEST(cImageTest, PaintHdcCopiesUnchangedByDefault) {
  cImage img;
  ASSERT_TRUE(img.Create(3, 2, 24));
  Paint(img);
  DibDc target(5, 5, 24);
  img.PaintHDC(target.dc(), 1, 2);
  EXPECT_EQ(target.Get(1, 2), At(img, 0, 0));
  EXPECT_EQ(target.Get(3, 3), At(img, 2, 1));
  EXPECT_EQ(target.Get(0, 0), Rgb(0, 0, 0));
  // Through late binding eRop defaults to a plain copy as well.
  DibDc second(3, 2, 24);
  std::vector<Variant> args = {Variant(static_cast<int32_t>(second.dc()))};
  Invoke(img, "PaintHDC", CallType::Method, args);
  EXPECT_EQ(second.Get(2, 1), At(img, 2, 1));
}

TEST(cImageTest, GreyscaleTakesTheNearestRampEntry) {
  cImage img;
  ASSERT_TRUE(img.Create(3, 1, 24));
  gdi::SetPixel(img.hdc(), 0, 0, Rgb(255, 0, 0));
  gdi::SetPixel(img.hdc(), 1, 0, Rgb(10, 20, 31));
  gdi::SetPixel(img.hdc(), 2, 0, Rgb(255, 255, 255));
  std::shared_ptr<cImage> grey = img.Greyscale();
  EXPECT_EQ(grey->BitCount(), 8);
  EXPECT_EQ(grey->DIBitsPtr()[0], 85);
  EXPECT_EQ(grey->DIBitsPtr()[1], 20);  // mean 20.33
  EXPECT_EQ(grey->DIBitsPtr()[2], 255);
  // An empty source gives an empty copy.
  cImage empty;
  EXPECT_EQ(empty.Greyscale()->hdc(), 0u);
}

TEST(cImageTest, ResampleStretchesByAreaAndCopiesAtTheSameSize) {
  cImage img;
  ASSERT_TRUE(img.Create(4, 2, 24));
  Paint(img);
  std::shared_ptr<cImage> same = img.Resample(4, 2);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(At(*same, x, 1), At(img, x, 1));
  std::shared_ptr<cImage> half = img.Resample(2, 1);
  EXPECT_EQ(half->Width(), 2);
  // Mean of red 0, 5 (0, 5) over rows 0 and 7: red 2.5 -> 2, green 3.5 -> 4, halves to even.
  EXPECT_EQ(At(*half, 0, 0), Rgb(2, 4, 99));
  EXPECT_EQ(gdi::GetStretchBltMode(half->hdc()), gdi::kHalftone);
  // Indexed images keep their table in the copy.
  ASSERT_TRUE(img.Create(4, 2, 4));
  std::shared_ptr<cImage> small = img.Resample(2, 2);
  gdi::RgbQuad table[16];
  EXPECT_EQ(gdi::GetDIBColorTable(small->hdc(), 0, 16, table), 16u);
  EXPECT_EQ(table[15].red, 255);
}

TEST(cImageTest, MirrorAndRotateMoveEveryPixel) {
  for (int16_t bpp : {1, 4, 8, 24}) {
    SCOPED_TRACE(bpp);
    cImage img;
    ASSERT_TRUE(img.Create(40, 30, bpp));
    // Distinct per pixel where the depth allows; sub-byte depths use the index bits directly.
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x)
        gdi::SetPixel(img.hdc(), x, y,
                      Rgb(static_cast<uint8_t>((x * 31 + y * 17) % 256), static_cast<uint8_t>((x * 31 + y * 17) % 256),
                          static_cast<uint8_t>((x * 31 + y * 17) % 256)));
    }
    std::shared_ptr<cImage> v = img.Mirror(true), h = img.Mirror(false);
    std::shared_ptr<cImage> r90 = img.Rotate(90), r180 = img.Rotate(180), r270 = img.Rotate(270);
    ASSERT_TRUE(r90 && r180 && r270);
    EXPECT_EQ(r90->Width(), 30);
    EXPECT_EQ(r90->Height(), 40);
    EXPECT_EQ(r90->BitCount(), bpp);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        const gdi::ColorRef c = At(img, x, y);
        ASSERT_EQ(At(*v, x, 29 - y), c);
        ASSERT_EQ(At(*h, 39 - x, y), c);
        ASSERT_EQ(At(*r180, 39 - x, 29 - y), c);
        ASSERT_EQ(At(*r90, y, 39 - x), c);   // counter-clockwise: the top row becomes the left column
        ASSERT_EQ(At(*r270, 29 - y, x), c);  // clockwise
      }
    }
    // The source's top-left pixel ends at the bottom-left after a quarter turn counter-clockwise.
    EXPECT_EQ(At(*r90, 0, 39), At(img, 0, 0));
  }
}

TEST(cImageTest, RotateNormalisesTheAngle) {
  cImage img;
  ASSERT_TRUE(img.Create(3, 2, 24));
  Paint(img);
  struct Case {
    int degrees;
    int same_as;  // 0: no object
  };
  const Case cases[] = {{-90, 270}, {450, 90}, {-270, 90}, {540, 180}, {0, 0}, {45, 0}, {360, 0}, {-45, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    std::shared_ptr<cImage> r = img.Rotate(c.degrees);
    if (c.same_as == 0) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    std::shared_ptr<cImage> ref = img.Rotate(c.same_as);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->Width(), ref->Width());
    for (int y = 0; y < r->Height(); ++y) {
      for (int x = 0; x < r->Width(); ++x) EXPECT_EQ(At(*r, x, y), At(*ref, x, y));
    }
  }
  // Late-bound: no object is Nothing.
  std::vector<Variant> args = {Variant(int32_t{45})};
  EXPECT_EQ(Invoke(img, "Rotate", CallType::Method, args), Nothing());
}

TEST(cImageTest, ReleasesEverythingItHolds) {
  const size_t before = gdi::LiveHandleCount();
  {
    auto img = std::make_shared<cImage>();
    ASSERT_TRUE(img->Create(5, 5, 8));
    ASSERT_TRUE(img->Create(6, 6, 24));  // the first bitmap goes
    std::shared_ptr<cImage> turned = img->Rotate(90);
    EXPECT_GT(gdi::LiveHandleCount(), before);
  }
  EXPECT_EQ(gdi::LiveHandleCount(), before);
}

TEST(cImageTest, CreatableByName) {
  ObjectPtr o = Registry::Create("QorBasicLibrary362.cImage");
  ASSERT_TRUE(std::dynamic_pointer_cast<cImage>(o));
  std::vector<Variant> args = {Variant(int32_t{33}), Variant(int32_t{2}), Variant(int16_t{4})};
  EXPECT_EQ(Invoke(o, "Create", CallType::Method, args), Variant(true));
  std::vector<Variant> none;
  EXPECT_EQ(Invoke(o, "BytesPerScanLine", CallType::Method, none), Variant(int32_t{20}));
}

}  // namespace
}  // namespace qor
