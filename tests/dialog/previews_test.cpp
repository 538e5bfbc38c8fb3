// Thumbnails, miniatures and icons: where the picture lands in the box, on bitmaps of known
// sizes and on real files of every kind, and how icons and failures are reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "TempDir.h"
#include "image_files.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/imaging/dialog/CDImage.h"
#include "qor/platform/pictures/PictureLoader.h"
#include "qor/platform/raster/ScaleMode.h"
#include "qor/platform/raster/blit.h"

namespace qor {
namespace {

using test::TempDir;

// Resolved to a plain colour because it is compared with what GetPixel returns.
const gdi::ColorRef kButtonFace = gdi::ResolveColor(gdi::kButtonFace);
// Red is the low byte: pure blue is 0xFF0000, the reverse of the Rgb8 order used to write the test
// files.
constexpr gdi::ColorRef kRed = 0x0000FF;

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Box&, const Box&) = default;
};
// Lets a failed comparison print the two rectangles in readable form.
std::ostream& operator<<(std::ostream& o, const Box& b) {
  return o << "(" << b.x << ", " << b.y << ", " << b.w << " x " << b.h << ")";
}

// The smallest rectangle holding every pixel that is not the background.
Box DrawnArea(const platform::PictureBox& box, gdi::ColorRef background = kButtonFace) {
  // The minima start above any pixel and the maxima at -1, so x1 is still negative when nothing
  // was drawn and the result is an empty Box. The ends are inclusive, hence the + 1: columns 35 to
  // 84 are 50 wide. A picture with edges in the background colour would measure smaller than it
  // is.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  for (int y = 0; y < box.InnerHeightPixels(); ++y) {
    for (int x = 0; x < box.InnerWidthPixels(); ++x) {
      if (gdi::GetPixel(box.hDC(), x, y) == background) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  return x1 < 0 ? Box{} : Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

platform::PicturePtr SolidPicture(int w, int h, gdi::ColorRef colour) {
  raster::BitmapPtr b = raster::MakeBitmap(w, h, 24, true, raster::BitmapKind::kDevice);
  raster::Fill(*b, 0, 0, w, h, colour);
  return platform::PictureFromBitmap(b);
}

// Each of the three colour bytes is compared on its own. With a tolerance of 6, a red of 200
// accepts 194 to 206.
bool Near(gdi::ColorRef a, gdi::ColorRef b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  }
  return true;
}

class PreviewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_->SetScaleMode(platform::kScalePixels);
    box_ = std::dynamic_pointer_cast<platform::PictureBox>(form_->Controls().Add(u"Qor.PictureBox", u"caja"));
    box_->SetBorderStyle(0);
    box_->SetWidth(120);
    box_->SetHeight(90);
    form_->SetScaleMode(platform::kScaleTwips);
  }

  platform::FormPtr form_ = platform::Form::Create();
  platform::PictureBoxPtr box_;
  clsCDImage image_;
  // Must stay declared before scoped_, which is initialised from it; members are built in the
  // order of declaration.
  std::shared_ptr<ScriptedPrompt> prompt_ = std::make_shared<ScriptedPrompt>();
  ScopedPrompt scoped_{prompt_};
  TempDir dir_;

  // The thumbnail of the JPEG file at `path` loaded to fit the box (`size` as CreateThumbNail
  // takes it), against the one of its whole decode: the PSNR of the box's pixels.
  double FittedThumbnailPsnr(const std::string& path, int16_t size, int full_width) {
    const int fit = size > 0 ? size : 0;
    platform::PicturePtr reduced = platform::LoadPictureToFit(FromUtf8(path), fit > 0 ? fit : 120, fit > 0 ? fit : 90);
    EXPECT_TRUE(reduced);
    if (!reduced) return 0;
    EXPECT_LT(reduced->PixelWidth(), full_width);  // decoded at a reduced scale
    std::vector<gdi::ColorRef> whole, fitted;
    for (const platform::PicturePtr& p : {platform::LoadPicture(FromUtf8(path)), reduced}) {
      image_.CreateThumbNail(p, *box_, size);
      std::vector<gdi::ColorRef>& pixels = p == reduced ? fitted : whole;
      for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) pixels.push_back(gdi::GetPixel(box_->hDC(), x, y));
    }
    double error = 0;
    for (size_t i = 0; i < whole.size(); ++i)
      for (int shift : {0, 8, 16}) {
        const double d = double((whole[i] >> shift) & 0xFF) - double((fitted[i] >> shift) & 0xFF);
        error += d * d;
      }
    const double mse = error / (3.0 * whole.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
  }
};

