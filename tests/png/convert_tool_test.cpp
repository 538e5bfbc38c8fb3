// `qorbasic convert` with PNG input: the pixels LoadPng gives, written as a 24-bit BMP; a file
// that does not decode exits 1 and leaves no output.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "TestUtil.h"
#include "png_reference.h"
#include "qor/imaging/png/png_decoder.h"

namespace qor::png {
namespace {

TEST(ConvertToolPng, PngBecomesABmpOfTheDecodedPixels) {
  qor::test::TempDir dir;
  const auto input = test::SuiteDir() / "basn6a08.png";
  const std::string output = dir.File("out.bmp");
  // The option is written red, green, blue, so 0000FF is blue, the same colour as the Bgr{255, 0,
  // 0} given to the decoder below.
  const qor::test::ToolRun run =
      qor::test::RunTool("convert " + input.string() + " " + output + " --background 0000FF");
  ASSERT_EQ(run.code, 0) << run.out;

  PngDecoder decoder;
  BitmapRows expected;
  ASSERT_EQ(DecodePng(decoder, test::ReadAll(input), Bgr{255, 0, 0}, expected), DecodeError::kNone);
  const std::vector<uint8_t> bmp = test::ReadAll(output);
  // A 14-byte file header and a 40-byte info header come before the pixels; the fields read below
  // lie inside them.
  ASSERT_GT(bmp.size(), 54u);
  auto u32 = [&](size_t at) {
    // The top byte is widened first, because shifting a value of 128 or more by 24 would not fit
    // an int.
    return bmp[at] | (bmp[at + 1] << 8) | (bmp[at + 2] << 16) | (uint32_t(bmp[at + 3]) << 24);
  };
  const uint32_t offset = u32(10);
  const auto width = static_cast<int32_t>(u32(18)), height = static_cast<int32_t>(u32(22));
  ASSERT_EQ(width, 32);
  ASSERT_EQ(height, 32);  // bottom-up rows
  // Rows are padded to a multiple of 4 bytes: 32 × 3 = 96 needs no padding.
  const size_t stride = (width * 3 + 3) / 4 * 4;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Image row 0 is stored last, 31 strides past the offset.
      const uint8_t* p = bmp.data() + offset + (height - 1 - y) * stride + x * 3;
      ASSERT_EQ((Bgr{p[0], p[1], p[2]}), expected.Pixel(x, y)) << x << "," << y;
    }
  }
}

TEST(ConvertToolPng, UndecodablePngExitsOneWithoutOutput) {
  qor::test::TempDir dir;
  const std::string output = dir.File("out.bmp");
  const qor::test::ToolRun run =
      qor::test::RunTool("convert " + (test::SuiteDir() / "xdtn0g01.png").string() + " " + output);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("481"), std::string::npos) << run.out;
  // The directory is new, so a file here could only come from the failed run.
  EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace qor::png
