// `qorbasic convert` with JPEG output: single files, settings, refusals, and batches in which a
// bad file fails alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestUtil.h"
#include "jpeg_peer.h"

namespace qor::jpeg {
namespace {

using qor::test::RunTool;
using qor::test::ToolRun;

// Drives the converter through `RunTool` as a command line and judges it by exit code, printed
// text and the files left on disk. `WriteBmp` builds the input bitmaps, the tool turns them into
// JPEGs, and `ReadFile` hands the results to the peer decoder, which checks size and components
// independently of the encoder. Each test works in its own `TempDir`, so names can repeat between
// tests. Exit code 1 goes with conversions that failed, 2 with arguments that were refused.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 24-bit bottom-up BMP of a colour gradient.
void WriteBmp(const std::string& path, int w, int h) {
  // BMP rows are padded to a multiple of 4 bytes: 37 pixels take 111 bytes, and (111 + 3) & ~3
  // gives 112.
  const int stride = (w * 3 + 3) & ~3;
  // Zero filling also sets what is not written below: the row padding and the header fields left
  // at 0, among them compression, where 0 means uncompressed.
  std::vector<uint8_t> f(54 + size_t(stride) * h, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  // Pixels start after the 14-byte file header and the 40-byte info header.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  // A positive height marks the rows as bottom-up, which the row index h - 1 - y below must match.
  put32(22, static_cast<uint32_t>(h));
  f[26] = 1;
  f[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Bytes go blue, green, red; image row 0 lands in the last stored row.
      uint8_t* p = f.data() + 54 + size_t(h - 1 - y) * stride + 3 * x;
      p[0] = static_cast<uint8_t>(255 * x / w);
      p[1] = static_cast<uint8_t>(255 * y / h);
      p[2] = static_cast<uint8_t>(128 + (x ^ y) % 64);
    }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tool runs.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
}

TEST(ConvertToolJpeg, WritesJpegWithSettings) {
  qor::test::TempDir dir;
  const std::string in = dir.File("in.bmp");
  // 37x21 is no multiple of 8 either way, so edge blocks need padding, yet the decoded size must
  // stay exact.
  WriteBmp(in, 37, 21);
  struct Case {
    std::string args;
    int components;
  } cases[] = {
      {"--quality 90 --comment 'Prueba de color'", 3},
      {"--sampling 1x1,1x1,1x1", 3},
      {"--sampling 4x4,1x1,1x1 --quality 30", 3},
      {"--grey", 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // A new name per case, because the tool refuses an output that already exists.
    const std::string out = dir.File("out" + std::to_string(n++) + ".jpg");
    ToolRun o = RunTool("convert " + in + " " + out + " " + c.args);
    ASSERT_EQ(o.code, 0) << o.out;
    test::PeerImage img = test::PeerDecode(ReadFile(out));
    ASSERT_TRUE(img.ok) << img.error;
    EXPECT_EQ(img.warnings, 0);
    EXPECT_EQ(img.width, 37);
    EXPECT_EQ(img.height, 21);
    EXPECT_EQ(img.components, c.components);
  }
  // out0.jpg comes from the first case, the one with --comment; its text must appear as one
  // unbroken run of bytes.
  std::vector<uint8_t> first = ReadFile(dir.File("out0.jpg"));
  const std::string comment = "Prueba de color";
  EXPECT_NE(std::search(first.begin(), first.end(), comment.begin(), comment.end()), first.end());
}

TEST(ConvertToolJpeg, RefusalsAndUsage) {
  qor::test::TempDir dir;
  const std::string in = dir.File("in.bmp"), out = dir.File("exists.jpg");
  WriteBmp(in, 8, 8);
  std::ofstream(out) << "keep";
  ToolRun exists = RunTool("convert " + in + " " + out);
  EXPECT_EQ(exists.code, 1);
  EXPECT_NE(exists.out.find("error 58"), std::string::npos) << exists.out;
  EXPECT_EQ(ReadFile(out).size(), 4u) << "an existing file is never replaced";

  const std::string fresh = dir.File("new.jpg");
  EXPECT_EQ(RunTool("convert " + in + " " + fresh + " --quality 101").code, 2);
  // One factor pair instead of three.
  EXPECT_EQ(RunTool("convert " + in + " " + fresh + " --sampling 2x2").code, 2);
  EXPECT_EQ(RunTool("convert " + in + " " + fresh + " --sampling 2x2,1x1,1x1 --grey").code, 2);
  ToolRun range = RunTool("convert " + in + " " + fresh + " --sampling 5x1,1x1,1x1");
  EXPECT_EQ(range.code, 2);  // a factor out of range is a bad argument
  EXPECT_NE(range.out.find("Usage: qorbasic convert"), std::string::npos) << range.out;
  // One check covers the four refused runs above, which all name this output.
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST(ConvertToolJpeg, BatchConvertsTheGoodFilesAndListsTheBadOnes) {
  qor::test::TempDir dir;
  std::string args = "convert";
  for (int i = 0; i < 6; ++i) {
    const std::string in = dir.File("img" + std::to_string(i) + ".bmp");
    // Sizes run from 20x10 to 55x25, so the width check below also ties each output to its own
    // input.
    WriteBmp(in, 20 + 7 * i, 10 + 3 * i);
    args += " " + in;
  }
  const std::string bad = dir.File("broken.bmp");
  // Begins with the BMP signature, so the first two bytes alone do not give it away.
  std::ofstream(bad) << "BM not really a bitmap";
  std::filesystem::create_directory(dir.File("out"));
  ToolRun o = RunTool(args + " " + bad + " " + dir.File("missing.bmp") + " " + dir.File("out") + " --quality 60");
  EXPECT_EQ(o.code, 1) << o.out;
  EXPECT_NE(o.out.find("6 converted, 2 failed"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("broken.bmp: error"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("missing.bmp: error 53"), std::string::npos) << o.out;
  for (int i = 0; i < 6; ++i) {
    test::PeerImage img = test::PeerDecode(ReadFile(dir.File("out/img" + std::to_string(i) + ".jpg")));
    ASSERT_TRUE(img.ok) << i << ": " << img.error;
    EXPECT_EQ(img.width, 20 + 7 * i);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("out/broken.jpg")));

  // out2 is never created, so two good inputs still fail.
  ToolRun clean = RunTool("convert " + dir.File("img0.bmp") + " " + dir.File("img1.bmp") + " " + dir.File("out2"));
  EXPECT_EQ(clean.code, 1) << "a batch needs an existing folder: " << clean.out;
}

}  // namespace
}  // namespace qor::jpeg
