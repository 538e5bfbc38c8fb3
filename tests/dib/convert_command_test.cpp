// `qorbasic convert` end to end: a JPEG made here, turned, mirrored and made grey in the
// order given, written as a 24-bit BMP; and the exit codes for bad arguments and failures.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "TempDir.h"
#include "qor/platform/imagefiles/bmp_reader.h"
#include "qor/platform/raster/pixel_convert.h"

namespace qor {
namespace {

// A 40 × 30 JPEG in four flat quadrants: red, green (top), blue, white (bottom).
void WriteQuadrants(const std::string& path) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&c, f);
  c.image_width = 40;
  c.image_height = 30;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  uint8_t row[120];
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const uint8_t q[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
      const int k = (y < 15 ? 0 : 2) + (x < 20 ? 0 : 1);
      for (int i = 0; i < 3; ++i) row[3 * x + i] = q[k][i];
    }
    JSAMPROW r = row;
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

int RunConvert(const std::string& args) {
  const std::string command = std::string(QOR_BINARY_DIR) + "/qorbasic convert " + args + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

raster::BitmapPtr ReadOutput(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return platform::ReadBmp(bytes);
}

// Red, green, blue at a pixel from the top, each rounded to the nearest multiple of 64 so
// the JPEG's small errors do not matter.
std::array<int, 3> Coarse(const raster::Bitmap& b, int x, int y) {
  uint8_t p[4];
  raster::ReadBgra(b, y, x, 1, p);
  return {(p[2] + 32) / 64 * 64, (p[1] + 32) / 64 * 64, (p[0] + 32) / 64 * 64};
}

class ConvertToolTransforms : public ::testing::Test {
 protected:
  void SetUp() override {
    photo_ = dir_.File("photo.jpg");
    WriteQuadrants(photo_);
  }
  test::TempDir dir_;
  std::string photo_;
};

const std::array<int, 3> kRed{256, 0, 0}, kGreen{0, 256, 0}, kBlue{0, 0, 256}, kWhite{256, 256, 256};

TEST_F(ConvertToolTransforms, RotateNinetyTurnsCounterClockwise) {
  const std::string out = dir_.File("out.bmp");
  ASSERT_EQ(RunConvert(photo_ + " " + out + " --rotate 90"), 0);
  raster::BitmapPtr b = ReadOutput(out);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->width, 30);
  EXPECT_EQ(b->height, 40);
  EXPECT_EQ(b->bpp, 24);
  // The top row becomes the left column, read upwards: red at the bottom-left.
  EXPECT_EQ(Coarse(*b, 5, 35), kRed);
  EXPECT_EQ(Coarse(*b, 5, 5), kGreen);
  EXPECT_EQ(Coarse(*b, 25, 35), kBlue);
  EXPECT_EQ(Coarse(*b, 25, 5), kWhite);
}

TEST_F(ConvertToolTransforms, TransformsRunInTheOrderGiven) {
  const std::string a = dir_.File("a.bmp"), b = dir_.File("b.bmp");
  ASSERT_EQ(RunConvert(photo_ + " " + a + " --mirror h --rotate 90"), 0);
  ASSERT_EQ(RunConvert(photo_ + " " + b + " --rotate 90 --mirror h"), 0);
  raster::BitmapPtr first = ReadOutput(a), second = ReadOutput(b);
  ASSERT_TRUE(first && second);
  // Mirror then turn: green lands bottom-left; turn then mirror: blue does.
  EXPECT_EQ(Coarse(*first, 5, 35), kGreen);
  EXPECT_EQ(Coarse(*second, 5, 35), kBlue);
  const std::string g = dir_.File("g.bmp");
  ASSERT_EQ(RunConvert(photo_ + " " + g + " --resize 20x15 --grey"), 0);
  raster::BitmapPtr grey = ReadOutput(g);
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->width, 20);
  const auto c = Coarse(*grey, 2, 2);
  EXPECT_TRUE(c[0] == c[1] && c[1] == c[2]);
}

TEST_F(ConvertToolTransforms, ExitCodes) {
  const std::string out = dir_.File("x.bmp");
  EXPECT_EQ(RunConvert(photo_ + " " + out + " --rotate 45"), 2);
  EXPECT_EQ(RunConvert(photo_ + " " + out + " --resize 0x10"), 2);
  EXPECT_EQ(RunConvert(photo_ + " " + out + " --mirror d"), 2);
  EXPECT_EQ(RunConvert(photo_ + " " + dir_.File("x.tif")), 2);
  EXPECT_EQ(RunConvert(dir_.File("missing.jpg") + " " + out), 1);
}

}  // namespace
}  // namespace qor
