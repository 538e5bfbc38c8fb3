// LoadPng on a form: the missing-file message, the temporary control's life, the picture's
// size and pixels, the background, and the owner left in twips.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "dc_fixture.h"
#include "png_reference.h"
#include "qor/core/automation/Registry.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/imaging/loaders/png_loader.h"
#include "qor/imaging/loaders/png_messages.h"
#include "qor/platform/imagefiles/ico_reader.h"
#include "qor/platform/raster/ScaleMode.h"
#include "qor/platform/windows/PictureBox.h"

namespace qor::png {
namespace {

using test::PngWriter;

// Each test gets its own form, directory, loader and prompt. The scripted prompt records the
// messages a load raises, so tests can check both what was told and that nothing was.
class LoadPngTest : public ::testing::Test {
 protected:
  void SetUp() override { form_ = platform::Form::Create(); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_.File(name);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before a test loads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  platform::PicturePtr Load(const std::string& path, gdi::ColorRef back = gdi::kButtonFace) {
    return loader_.LoadPng(FromUtf8(path), *form_, back);
  }
  bool HasTempControl() const { return form_->Controls().Contains(kTempControlName); }

  // The colour 0x00BBGGRR of a picture's pixel.
  static gdi::ColorRef PixelOf(const platform::Picture& picture, int x, int y) {
    // The leading :: is needed: inside qor::png a plain test:: finds qor::png::test instead.
    return ::qor::test::BitmapPixel(picture.Handle(), x, y);
  }

  qor::test::TempDir dir_;
  platform::FormPtr form_;
  PngLoader loader_;
  std::shared_ptr<ScriptedPrompt> prompt_ = std::make_shared<ScriptedPrompt>();
  // Must stay declared after `prompt_`: members are initialised in declaration order, and this one
  // is built from it.
  ScopedPrompt scope_{prompt_};
};

// 40 × 30 truecolour, wider and taller than the control's first 480 twips (32 pixels).
std::vector<uint8_t> Gradient(int w, int h, uint8_t colour_type) {
  const int channels = colour_type == 6 ? 4 : 3;
  std::vector<uint8_t> raw;
  for (int y = 0; y < h; ++y) {
    // Every PNG row starts with a filter byte; 0 means the samples follow unchanged.
    raw.push_back(0);
    for (int x = 0; x < w; ++x) {
      // Samples wrap at 256, so red is distinct only up to x = 42 (252) and green up to y = 31
      // (248).
      raw.insert(raw.end(), {uint8_t(x * 6), uint8_t(y * 8), uint8_t(100)});
      // With alpha, the left half is opaque and the right half fully transparent: at width 40,
      // columns 0..19 and 20..39.
      if (channels == 4) raw.push_back(x < w / 2 ? 255 : 0);
    }
  }
  PngWriter png;
  png.Ihdr(w, h, 8, colour_type).Idat(raw).Iend();
  return png.Bytes();
}

TEST_F(LoadPngTest, MissingFilesAreToldWithTheirPath) {
  // A directory counts as a missing file too, and gives the same message.
  for (const std::string& path : {dir_.File("none.png"), dir_.Path().string()}) {
    SCOPED_TRACE(path);
    // Without this the second path would find two records.
    prompt_->Clear();
    EXPECT_EQ(Load(path), nullptr);
    ASSERT_EQ(prompt_->Records().size(), 1u);
    const PromptRequest& r = prompt_->Records()[0].request;
    EXPECT_EQ(r.message, messages::kFileNotFound + FromUtf8(path));
    EXPECT_EQ(r.icon, PromptIcon::Error);
    EXPECT_EQ(r.buttons, PromptButtons::Ok);
    EXPECT_FALSE(r.title.has_value());
    EXPECT_EQ(form_->Controls().Count(), 0);
  }
}

TEST_F(LoadPngTest, FilesThatAreNotPngFailQuietly) {
  EXPECT_EQ(Load(Write("fake.png", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0})), nullptr);
  std::vector<uint8_t> corrupt = Gradient(4, 4, 2);
  // Twenty bytes take the 12-byte IEND chunk, the 4-byte IDAT checksum and the last four bytes of
  // IDAT data.
  corrupt.resize(corrupt.size() - 20);  // the IDAT data now reaches the end of the file
  EXPECT_EQ(Load(Write("cut.png", corrupt)), nullptr);
  EXPECT_TRUE(prompt_->Records().empty());
  EXPECT_EQ(form_->Controls().Count(), 0);
}

// Each compressed stream whose code cannot be built is told once, in the order the load meets
// them (a zTXt text while reading, then the image data), and the load goes on; a file that
// fails after such a text has still told it.
TEST_F(LoadPngTest, TreeErrorsAreToldOnceEachAndTheLoadGoesOn) {
  const std::vector<uint8_t> no_codes = {0x78, 0x9C, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::vector<uint8_t> ztxt = {'K', 0, 0};
  ztxt.insert(ztxt.end(), no_codes.begin(), no_codes.end());
  PngWriter both;
  // 2 × 1 grey: the 7 bytes left as they came hold its one row of 3.
  both.Ihdr(2, 1, 8, 0).Chunk("zTXt", ztxt).Chunk("IDAT", no_codes).Iend();
  PngWriter cut;
  cut.Ihdr(2, 1, 8, 0).Chunk("zTXt", ztxt);
  std::vector<uint8_t> truncated = cut.Bytes();
  truncated.insert(truncated.end(), {0, 0, 0, 9, 'I', 'D', 'A', 'T', 1, 2});
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    size_t told;
    bool loads;
  };
  const Case cases[] = {{"zTXt and IDAT", both.Bytes(), 2, true}, {"zTXt, then a cut IDAT", truncated, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompt_->Clear();
    EXPECT_EQ(Load(Write("t.png", c.file)) != nullptr, c.loads);
    ASSERT_EQ(prompt_->Records().size(), c.told);
    for (const auto& record : prompt_->Records()) {
      EXPECT_EQ(record.request.message, messages::kTreeCreationError);
      EXPECT_EQ(record.request.buttons, PromptButtons::Ok);
      EXPECT_EQ(record.request.icon, PromptIcon::None);
      EXPECT_FALSE(record.request.title.has_value());
    }
    EXPECT_FALSE(HasTempControl());
  }
}

TEST_F(LoadPngTest, PictureIsTheWholeImageAndTheOwnerIsLeftInTwips) {
  // Start away from twips, so that the scale mode check below passes only if the load changes it.
  form_->SetScaleMode(platform::kScalePixels);
  const platform::PicturePtr picture = Load(Write("g.png", Gradient(40, 30, 2)));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->PixelWidth(), 40);
  EXPECT_EQ(picture->PixelHeight(), 30);
  EXPECT_EQ(PixelOf(*picture, 0, 0), 0x00640000u);    // red 0, green 0, blue 100
  // 39 × 6 = 234 (EA) and 29 × 8 = 232 (E8). This corner lies beyond the control's first 32
  // pixels, so it also shows that the control grew in time.
  EXPECT_EQ(PixelOf(*picture, 39, 29), 0x0064E8EAu);  // red 234, green 232
  EXPECT_EQ(form_->ScaleMode(), platform::kScaleTwips);
  EXPECT_FALSE(HasTempControl());
  EXPECT_TRUE(prompt_->Records().empty());
}

TEST_F(LoadPngTest, TransparentPixelsShowTheBackColor) {
  const std::string path = Write("a.png", Gradient(40, 30, 6));
  // Three different bytes, so a swap of red and blue would show as 0x00563412.
  const platform::PicturePtr given = Load(path, 0x00123456);
  ASSERT_NE(given, nullptr);
  EXPECT_EQ(PixelOf(*given, 0, 0), 0x00640000u);
  EXPECT_EQ(PixelOf(*given, 39, 0), 0x00123456u);
  const platform::PicturePtr face = Load(path);
  ASSERT_NE(face, nullptr);
  // The button face is a system colour reference, not a pixel value, and must be resolved before
  // comparing.
  EXPECT_EQ(PixelOf(*face, 39, 29), gdi::ResolveColor(gdi::kButtonFace));
}

TEST_F(LoadPngTest, ControlAlreadyOnTheWindowIsRemovedAndTheLoadFails) {
  form_->Controls().Add(u"Qor.PictureBox", kTempControlName);
  const std::string path = Write("g.png", Gradient(8, 8, 2));
  EXPECT_EQ(Load(path), nullptr);
  EXPECT_FALSE(HasTempControl());
  EXPECT_NE(Load(path), nullptr);
  EXPECT_FALSE(HasTempControl());
}

TEST_F(LoadPngTest, DecodeFailuresRemoveTheControl) {
  PngWriter png;
  // After the zlib header 78 9C, the bits of 03 02 give a final fixed-code block, then 0000001
  // (symbol 257, length 3) and 00000 (distance 1), with no output yet to copy from.
  png.Ihdr(4, 4, 8, 2).Chunk("IDAT", {0x78, 0x9C, 0x03, 0x02, 0x00}).Iend();  // a match before the start
  const std::string bad = Write("bad.png", png.Bytes());
  // Counted after the form and the file exist, so a difference can only come from the load.
  const size_t handles = gdi::LiveHandleCount();
  EXPECT_EQ(Load(bad), nullptr);
  EXPECT_FALSE(HasTempControl());
  EXPECT_EQ(gdi::LiveHandleCount(), handles);  // the control's window and context are gone too
}

// Late-bound, as the applications call it: BackColor may be left out (the button face).
TEST_F(LoadPngTest, LateBoundCallGivesAPictureOrNothing) {
  const ObjectPtr image = Registry::Create("QorBasicLibrary362.clsCDImage");
  std::vector<Variant> args = {Variant(FromUtf8(Write("a.png", Gradient(40, 30, 6)))), Variant(ObjectPtr(form_))};
  const Variant result = Invoke(image, "LoadPng", CallType::Method, args);
  const auto picture = result.ObjectAs<platform::Picture>();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(PixelOf(*picture, 39, 0), gdi::ResolveColor(gdi::kButtonFace));
  std::vector<Variant> missing = {Variant(FromUtf8(dir_.File("no.png"))), Variant(ObjectPtr(form_)),
                                  Variant(int32_t{0x00FF0000})};
  const Variant none = Invoke(image, "LoadPng", CallType::Method, missing);
  // Failure comes back as an object Variant holding null, which is Nothing to a late-bound caller,
  // rather than an Empty value.
  EXPECT_TRUE(none.IsObject());
  EXPECT_EQ(none.ObjectValue(), nullptr);
}

TEST_F(LoadPngTest, PngImagesInsideIconsGoThroughTheDecoder) {
  ASSERT_NE(platform::GetIconPngDecoder(), nullptr);
  // The decoder takes the bare PNG bytes, without an icon directory around them.
  const raster::IconPtr icon = platform::GetIconPngDecoder()(Gradient(16, 16, 6));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->width, 16);
  EXPECT_EQ(icon->bgra[3], 255);
  // Four bytes a pixel with alpha last: x = 15 is in the transparent half, which starts at x = 8.
  // Alpha is the same in every row, so row order does not matter here.
  EXPECT_EQ(icon->bgra[15 * 4 + 3], 0);
}

}  // namespace
}  // namespace qor::png