TEST_F(PreviewsTest, ThumbnailIsCentredReducedInProportionAndNeverEnlarged) {
  struct Case {
    int w, h;
    int16_t size;
    Box drawn;
  };
  // With size 0 the picture takes the smaller of 120/w and 90/h, never above 1, and is centred:
  // 400 × 200 takes 0.3, giving 120 × 60 at y = (90 - 60) / 2 = 15. With a size, its longer side
  // becomes that size, enlarged if need be, and it goes at the corner (0, 0).
  const Case cases[] = {
      {400, 200, 0, {0, 15, 120, 60}},  // rw 0.3, rh 0.45: the smaller ratio
      {50, 40, 0, {35, 25, 50, 40}},    // fits: drawn at its own size
      {90, 300, 0, {46, 0, 27, 90}},    // x = 46.5, to the even 46
      {120, 90, 0, {0, 0, 120, 90}},    // exactly the box
      {400, 200, 64, {0, 0, 64, 32}},   // the 400 square into 64 × 64: the picture's half of it
      {30, 60, 16, {0, 0, 8, 16}},      // a small picture is enlarged into the square
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " size " << c.size);
    platform::PicturePtr picture = SolidPicture(c.w, c.h, kRed);
    // The box is shared by the cases, so each call has to clear the last picture: the 50 × 40 one
    // would otherwise measure as the 120 × 60 drawn before it.
    image_.CreateThumbNail(picture, *box_, c.size);
    EXPECT_EQ(DrawnArea(*box_), c.drawn);
    EXPECT_EQ(gdi::GetPixel(box_->hDC(), c.drawn.x + c.drawn.w / 2, c.drawn.y + c.drawn.h / 2), kRed);
    // The scale and AutoRedraw are left this way on the box after the call, whatever they were
    // before.
    EXPECT_EQ(box_->ScaleMode(), platform::kScalePixels);
    EXPECT_TRUE(box_->AutoRedraw());
  }
  EXPECT_TRUE(prompt_->Records().empty());
}

// A JPEG loaded to fit the box comes decoded at 1/2, 1/4 or 1/8 of its size; its thumbnail
// lands where the whole decode's does and differs from it by less than the eye can see
// (PSNR of the box's pixels of 40 dB or more), for baseline and progressive files.
TEST_F(PreviewsTest, JpegLoadedToFitTheBoxDrawsTheSameThumbnail) {
  auto photo = [](int x, int y) {  // smooth shading with fine texture, as photographs have
    const double s = std::sin(x * 0.013) * std::cos(y * 0.017);
    const int noise = ((x * 7919 + y * 104729) >> 3) % 23;
    return test::Rgb8{static_cast<uint8_t>(120 + 90 * s + noise), static_cast<uint8_t>(100 + 60 * std::cos(x * 0.005)),
                      static_cast<uint8_t>(std::clamp((x + y) / 12 + noise, 0, 255))};
  };
  struct Case {
    int w, h;
    bool progressive;
    int16_t size;
  };
  for (const Case c :
       {Case{1920, 1280, false, 0}, Case{1920, 1280, true, 0}, Case{960, 1440, true, 0}, Case{1600, 1200, false, 40}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.progressive ? " progressive" : "") << " " << c.size);
    const std::string path = dir_.File("photo.jpg");
    test::WriteJpeg(path, c.w, c.h, photo, c.progressive);
    EXPECT_GE(FittedThumbnailPsnr(path, c.size, c.w), 40.0);
  }
  // Real photographs, progressive (the usual script, ending in the refinement scans that a
  // reduced decode may leave unread), 4:2:0 and 4:4:4, 512 x 320: at 1/2 into the box, at 1/4
  // into 40 x 40.
  for (const char* name : {"autumn_progressive_420.jpg", "autumn_progressive_444.jpg"}) {
    for (const int16_t size : {int16_t{0}, int16_t{40}}) {
      SCOPED_TRACE(testing::Message() << name << " " << size);
      const std::string path = std::string(QOR_SOURCE_DIR) + "/tests/data/platform/photos/" + name;
      EXPECT_GE(FittedThumbnailPsnr(path, size, 512), 40.0);
    }
  }
}

