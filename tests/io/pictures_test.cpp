// The public picture calls: every kind of file into a cImage at its own depth (checked against
// libpng), failures that name the file and the limit, no prompt ever, and JPEG encoding of
// images and of caller's rows (checked with libjpeg-turbo).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../png/png_reference.h"
#include "TempDir.h"
#include "TestUtil.h"
#include "jpeg_peer.h"
#include "qor/core/runtime/PixelLimit.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/imaging/io/Pictures.h"
#include "qor/platform/gdi/Gdi.h"

namespace qor {
namespace {

using png::test::ReadAll;
using png::test::SuiteDir;

// Path of a picture in the PNG test suite, as the Text that LoadImage takes.
Text Suite(const char* name) { return FromUtf8((SuiteDir() / name).string()); }

// Pixel (x, y) from the top of an image of any depth, as 0x00BBGGRR.
gdi::ColorRef PixelOf(const cImage& image, int x, int y) { return gdi::GetPixel(image.hdc(), x, y); }

// Top-down RGB bytes of a 24-bit image.
std::vector<uint8_t> RgbRows(const cImage& image) {
  // The red value is in the low byte of a ColorRef, so shifts of 0, 8 and 16 give R, G and B:
  // 0x00302010 becomes 10 20 30. Rows follow each other without padding, which lets the result be
  // compared directly with the reference decoder's bytes.
  std::vector<uint8_t> out;
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      const gdi::ColorRef c = PixelOf(image, x, y);
      out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
  }
  return out;
}

TEST(PicturesTest, PngFilesLoadAtTheirOwnDepthWithLibpngsPixels) {
  // Pictures with transparency are drawn over this colour. The reference decoder and LoadImage
  // must be given the same one, or their pixels would differ.
  const png::Bgr background{0x30, 0x20, 0x10};
  const gdi::ColorRef ref = 0x00302010;  // the same colour as 0x00BBGGRR
  struct Case {
    const char* file;
    int16_t own_depth;
  };
  // Depths without a bitmap format of their own go up to the next one: the 2-bit palette file
  // loads at 8 bits. The file with an alpha channel loads at 24, since its transparency is already
  // blended in.
  for (const Case& c : {Case{"basn2c08.png", 24}, Case{"basn3p08.png", 8}, Case{"basn0g04.png", 4},
                        Case{"basn6a08.png", 24}, Case{"basi3p02.png", 8}, Case{"tbrn2c08.png", 24}}) {
    SCOPED_TRACE(c.file);
    const auto expected = png::test::ReferenceDecode(ReadAll(SuiteDir() / c.file), background);
    ASSERT_TRUE(expected);
    // Zero keeps the picture's own depth and 24 asks for that depth. The pixels must be the same
    // either way.
    for (int16_t bits : {int16_t{0}, int16_t{24}}) {
      const auto image = LoadImage(Suite(c.file), {.background = ref, .bitCount = bits});
      EXPECT_EQ(image->BitCount(), bits == 0 ? c.own_depth : 24);
      ASSERT_EQ(image->Width(), expected->width);
      ASSERT_EQ(image->Height(), expected->height);
      EXPECT_EQ(RgbRows(*image), expected->rgb);
    }
  }
}

TEST(PicturesTest, OtherKindsAreReadByContentWhateverTheName) {
  test::TempDir dir;
  // A PNG under another name, and a picture in memory.
  std::filesystem::copy_file(SuiteDir() / "basn2c08.png", dir.Path() / "foto.gif");
  // The copy is a PNG named .gif, so it loads only if the content decides the kind.
  EXPECT_EQ(LoadImage(FromUtf8(dir.File("foto.gif")))->Width(), 32);
  const std::vector<uint8_t> bytes = ReadAll(std::filesystem::path(QOR_SOURCE_DIR) / "samples/muestra.png");
  EXPECT_GT(LoadImageBytes(bytes)->Width(), 0);
  // The encoder's own output reads back through the platform's JPEG reader.
  const auto image = LoadImage(Suite("basn2c08.png"));
  // JPEG is lossy even at quality 100, so only the width and the depth are compared after the
  // round trip.
  const std::vector<uint8_t> jpeg = EncodeJpeg(*image, {.quality = 100});
  const auto from_jpeg = LoadImageBytes(jpeg);
  EXPECT_EQ(from_jpeg->Width(), 32);
  EXPECT_EQ(from_jpeg->BitCount(), 24);
}

TEST(PicturesTest, FailuresNameTheFileAndAskNothing) {
  test::TempDir dir;
  // The scripted prompt takes the place of the real one while scoped lives, so any question would
  // be recorded and found by the last check.
  auto prompts = std::make_shared<ScriptedPrompt>();
  ScopedPrompt scoped(prompts);
  std::ofstream(dir.File("texto.png")) << "not a picture";
  std::vector<uint8_t> broken = ReadAll(SuiteDir() / "basn2c08.png");
  // The closing chunk of a PNG takes 12 bytes, so removing 40 also reaches into the data before
  // it. The start is intact and the file is still known as a PNG, yet it gets the same number 481
  // as plain text.
  broken.resize(broken.size() - 40);  // the image data cut short
  std::ofstream(dir.File("cortado.png"), std::ios::binary)
      .write(reinterpret_cast<const char*>(broken.data()), static_cast<std::streamsize>(broken.size()));
  struct Case {
    std::string path;
    int number;
    std::string says;
  };
  // A missing file is 53, a missing folder on the way to it 76, and a folder given as the file 75.
  // Each description must contain the full path.
  for (const Case& c : {Case{dir.File("falta.png"), 53, "No se encontró el archivo: " + dir.File("falta.png")},
                        Case{dir.File("no/falta.png"), 76, "ruta de acceso: " + dir.File("no/falta.png")},
                        Case{dir.Path().string(), 75, dir.Path().string() + " (es una carpeta, no un archivo)"},
                        Case{dir.File("texto.png"), 481, "Imagen no válida: " + dir.File("texto.png")},
                        Case{dir.File("cortado.png"), 481, "Imagen no válida: " + dir.File("cortado.png")}}) {
    SCOPED_TRACE(c.path);
    try {
      LoadImage(FromUtf8(c.path));
      ADD_FAILURE() << "loaded";
    } catch (const ErrorInfo& e) {
      EXPECT_EQ(e.Number(), c.number);
      EXPECT_NE(ToUtf8(e.Description()).find(c.says), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(prompts->Records().empty());
}

TEST(PicturesTest, PicturesPastThePixelLimitSayHowLargeAndTheLimit) {
  // The suite's pictures are 32 by 32, or 1024 pixels, well past 100. The limit outlives the call,
  // so it is put back to 0, which lifts it, before the test ends.
  SetMaxPixels(100);
  for (const char* file : {"basn2c08.png", "basn3p08.png"}) {
    try {
      LoadImage(Suite(file));
      ADD_FAILURE() << file << " loaded";
    } catch (const PictureTooLarge& e) {
      EXPECT_EQ(e.Number(), err::kInvalidPicture);
      EXPECT_EQ(e.Width(), 32);
      EXPECT_EQ(e.Limit(), 100u);
      EXPECT_NE(ToUtf8(e.Description()).find("32 × 32 píxeles, más que el límite de 100 píxeles"), std::string::npos);
    }
  }
  // The limit is lifted for a moment because the picture to encode has to be loaded first.
  SetMaxPixels(0);
  // A JPEG past the limit is measured from its frame header.
  const std::vector<uint8_t> jpeg = EncodeJpeg(*LoadImage(Suite("basn2c08.png")));
  SetMaxPixels(100);
  EXPECT_THROW(LoadImageBytes(jpeg), PictureTooLarge);
  SetMaxPixels(0);
}

TEST(PicturesTest, RowsInEitherOrderAndDirectionEncodeAsTheImageDoes) {
  const auto image = LoadImage(Suite("basn2c08.png"), {.bitCount = 24});
  // The three encodings compared here must share quality and sampling, since the comparison is
  // byte for byte.
  const std::vector<uint8_t> from_image = EncodeJpeg(*image, {.quality = 90, .sampling = {2, 1, 1, 1, 1, 1}});
  // The image's own memory: bottom row first, so the top row is the last one.
  const int32_t stride = image->BytesPerScanLine();
  const uint8_t* bottom = image->DIBitsPtr();
  // Each row takes 32 * 3 = 96 bytes, so the top row starts 96 * 31 = 2976 bytes after the bottom
  // one. The negative stride then walks back through memory, one row down the picture at a time.
  const PixelRows bgr{bottom + ptrdiff_t(stride) * (image->Height() - 1), image->Width(), image->Height(), -stride};
  EXPECT_EQ(EncodeJpeg(bgr, {.quality = 90, .sampling = {2, 1, 1, 1, 1, 1}}), from_image);
  // The same pixels as top-down RGB rows with a stride wider than a row.
  std::vector<uint8_t> rgb(size_t(image->Height()) * 100);
  for (int y = 0; y < image->Height(); ++y) {
    const uint8_t* src = bgr.top + bgr.stride * y;
    for (int x = 0; x < image->Width(); ++x) {
      // The image stores blue first, so the first and third bytes change places to give RGB.
      rgb[size_t(y) * 100 + 3 * x] = src[3 * x + 2];
      rgb[size_t(y) * 100 + 3 * x + 1] = src[3 * x + 1];
      rgb[size_t(y) * 100 + 3 * x + 2] = src[3 * x];
    }
  }
  // The stride of 100 leaves 4 unused bytes after each 96-byte row. The encoder has to step over
  // them.
  const PixelRows rows{rgb.data(), image->Width(), image->Height(), 100, PixelOrder::Rgb};
  EXPECT_EQ(EncodeJpeg(rows, {.quality = 90, .sampling = {2, 1, 1, 1, 1, 1}}), from_image);
  // Grey: one component.
  const jpeg::test::PeerImage grey =
      jpeg::test::PeerDecode(EncodeJpeg(rows, {.sampling = {1, 1, 0, 0, 0, 0}}), jpeg::test::PeerColour::kAsStored);
  ASSERT_TRUE(grey.ok) << grey.error;
  EXPECT_EQ(grey.components, 1);
  // A width of 40 needs 120 bytes a row, more than the stride of 100, so the rows would overlap.
  // Quality 0 is refused with the same error, and a sampling factor of 5 with error 1.
  EXPECT_TRUE(test::RaisesError([&] { EncodeJpeg(PixelRows{rgb.data(), 40, 32, 100}); }, err::kInvalidArgument));
  EXPECT_TRUE(test::RaisesError([&] { EncodeJpeg(rows, {.quality = 0}); }, err::kInvalidArgument));
  EXPECT_TRUE(test::RaisesError([&] { EncodeJpeg(rows, {.sampling = {5, 1, 1, 1, 1, 1}}); }, 1));
}

TEST(PicturesTest, LuminanceIsTheRoundedWeightedSumAtAnyDepth) {
  for (const char* file : {"basn2c08.png", "basn3p08.png"}) {
    SCOPED_TRACE(file);
    const auto image = LoadImage(Suite(file));
    const auto grey = LuminanceImage(*image);
    EXPECT_EQ(grey->BitCount(), 24);
    // Steps of 7 and 5 check a spread of pixels instead of all of them.
    for (int y = 0; y < image->Height(); y += 7) {
      for (int x = 0; x < image->Width(); x += 5) {
        const gdi::ColorRef c = PixelOf(*image, x, y);
        const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        // The weights add up to 1000, so white stays 255, and adding 500 rounds to the nearest
        // value. Pure red gives (299 * 255 + 500) / 1000 = 76.
        const auto y8 = static_cast<uint32_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
        EXPECT_EQ(PixelOf(*grey, x, y), y8 | y8 << 8 | y8 << 16);
      }
    }
  }
}

TEST(PicturesTest, SamplingTextGivesTheSixFactorsOrNothing) {
  EXPECT_EQ(ParseSamplingText("2x2,1x1,1x1"), (std::array<int32_t, 6>{2, 2, 1, 1, 1, 1}));
  EXPECT_EQ(ParseSamplingText("4X1,2x1,1x3"), (std::array<int32_t, 6>{4, 1, 2, 1, 1, 3}));
  // The zeros in the last four places mean that there is no second or third component, which
  // EncodeJpeg takes as a grey picture.
  EXPECT_EQ(ParseSamplingText("grey"), (std::array<int32_t, 6>{1, 1, 0, 0, 0, 0}));
  // Each text breaks one rule: missing parts, a factor outside 1 to 4, a wrong divider or a
  // trailing space. The last one has the right length with its "x" misplaced, so counting
  // characters is not enough.
  for (const char* bad : {"", "2x2", "2x2,1x1,1x5", "0x2,1x1,1x1", "2x2;1x1,1x1", "2x2,1x1,1x1 ", "22,1x1,1x1x"}) {
    EXPECT_FALSE(ParseSamplingText(bad)) << bad;
  }
}

TEST(PicturesTest, SaveJpegWritesANewFileAndReplacesOnlyWhenAsked) {
  test::TempDir dir;
  const auto image = LoadImage(Suite("basn3p08.png"));  // 8 bits: drawn for the encoder
  const Text out = FromUtf8(dir.File("salida.jpg"));
  // Overwriting is not asked for, which is fine while the file does not exist. The second save
  // fails for that reason and must leave the size as it was.
  SaveJpeg(*image, out, {.comment = u"Año"});
  const jpeg::test::PeerImage decoded = jpeg::test::PeerDecode(ReadAll(dir.File("salida.jpg")));
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.width, 32);
  EXPECT_EQ(decoded.components, 3);
  const auto before = std::filesystem::file_size(dir.File("salida.jpg"));
  EXPECT_TRUE(test::RaisesError([&] { SaveJpeg(*image, out, {.quality = 10}); }, err::kFileExists));
  EXPECT_EQ(std::filesystem::file_size(dir.File("salida.jpg")), before);
  // Quality 10 makes a smaller file than the first save did, so the drop in size proves that the
  // file was replaced.
  SaveJpeg(*image, out, {.quality = 10}, Overwrite::Replace);
  EXPECT_LT(std::filesystem::file_size(dir.File("salida.jpg")), before);
  EXPECT_TRUE(test::RaisesError([&] { SaveJpeg(*image, FromUtf8(dir.File("no/salida.jpg"))); }, err::kPathNotFound));
  // The file exists and replacing was not asked for, yet the error is the one for the comment, so
  // the comment is checked first.
  EXPECT_TRUE(test::RaisesError([&] { SaveJpeg(*image, out, {.comment = u"€ ✓"}); }, err::kOverflow));
}

}  // namespace
}  // namespace qor
