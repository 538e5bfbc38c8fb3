// A BMP file encoded as its rows are read a band at a time gives the file of encoding the
// loaded picture: both row orders, padded rows, a colour table before the rows, odd sizes,
// several samplings and thread counts. Files of other kinds are left to the general path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "qor/imaging/io/Pictures.h"
#include "qor/imaging/io/jpeg_from_bmp.h"

namespace qor {
namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

struct BmpCase {
  int width, height;
  bool top_down;
  uint32_t colours;       // colour table entries before the rows (skipped at 24 bits)
  bool rows_after_table;  // the file's row offset is 14: the rows follow the table
};

// A 24-bit BMP of smooth shading with some texture; every padding byte is 0xEE.
std::vector<uint8_t> Bmp24(const BmpCase& c, int bpp = 24) {
  const size_t stride = (size_t(c.width) * bpp / 8 + 3) / 4 * 4;
  const size_t offset = 14 + 40 + 4 * size_t(c.colours);
  std::vector<uint8_t> b(offset + stride * c.height, 0xEE);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, uint32_t(b.size()));
  Put32(b, 10, c.rows_after_table ? 14 : uint32_t(offset));
  Put32(b, 14, 40);
  Put32(b, 18, uint32_t(c.width));
  Put32(b, 22, uint32_t(c.top_down ? -c.height : c.height));
  Put16(b, 26, 1);
  Put16(b, 28, uint32_t(bpp));
  Put32(b, 30, 0);
  Put32(b, 46, c.colours);
  for (int y = 0; y < c.height; ++y) {
    uint8_t* row = b.data() + offset + stride * size_t(y);
    for (int x = 0; x < c.width; ++x)
      for (int k = 0; k < bpp / 8; ++k)
        row[x * bpp / 8 + k] = uint8_t((x * (3 + k) + y * (5 - k) + (x * y) % 7) & 0xFF);
  }
  return b;
}

std::string WriteFile(const test::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir.File(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

TEST(JpegFromBmpTest, RowsReadInBandsEncodeAsTheLoadedPicture) {
  test::TempDir dir;
  const BmpCase cases[] = {{517, 389, false, 0, false}, {61, 200, true, 0, false}, {640, 200, false, 3, false},
                           {33, 17, true, 2, true},     {1, 1, false, 0, false},   {1200, 1000, false, 0, false}};
  const std::array<int32_t, 6> samplings[] = {
      {2, 2, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {3, 2, 1, 1, 1, 1}, {1, 1, 0, 0, 0, 0}};
  for (const BmpCase& c : cases) {
    const std::string path = WriteFile(dir, "in.bmp", Bmp24(c));
    for (const auto& f : samplings) {
      const std::vector<uint8_t> loaded =
          EncodeJpeg(*LoadImage(FromUtf8(path)), {.quality = 80, .sampling = f, .threads = 1});
      for (int32_t threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.top_down ? " top-down" : "") << " " << f[0]
                                        << "x" << f[1] << " on " << threads);
        const JpegSettings settings{.quality = 80, .sampling = f, .threads = threads};
        const std::optional<std::vector<uint8_t>> banded = EncodeBmpFileAsJpeg(FromUtf8(path), settings);
        ASSERT_TRUE(banded.has_value());
        EXPECT_EQ(*banded, loaded);
      }
    }
  }
}

TEST(JpegFromBmpTest, OtherFilesAreLeftToTheGeneralPath) {
  test::TempDir dir;
  const BmpCase c{40, 30, false, 0, false};
  std::vector<uint8_t> cut = Bmp24(c);
  cut.resize(cut.size() - 1);  // the last row is one byte short
  std::vector<uint8_t> rle = Bmp24(c);
  Put32(rle, 30, 1);
  const std::pair<const char*, std::vector<uint8_t>> files[] = {
      {"32.bmp", Bmp24(c, 32)}, {"cut.bmp", cut}, {"rle.bmp", rle}, {"text.bmp", {'B', 'M', 'x'}}, {"empty.bmp", {}}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(EncodeBmpFileAsJpeg(FromUtf8(WriteFile(dir, name, bytes)), {}).has_value());
  }
  EXPECT_FALSE(EncodeBmpFileAsJpeg(FromUtf8(dir.File("missing.bmp")), {}).has_value());
  EXPECT_FALSE(EncodeBmpFileAsJpeg(FromUtf8(dir.Path().string()), {}).has_value());
}

}  // namespace
}  // namespace qor