TEST_F(PreviewsTest, ThumbnailOfRealFilesOfEveryKind) {
  test::WritePng(dir_.File("a.png"), 40, 30);
  test::WriteBmp(dir_.File("a.bmp"), 40, 30);
  test::WriteJpeg(dir_.File("a.jpg"), 160, 120, [](int, int) { return test::Rgb8{200, 40, 90}; });
  test::WriteGif(dir_.File("a.gif"), 200, 100, {255, 0, 0}, {0, 0, 255});
  test::WriteIco(dir_.File("a.ico"), {{16, {255, 0, 0}}, {64, {0, 128, 0}}});

  // PNG and BMP: 1:1, pixel for pixel at (40, 30).
  for (const platform::PicturePtr& p :
       {image_.LoadPng(FromUtf8(dir_.File("a.png")), *form_), platform::LoadPicture(FromUtf8(dir_.File("a.bmp")))}) {
    ASSERT_TRUE(p);
    image_.CreateThumbNail(p, *box_);
    EXPECT_EQ(DrawnArea(*box_), (Box{40, 30, 40, 30}));
    for (int y = 0; y < 30; y += 7) {
      for (int x = 0; x < 40; x += 9) {
        EXPECT_EQ(gdi::GetPixel(box_->hDC(), 40 + x, 30 + y), test::AsColorRef(test::PatternPixel(x, y)));
      }
    }
  }
  // JPEG 160 × 120: reduced to the whole box.
  image_.CreateThumbNail(platform::LoadPicture(FromUtf8(dir_.File("a.jpg"))), *box_);
  EXPECT_EQ(DrawnArea(*box_), (Box{0, 0, 120, 90}));
  EXPECT_TRUE(Near(gdi::GetPixel(box_->hDC(), 60, 45), 0x5A28C8, 6));
  // GIF 200 × 100: 120 × 60 from (0, 15), its two halves kept apart.
  image_.CreateThumbNail(platform::LoadPicture(FromUtf8(dir_.File("a.gif"))), *box_);
  EXPECT_EQ(DrawnArea(*box_), (Box{0, 15, 120, 60}));
  EXPECT_EQ(gdi::GetPixel(box_->hDC(), 20, 45), 0x0000FFu);
  EXPECT_EQ(gdi::GetPixel(box_->hDC(), 100, 45), 0xFF0000u);
  // An icon as the dialog loads it: 64 × 64, centred.
  image_.CreateThumbNail(image_.LoadIcon(FromUtf8(dir_.File("a.ico")), form_, 64, 64, -1), *box_);
  EXPECT_EQ(DrawnArea(*box_), (Box{28, 13, 64, 64}));
  EXPECT_EQ(gdi::GetPixel(box_->hDC(), 60, 45), 0x008000u);
  // The icon picture itself, painted through the box.
  platform::PicturePtr icon = platform::LoadPicture(FromUtf8(dir_.File("a.ico")));
  ASSERT_TRUE(icon);
  if (icon->Type() == platform::Picture::kIcon) {
    image_.CreateThumbNail(icon, *box_);
    const Box area = DrawnArea(*box_);
    EXPECT_EQ(area.w, area.h);
    EXPECT_EQ(area.x, (120 - area.w) / 2);
  }
  EXPECT_TRUE(prompt_->Records().empty());
}

TEST_F(PreviewsTest, NoPictureIsToldAndLeavesTheBoxCleared) {
  // Draws something first, so that the empty area at the end proves the box was cleared and not
  // merely untouched.
  image_.CreateThumbNail(SolidPicture(50, 40, kRed), *box_);
  image_.CreateThumbNail(nullptr, *box_);
  ASSERT_EQ(prompt_->Records().size(), 1u);
  // The null picture is told through the prompt with the standard text of the error; nothing is
  // thrown to the caller.
  EXPECT_EQ(prompt_->Records()[0].request.message, StandardDescription(err::kObjectNotSet));
  EXPECT_EQ(prompt_->Records()[0].request.icon, PromptIcon::None);
  EXPECT_FALSE(prompt_->Records()[0].request.title.has_value());
  EXPECT_EQ(DrawnArea(*box_), Box{});
}

TEST_F(PreviewsTest, MiniatureMakesTheBoxASquareOfTheLongerSide) {
  struct Case {
    int w, h;
    float hw;
    Box drawn;
  };
  // The longer side becomes hw and the other keeps the proportion: 200 × 100 at 100 gives 100 ×
  // 50, centred at y = 25. Unlike a thumbnail without a size, a small picture is enlarged: 30 × 30
  // becomes 45 × 45.
  const Case cases[] = {
      {200, 100, 100.0f, {0, 25, 100, 50}},
      {100, 200, 50.0f, {12, 0, 25, 50}},  // x = 12.5, to the even 12
      {30, 30, 45.0f, {0, 0, 45, 45}},
  };
  box_->SetBorderStyle(1);  // the inner area is what becomes square
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " HW " << c.hw);
    // Clears the previous case's picture, since DrawnArea counts any pixel that is not background.
    box_->Cls();
    image_.CreateImgMini(SolidPicture(c.w, c.h, kRed), *box_, c.hw);
    EXPECT_EQ(box_->InnerWidthPixels(), static_cast<int>(c.hw));
    EXPECT_EQ(box_->InnerHeightPixels(), static_cast<int>(c.hw));
    EXPECT_EQ(DrawnArea(*box_), c.drawn);
  }
  EXPECT_TRUE(prompt_->Records().empty());
}

