// What hostile pictures cost the tool: a small RLE file that unpacks to a large bitmap stays
// within the conversion budget (2.5 times the final 24-bit bitmap, plus the file), and a
// load that runs out of memory is error 7, not an unreadable picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../png/png_reference.h"
#include "TempDir.h"
#include "TestUtil.h"
#include "tool_fixtures.h"

namespace qor::tool::test {
namespace {

// An RLE-compressed BMP (8 or 4 bits) of `width` × `height` whose data is `data`.
std::vector<uint8_t> RleBmp(int32_t width, int32_t height, int bits, const std::vector<uint8_t>& data) {
  const uint32_t colours = bits == 8 ? 256 : 16;
  const uint32_t offset = 14 + 40 + 4 * colours;
  std::vector<uint8_t> f(offset, 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 2, offset + static_cast<uint32_t>(data.size()));
  Put32(f, 10, offset);
  Put32(f, 14, 40);
  Put32(f, 18, static_cast<uint32_t>(width));
  Put32(f, 22, static_cast<uint32_t>(height));
  f[26] = 1;
  f[28] = static_cast<uint8_t>(bits);
  f[30] = bits == 8 ? 1 : 2;
  Put32(f, 34, static_cast<uint32_t>(data.size()));
  for (uint32_t i = 0; i < colours; ++i) {
    f[54 + 4 * i] = static_cast<uint8_t>(i * 13);
    f[55 + 4 * i] = static_cast<uint8_t>(255 - i);
    f[56 + 4 * i] = static_cast<uint8_t>(i * 7);
  }
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// `runs` runs of 255 pixels of `value`, then the end-of-bitmap code unless the file is cut.
std::vector<uint8_t> Runs(int runs, uint8_t value, bool ends) {
  std::vector<uint8_t> d;
  for (int i = 0; i < runs; ++i) d.insert(d.end(), {255, value});
  if (ends) d.insert(d.end(), {0, 1});
  return d;
}

TEST(PictureBudget, RleBitmapsConvertWithinTwoAndAHalfTimesTheirFinalBitmap) {
  if (qor::test::kUnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory is part of the peak";
  qor::test::TempDir dir;
  const struct {
    const char* name;
    int32_t width, height;
    int bits;
    std::vector<uint8_t> data;
  } cases[] = {
      {"truncated RLE8", 16384, 1000, 8, Runs(50, 3, false)},
      {"RLE4", 5000, 4000, 4, Runs(1000, 0x12, true)},
      {"RLE8", 4000, 4000, 8, Runs(1000, 7, true)},
  };
  for (const auto& c : cases) {
    const std::string in = dir.File(std::string(c.name) + ".bmp");
    const std::vector<uint8_t> file = RleBmp(c.width, c.height, c.bits, c.data);
    WriteBytes(in, file);
    const int64_t bitmap = int64_t{(c.width * 3 + 3) & ~3} * c.height;
    const int64_t budget_kib = (bitmap * 5 / 2 + static_cast<int64_t>(file.size())) / 1024 + kBaselineKib;
    for (const char* out : {"out.jpg", "out.bmp"}) {
      SCOPED_TRACE(std::string(c.name) + " to " + out);
      const PeakRun r = RunMeasured({"convert", "--force", in, dir.File(out)});
      EXPECT_EQ(r.code, 0);
      EXPECT_LT(r.peak_kib, budget_kib);
    }
  }
}

// A JPEG frame stores each side in 16 bits: a wider picture is refused before it is sampled.
TEST(PictureBudget, PicturesNoJpegCanHoldAreRefusedBeforeEncoding) {
  if (qor::test::kUnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory is part of the peak";
  qor::test::TempDir dir;
  const std::string in = dir.File("wide.bmp");
  const std::vector<uint8_t> file = RleBmp(2000000, 5, 8, Runs(1000, 7, true));
  WriteBytes(in, file);
  const int64_t bitmap = int64_t{2000000 * 3} * 5;
  const PeakRun r = RunMeasured({"convert", in, dir.File("wide.jpg")});
  EXPECT_EQ(r.code, 1);
  EXPECT_LT(r.peak_kib, (bitmap * 5 / 2) / 1024 + kBaselineKib);
  const ToolRun told = Tool("convert '" + in + "' '" + dir.File("wide.jpg") + "'");
  EXPECT_NE(told.err.find("error 6:"), std::string::npos) << told.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("wide.jpg")));
}

// A PNG whose bitmap cannot be had under the address-space limit: error 7, as for any other
// exhausted memory, and not 481, which says the file is no picture.
TEST(PictureBudget, APngLoadThatRunsOutOfMemoryIsError7) {
  if (qor::test::kUnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs more than the limit";
  qor::test::TempDir dir;
  const int side = 12000;  // one-bit grey: 18 MB of rows, a 432 MB bitmap
  png::test::PngWriter w;
  w.Ihdr(side, side, 1, 0);
  w.Idat(std::vector<uint8_t>(static_cast<size_t>(side / 8 + 1) * side, 0), 9).Iend();
  const std::string in = dir.File("big.png");
  WriteBytes(in, w.Bytes());
  for (const std::string& command : {"convert '" + in + "' '" + dir.File("big.bmp") + "'",
                                     "thumb '" + in + "' '" + dir.File("small.bmp") + "' --box 16x16"}) {
    SCOPED_TRACE(command);
    const std::string cmd =
        "ulimit -v 400000; env -u LANGUAGE LC_ALL=C " + std::string(QOR_BINARY_DIR) + "/qorbasic " + command + " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = ::pclose(p);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << out;
    EXPECT_NE(out.find("error 7: Memoria insuficiente"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace qor::tool::test
