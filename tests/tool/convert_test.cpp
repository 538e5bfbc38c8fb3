// `qorbasic convert` and `thumb` as a user drives them: the reader chosen by content, pipes,
// replacing outputs, the luminance of --grey, argument checks before any work, and batches
// whose output names clash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "tool_fixtures.h"

namespace qor::tool::test {
namespace {

// Builds small pictures in memory, runs `convert` and `thumb` on them, and judges the result by
// exit code, error text and the files or bytes produced. Each test works in a temporary folder of
// its own. Colours depend on position, from (40, 200, 0) at the top left, and wrap at 256 on large
// pictures through the casts. Exact pixels are read from BMP outputs, while JPEG outputs are
// judged by size, bytes or decoded planes. Code 1 stands for work that failed and code 2 for a
// command line that was refused.
Rgb Gradient(int x, int y) {
  return {static_cast<uint8_t>(40 + 9 * x), static_cast<uint8_t>(200 - 7 * y), static_cast<uint8_t>((x * y) % 256)};
}

// Keeps spaces and other special characters from the shell that runs the command; the path itself
// must hold no single quote, which would end the quoting.
std::string Q(const std::string& path) { return "'" + path + "'"; }

TEST(ConvertTool, ReadsEachInputAsItsFirstBytesSayWhateverItsName) {
  qor::test::TempDir dir;
  const std::vector<uint8_t> png = Png(5, 4, Gradient);
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    Rgb top_left;
  } cases[] = {
      {"png_named.ico", png, Gradient(0, 0)},
      {"ico_named.png", IcoHoldingPng(png, 5, 4), Gradient(0, 0)},
      {"bmp_named.gif", Bmp24(5, 4, Gradient), Gradient(0, 0)},
      {"gif_named.jpg", RedGif(), Rgb{255, 0, 0}},
      {"png_without_extension", png, Gradient(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir.File(c.name), c.bytes);
    // The name is extended, not replaced ("png_named.ico.bmp"), so the output is a BMP in each
    // case and no two cases share a file.
    const std::string out = dir.File(c.name + ".bmp");
    const ToolRun r = Tool("convert " + Q(dir.File(c.name)) + " " + Q(out));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(BmpPixel(ReadBytes(out), 0, 0), c.top_left);
  }
  // A JPEG named .bmp is read as a JPEG.
  const std::string jpeg_named_bmp = dir.File("jpeg_named.bmp");
  // Goes through standard output because a .bmp output path with `--format jpg` is a usage error.
  // The input is the BMP that the loop above left under a .gif name, so this step must come after
  // the loop.
  ASSERT_EQ(Tool("convert " + Q(dir.File("bmp_named.gif")) + " - --format jpg > " + Q(jpeg_named_bmp)).code, 0);
  const ToolRun r = Tool("convert " + Q(jpeg_named_bmp) + " " + Q(dir.File("from_jpeg.bmp")));
  EXPECT_EQ(r.code, 0) << r.err;
  // JPEG is lossy, so the width is compared here rather than exact pixels.
  EXPECT_EQ(BmpWidth(ReadBytes(dir.File("from_jpeg.bmp"))), 5);
  // Bytes of no picture kind are refused as no picture.
  WriteBytes(dir.File("text.png"), {'h', 'e', 'l', 'l', 'o'});
  const ToolRun bad = Tool("convert " + Q(dir.File("text.png")) + " " + Q(dir.File("text.bmp")));
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("error 481"), std::string::npos) << bad.err;
}

TEST(ConvertTool, TransparentPixelsShowTheBackgroundF0F0F0UnlessOneIsGiven) {
  qor::test::TempDir dir;
  const std::vector<uint8_t> png = Png(
      2, 1,
      [](int, int) {
        // Both pixels store the same colour and differ only in alpha, 0 at x = 0 and 255 at x = 1.
        // A reader that ignored alpha would give (200, 10, 10) for the left pixel too.
        return Rgb{200, 10, 10};
      },
      [](int x, int) { return static_cast<uint8_t>(x == 0 ? 0 : 255); });
  WriteBytes(dir.File("a.png"), png);
  WriteBytes(dir.File("a.ico"), IcoHoldingPng(png, 2, 1));
  for (const std::string input : {"a.png", "a.ico"}) {
    // The empty string means that the option is left out. It also goes into the output name, so
    // the four runs write four different files and need no `--force`.
    for (const std::string background : {"", "0000FF"}) {
      SCOPED_TRACE(input + " " + background);
      const std::string out = dir.File(input + background + ".bmp");
      const ToolRun r = Tool("convert " + Q(dir.File(input)) + " " + Q(out) +
                             (background.empty() ? "" : " --background " + background));
      ASSERT_EQ(r.code, 0) << r.err;
      const std::vector<uint8_t> bmp = ReadBytes(out);
      EXPECT_EQ(BmpPixel(bmp, 0, 0), background.empty() ? (Rgb{0xF0, 0xF0, 0xF0}) : (Rgb{0, 0, 255}));
      EXPECT_EQ(BmpPixel(bmp, 1, 0), (Rgb{200, 10, 10}));
    }
  }
  EXPECT_NE(Tool("convert --help").out.find("default F0F0F0"), std::string::npos);
}

TEST(ConvertTool, PipesInAndOut) {
  qor::test::TempDir dir;
  const std::string in = dir.File("in.png");
  WriteBytes(in, Png(9, 6, Gradient));
  const std::string from_file = dir.File("file.bmp");
  ASSERT_EQ(Tool("convert " + Q(in) + " " + Q(from_file)).code, 0);
  // The last argument is the file fed to standard input; the first "-" reads it and the second
  // writes the picture to standard output.
  const ToolRun piped = Tool("convert - - --format bmp", Lang::kEnglish, in);
  ASSERT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(std::vector<uint8_t>(piped.out.begin(), piped.out.end()), ReadBytes(from_file));

  const ToolRun thumb = Tool("thumb - - --box 4x4 --format jpg", Lang::kEnglish, in);
  ASSERT_EQ(thumb.code, 0) << thumb.err;
  const JpegPlanes planes = DecodeJpegPlanes(std::vector<uint8_t>(thumb.out.begin(), thumb.out.end()));
  EXPECT_TRUE(planes.ok);
  // The 9x6 picture is wider than it is tall, so the width is the side that fills the 4x4 box.
  EXPECT_EQ(planes.width, 4);

  // With "-" as the output there is no extension to take the format from, so `--format` is
  // required. The last case gives one, but PNG is not a format the tool writes.
  for (const char* args : {"convert - -", "thumb - - --box 4x4", "convert - - --format png"}) {
    SCOPED_TRACE(args);
    const ToolRun r = Tool(args, Lang::kEnglish, in);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--format"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

// Standard input is copied to a temporary file only up to the largest picture file within the
// pixel limit; past it the copy stops with the picture error and the temporary file is gone.
TEST(ConvertTool, StandardInputLongerThanAnyPictureIsRefused) {
  qor::test::TempDir dir;
  const std::string in = dir.File("long.bmp");
  WriteBytes(in, Bmp24(2, 2, Gradient));
  // The limit is 8 + 16777216 = 16777224 bytes, the number looked for in the message below, and
  // the file is one byte longer. Growing the file keeps its valid BMP start, so it is not refused
  // for having an unknown signature.
  std::filesystem::resize_file(in, 8 + (16u << 20) + 1);  // --max-pixels 1 allows 8 bytes + 16 MiB
  const std::filesystem::path tmp = dir.File("tmp");
  std::filesystem::create_directory(tmp);
  // The value is copied because the pointer from `getenv` may not survive `setenv`. The pointer is
  // still tested for null afterwards, to tell a variable that was unset from one that was empty.
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_tmp = saved ? saved : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const ToolRun r = Tool("convert - " + Q(dir.File("out.bmp")) + " --max-pixels 1", Lang::kEnglish, in);
  // Restored before the checks, so that the tests that follow in this process don't inherit a
  // folder that is about to be deleted.
  saved ? ::setenv("TMPDIR", saved_tmp.c_str(), 1) : ::unsetenv("TMPDIR");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("481"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("16777224 bytes"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.bmp")));
}

TEST(ConvertTool, ReplacesAnExistingOutputOnlyWithForceAndWhole) {
  qor::test::TempDir dir;
  const std::string in = dir.File("in.bmp");
  WriteBytes(in, Bmp24(6, 6, Gradient));
  const std::vector<uint8_t> old_bytes = {'o', 'l', 'd'};
  for (const std::string command : {"convert", "thumb"}) {
    for (const std::string ext : {".bmp", ".jpg"}) {
      SCOPED_TRACE(command + ext);
      const std::string out = dir.File(command + ext), linked = dir.File(command + ext + ".link");
      WriteBytes(out, old_bytes);
      // A hard link is a second name for the same file. Rewriting the output in place would change
      // what both names show, while putting a new file under the name leaves the old bytes
      // reachable through the link.
      ASSERT_EQ(::link(out.c_str(), linked.c_str()), 0);
      const std::string args = command + " " + Q(in) + " " + Q(out) + (command == "thumb" ? " --box 3x3" : "");
      const ToolRun refused = Tool(args);
      EXPECT_EQ(refused.code, 1);
      EXPECT_NE(refused.err.find("error 58"), std::string::npos) << refused.err;
      EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
      EXPECT_EQ(ReadBytes(out), old_bytes);

      const ToolRun forced = Tool(args + " --force");
      EXPECT_EQ(forced.code, 0) << forced.err;
      // 54 bytes are the headers of a plain 24-bit BMP, so a larger file holds pixel data as well;
      // for the JPEG it merely rules out the three old bytes.
      EXPECT_GT(ReadBytes(out).size(), 54u);
      EXPECT_EQ(ReadBytes(linked), old_bytes) << "the old file is replaced, not rewritten";
    }
  }
  // Nothing is left behind in the folder but the outputs and their links.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  // One input, plus an output and its link for each of the 2 x 2 combinations: 1 + 4 x 2 = 9. A
  // leftover temporary file would make it ten.
  EXPECT_EQ(entries, 9u);
}

// A JPEG file made a BMP file is decoded in bands into the file written; its bytes are those
// of the whole-picture path (standard output takes that one). A JPEG file the reader refuses
// gets the picture error and leaves no file.
TEST(ConvertTool, JpegToBmpFileIsTheWholePicturesFile) {
  qor::test::TempDir dir;
  const std::string png = dir.File("in.png"), jpg = dir.File("in.jpg"), banded = dir.File("banded.bmp");
  WriteBytes(png, Png(1500, 400, Gradient));
  ASSERT_EQ(Tool("convert " + Q(png) + " " + Q(jpg)).code, 0);
  const ToolRun r = Tool("convert " + Q(jpg) + " " + Q(banded));
  ASSERT_EQ(r.code, 0) << r.err;
  const ToolRun whole = Tool("convert " + Q(jpg) + " - --format bmp");
  ASSERT_EQ(whole.code, 0) << whole.err;
  EXPECT_EQ(ReadBytes(banded), std::vector<uint8_t>(whole.out.begin(), whole.out.end()));

  std::vector<uint8_t> cut = ReadBytes(jpg);
  // The opening bytes survive, so the file is still recognised as a JPEG and fails in that reader,
  // not for being of an unknown kind.
  cut.resize(100);
  const std::string broken = dir.File("broken.jpg");
  WriteBytes(broken, cut);
  const ToolRun refused = Tool("convert " + Q(broken) + " " + Q(dir.File("broken.bmp")));
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("error 481"), std::string::npos) << refused.err;
  // The four are in.png, in.jpg, banded.bmp and broken.jpg; a partial broken.bmp or a temporary
  // file would be a fifth.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 4);  // the inputs and banded.bmp
}

TEST(ConvertTool, OutputsInMissingFoldersAndContradictoryFormats) {
  qor::test::TempDir dir;
  const std::string in = dir.File("in.bmp");
  WriteBytes(in, Bmp24(4, 4, Gradient));
  // A .png output in a missing folder gives error 76, while in an existing folder it is a usage
  // error, so the folder is reported first. The last case shows that `--format` ignores case and
  // that .jpeg counts as jpg; its empty `says` matches any error text.
  const struct {
    std::string args;
    int code;
    std::string says;
  } cases[] = {
      {"convert " + Q(in) + " " + Q(dir.File("none/out.bmp")), 1, "error 76"},
      {"convert " + Q(in) + " " + Q(dir.File("none/out.jpg")), 1, "error 76"},
      {"convert " + Q(in) + " " + Q(dir.File("none/out.png")), 1, "error 76"},
      {"thumb " + Q(in) + " " + Q(dir.File("none/out.bmp")) + " --box 2x2", 1, "error 76"},
      {"convert " + Q(in) + " " + Q(dir.File("out.png")), 2, ".bmp"},
      {"convert " + Q(in) + " " + Q(dir.File("out.bmp")) + " --format jpg", 2, "--format"},
      {"thumb " + Q(in) + " " + Q(dir.File("out.jpg")) + " --box 2x2 --format bmp", 2, "--format"},
      {"convert " + Q(in) + " " + Q(dir.File("agrees.jpeg")) + " --format JPG", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = Tool(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.bmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.jpg")));
}

TEST(ConvertTool, GreyIsTheLuminanceForEveryOutput) {
  qor::test::TempDir dir;
  const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 200, 30}, {255, 255, 255}, {1, 2, 2}};
  // For (10, 200, 30) the sum is 2.99 + 117.4 + 3.42 = 123.81, hence 124. For (1, 2, 2) it is
  // 1.701, which gives 2 and would be 1 if the fraction were dropped.
  const uint8_t luma[] = {76, 150, 29, 124, 255, 2};  // 0.299 R + 0.587 G + 0.114 B, rounded
  const std::string in = dir.File("in.png");
  WriteBytes(in, Png(6, 1, [&](int x, int) { return colours[x]; }));
  ASSERT_EQ(Tool("convert " + Q(in) + " " + Q(dir.File("grey.bmp")) + " --grey").code, 0);
  const std::vector<uint8_t> bmp = ReadBytes(dir.File("grey.bmp"));
  for (int x = 0; x < 6; ++x) EXPECT_EQ(BmpPixel(bmp, x, 0), (Rgb{luma[x], luma[x], luma[x]})) << x;

  // A JPEG output: one component, exactly the Y plane of the colour encoding of the picture.
  const std::string photo = dir.File("photo.bmp");
  // 37x21 is no multiple of the 8-pixel JPEG block in either direction, so the partly filled
  // blocks at the edges are compared too.
  WriteBytes(photo, Bmp24(37, 21, Gradient));
  for (const std::string transforms : {"", " --mirror h --resize 30x17"}) {
    SCOPED_TRACE(transforms);
    const std::string colour = dir.File("colour.jpg"), grey = dir.File("grey.jpg");
    // `--force` is needed because the second round writes to the same two names as the first.
    ASSERT_EQ(Tool("convert " + Q(photo) + " " + Q(colour) + " --force" + transforms).code, 0);
    ASSERT_EQ(Tool("convert " + Q(photo) + " " + Q(grey) + " --grey --force" + transforms).code, 0);
    const JpegPlanes c = DecodeJpegPlanes(ReadBytes(colour)), g = DecodeJpegPlanes(ReadBytes(grey));
    ASSERT_TRUE(c.ok && g.ok);
    EXPECT_EQ(c.components, 3);
    EXPECT_EQ(g.components, 1);
    EXPECT_EQ(g.Plane(0), c.Plane(0));
  }
}

TEST(ConvertTool, BadEncoderSettingsAreUsageErrorsFoundBeforeAnyWork) {
  qor::test::TempDir dir;
  const std::string in = dir.File("in.bmp"), out = dir.File("out.jpg");
  WriteBytes(in, Bmp24(4, 4, Gradient));
  // The sampling cases have factors outside JPEG's range of 1 to 4, two entries where a colour
  // picture has three components, or three entries where grey has one. In the last comment the
  // euro sign can be stored but the check mark cannot, and one such character is enough to refuse
  // the whole text.
  for (const std::string setting :
       {"--sampling 0x0,1x1,1x1", "--sampling 5x1,1x1,1x1", "--sampling 2x2,1x1", "--sampling 2x2,1x1,1x1 --grey",
        "--quality 0", "--comment 'Łódź'", "--comment '\xE2\x82\xAC and \xE2\x9C\x93'"}) {
    SCOPED_TRACE(setting);
    const ToolRun r = Tool("convert " + Q(in) + " " + Q(out) + " " + setting);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("Usage: qorbasic convert"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // The euro sign is in Windows-1252, and the help says where comments are stored.
  EXPECT_EQ(Tool("convert " + Q(in) + " " + Q(out) + " --comment '\xE2\x82\xAC 5'").code, 0);
  EXPECT_NE(Tool("convert --help").out.find("Windows-1252"), std::string::npos);
}

TEST(ConvertTool, BatchOutputsThatWouldClashFailNamingBothInputs) {
  qor::test::TempDir dir;
  for (const char* sub : {"a", "b", "out"}) std::filesystem::create_directory(dir.File(sub));
  const std::string a = dir.File("a/same.png"), b = dir.File("b/same.png"), c = dir.File("c.bmp");
  WriteBytes(a, Png(3, 3, Gradient));
  WriteBytes(b, Png(4, 4, Gradient));
  WriteBytes(c, Bmp24(5, 5, Gradient));
  WriteBytes(dir.File("out/kept.bmp"), {'k'});
  WriteBytes(dir.File("kept.bmp"), Bmp24(2, 2, Gradient));
  // The last path is the folder, and each output takes its input's name with the new extension.
  // Both same.png files would become out/same.bmp, and out/kept.bmp already exists, so only c.bmp
  // can be written: one converted, three failed.
  const ToolRun r = Tool("convert " + Q(a) + " " + Q(b) + " " + Q(c) + " " + Q(dir.File("kept.bmp")) + " " +
                         Q(dir.File("out")) + " --format bmp");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("1 converted, 3 failed"), std::string::npos) << r.err;
  for (const std::string& clash : {a, b}) {
    const size_t line = r.err.find("  " + clash + ": ");
    ASSERT_NE(line, std::string::npos) << r.err;
    // Cut at the end of the line, so the other input must be named in this input's own message and
    // not just somewhere in the summary.
    const std::string text = r.err.substr(line, r.err.find('\n', line) - line);
    EXPECT_NE(text.find(clash == a ? b : a), std::string::npos) << text;
  }
  EXPECT_NE(r.err.find("kept.bmp: error 58"), std::string::npos) << r.err;
  // Neither input wins the shared name, so the result doesn't depend on the order in which they
  // were given.
  EXPECT_FALSE(std::filesystem::exists(dir.File("out/same.bmp")));
  EXPECT_EQ(BmpWidth(ReadBytes(dir.File("out/c.bmp"))), 5);
  EXPECT_EQ(ReadBytes(dir.File("out/kept.bmp")), std::vector<uint8_t>{'k'});
}

}  // namespace
}  // namespace qor::tool::test