TEST_F(PreviewsTest, LoadIconPicksTheNearestSizeOverTheBackground) {
  const std::string path = dir_.File("varios.ico");
  test::WriteIco(path, {{16, {255, 0, 0}}, {32, {0, 255, 0}}, {48, {0, 0, 255}}});
  form_->SetScaleMode(platform::kScaleInches);
  struct Case {
    int16_t w, h;
    gdi::ColorRef colour;
  };
  for (const Case& c :
       {Case{32, 32, 0x00FF00}, Case{48, 48, 0xFF0000}, Case{16, 16, 0x0000FF}, Case{40, 24, 0x00FF00}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    platform::PicturePtr p = image_.LoadIcon(FromUtf8(path), form_, c.w, c.h);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Type(), platform::Picture::kBitmap);
    EXPECT_EQ(p->PixelWidth(), c.w);
    EXPECT_EQ(p->PixelHeight(), c.h);
    platform::PictureBoxPtr probe = box_;
    image_.CreateThumbNail(p, *probe);
    EXPECT_EQ(gdi::GetPixel(probe->hDC(), 60, 45), c.colour);
  }
  EXPECT_EQ(form_->ScaleMode(), platform::kScaleInches);
  EXPECT_FALSE(form_->Controls().Contains(u"Pic1"));
  EXPECT_TRUE(prompt_->Records().empty());
}

TEST_F(PreviewsTest, LoadIconTellsMissingAndUnreadableFiles) {
  const Text missing = FromUtf8(dir_.File("no_hay.ico"));
  // A missing file gives no picture at all, unlike an unreadable one, which still returns its
  // background.
  EXPECT_EQ(image_.LoadIcon(missing, form_), nullptr);
  ASSERT_EQ(prompt_->Records().size(), 1u);
  EXPECT_EQ(prompt_->Records()[0].request.message, u"No se encontró el archivo: " + missing);
  EXPECT_EQ(prompt_->Records()[0].request.icon, PromptIcon::Error);
  EXPECT_FALSE(prompt_->Records()[0].request.title.has_value());

  std::ofstream(dir_.File("roto.ico")) << "esto no es un icono";
  // The background is passed as a signed number, hence the cast; -1 is also accepted, as the
  // thumbnail test does.
  platform::PicturePtr p = image_.LoadIcon(FromUtf8(dir_.File("roto.ico")), form_, 20, 10, static_cast<int32_t>(kRed));
  ASSERT_EQ(prompt_->Records().size(), 2u);
  EXPECT_EQ(prompt_->Records()[1].request.message, u"Error al leer la imagen");
  ASSERT_TRUE(p);  // the background alone
  EXPECT_EQ(p->PixelWidth(), 20);
  image_.CreateThumbNail(p, *box_);
  // The 20 × 10 background is centred like any picture: x = (120 - 20) / 2 and y = (90 - 10) / 2.
  EXPECT_EQ(DrawnArea(*box_), (Box{50, 40, 20, 10}));
  EXPECT_EQ(gdi::GetPixel(box_->hDC(), 55, 45), kRed);
}

TEST_F(PreviewsTest, LoadIconRaisesATakenControlNameAndRestoresTheOwner) {
  test::WriteIco(dir_.File("a.ico"), {{32, {0, 255, 0}}});
  form_->Controls().Add(u"Qor.PictureBox", u"Pic1");
  form_->SetScaleMode(platform::kScaleCentimeters);
  try {
    (void)image_.LoadIcon(FromUtf8(dir_.File("a.ico")), form_);
    ADD_FAILURE() << "no error";
  } catch (const ErrorInfo& e) {
    EXPECT_EQ(e.Number(), err::kControlExists);
  }
  EXPECT_EQ(form_->ScaleMode(), platform::kScaleCentimeters);
  EXPECT_TRUE(form_->Controls().Contains(u"Pic1"));  // the caller's own control stays
}

}  // namespace
}  // namespace qor
