// `qorbasic pick` as a person uses it: run in a real terminal (a detached tmux session),
// looked at with capture-pane, worked with send-keys. And `qorbasic thumb` end to end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "TempDir.h"
#include "TestUtil.h"
#include "image_files.h"

namespace qor {
namespace {

using test::TempDir;

// Goes unquoted into shell command lines, so the build folder's path must hold no spaces.
const std::string kTool = std::string(QOR_BINARY_DIR) + "/qorbasic";

// Returns the output and drops the exit code, which is why the commands below echo $? themselves
// and add 2>&1 when the error text matters.
std::string Capture(const std::string& cmd) { return qor::test::RunCommand(cmd).out; }

// A file that does not exist yet reads as an empty string, which lets WaitForFile start polling
// before it is created.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A terminal of 100 × 30 cells running one command, on a tmux server of its own.
class Terminal {
 public:
  // Each terminal gets a server of its own: a server being killed may still hold its socket.
  Terminal(const TempDir& dir, const std::string& command)
      : socket_(dir.File("tmux" + std::to_string(++count_) + ".sock")) {
    Run("new-session -d -x 100 -y 30 '" + command + "'");
  }
  ~Terminal() { Run("kill-server"); }
  std::string Screen(bool escapes = false) { return Run(std::string("capture-pane -p") + (escapes ? " -e" : "")); }
  void Keys(const std::string& keys) { Run("send-keys " + keys); }
  /// The title the program in the terminal gave its window, if any.
  std::string Title() { return Run("display-message -p '#{pane_title}'"); }

  /// Polls until the screen shows `text`; false if it never does.
  bool WaitFor(const std::string& text) {
    // 200 rounds of 25 ms give at least 5 seconds before giving up.
    for (int i = 0; i < 200; ++i) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

 private:
  std::string Run(const std::string& args) { return Capture("tmux -S " + socket_ + " " + args + " 2>/dev/null"); }
  std::string socket_;
  // Shared by all terminals of the process, so two in the same folder get tmux1.sock and
  // tmux2.sock.
  static inline int count_ = 0;
};

// Looks at the ending because the shell creates the file before the tool has finished. The rc line
// is written last, so once it is there the output is complete.
bool WaitForFile(const std::string& path, const std::string& ending) {
  for (int i = 0; i < 200; ++i) {
    const std::string s = ReadAll(path);
    if (s.size() >= ending.size() && s.compare(s.size() - ending.size(), ending.size(), ending) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

class PickToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    // Each picture is one pure colour, so its 24-bit sequence on the screen tells which one is
    // being previewed.
    test::WritePng(dir_.File("rojo.png"), 40, 30, [](int, int) { return test::Rgb8{255, 0, 0}; });
    test::WritePng(dir_.File("verde.png"), 40, 30, [](int, int) { return test::Rgb8{0, 255, 0}; });
    std::ofstream(dir_.File("notas.txt")) << "x";
  }

  // The tool's output goes to the file while the screen is still drawn, so a passing test also
  // shows that the drawing does not depend on standard output.
  std::string Pick(const std::string& args) {
    // The cd makes the tool list the test folder. The sleep keeps the session alive after the tool
    // ends, so the screen can still be captured for a failure message.
    return "cd " + dir_.Path().string() + " && " + kTool + " pick " + args + " > " + dir_.File("out.txt") +
           "; echo \"rc=$?\" >> " + dir_.File("out.txt") + "; sleep 30";
  }

  TempDir dir_;
};

TEST_F(PickToolTest, DrawsTheListAndALivePreviewAndPrintsTheChoice) {
  Terminal term(dir_, Pick("--filter png"));
  ASSERT_TRUE(term.WaitFor("verde.png")) << term.Screen();
  const std::string screen = term.Screen();
  EXPECT_NE(screen.find("Seleccionar archivo de imagen"), std::string::npos);
  EXPECT_NE(screen.find("rojo.png"), std::string::npos);
  EXPECT_EQ(screen.find("notas.txt"), std::string::npos);  // not a PNG
  // The first file is previewed at once: red half-block cells in 24-bit colour.
  const std::string colours = term.Screen(true);
  EXPECT_NE(colours.find("\u2580"), std::string::npos);
  EXPECT_NE(colours.find("38;2;255;0;0"), std::string::npos);
  EXPECT_EQ(colours.find("38;2;0;255;0"), std::string::npos);

  term.Keys("Down");
  // WaitFor reads the screen without escapes and could not see a colour, so this polls by itself
  // with the same limit. Green was absent before the key, so its arrival is due to the move.
  for (int i = 0; i < 200 && term.Screen(true).find("38;2;0;255;0") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_NE(term.Screen(true).find("38;2;0;255;0"), std::string::npos) << "the preview follows the selection";
  term.Keys("Enter");
  ASSERT_TRUE(WaitForFile(dir_.File("out.txt"), "rc=0\n")) << ReadAll(dir_.File("out.txt"));
  // The comparison is with the whole file, so nothing but the chosen path and the exit code may
  // have been written.
  EXPECT_EQ(ReadAll(dir_.File("out.txt")), dir_.File("verde.png") + "\nrc=0\n");
}

TEST_F(PickToolTest, MarksSeveralFilesAndCancelsWithEscape) {
  {
    // The inner block ends this terminal before its output file is removed and the second one
    // starts.
    Terminal term(dir_, Pick("--multi --filter png"));
    ASSERT_TRUE(term.WaitFor("verde.png")) << term.Screen();
    // Space marks rojo.png, Down moves to verde.png and the second Space marks it; Enter returns
    // both, one per line.
    term.Keys("Space Down Space Enter");
    ASSERT_TRUE(WaitForFile(dir_.File("out.txt"), "rc=0\n")) << ReadAll(dir_.File("out.txt"));
    EXPECT_EQ(ReadAll(dir_.File("out.txt")), dir_.File("rojo.png") + "\n" + dir_.File("verde.png") + "\nrc=0\n");
  }
  std::remove(dir_.File("out.txt").c_str());
  Terminal term(dir_, Pick(""));
  ASSERT_TRUE(term.WaitFor("rojo.png")) << term.Screen();
  term.Keys("Escape");
  ASSERT_TRUE(WaitForFile(dir_.File("out.txt"), "rc=1\n")) << ReadAll(dir_.File("out.txt"));
  // A cancel prints no path and is told by exit code 1.
  EXPECT_EQ(ReadAll(dir_.File("out.txt")), "rc=1\n");
}

// A file name may hold any byte but "/" and NUL: one holding escape sequences (here one that
// sets the window's title and one that clears the screen) is listed with them as "?", and
// the terminal does what the dialog draws, nothing else.
TEST_F(PickToolTest, ControlCharactersOfANameShowAsQuestionMarks) {
  test::WritePng(dir_.File("mal\x1b]0;TITULO\x07\x1b[2Jx.png"), 8, 8, [](int, int) { return test::Rgb8{0, 0, 255}; });
  Terminal term(dir_, Pick("--filter png"));
  ASSERT_TRUE(term.WaitFor("verde.png")) << term.Screen();
  EXPECT_NE(term.Screen().find("mal?]0;TITULO??[2Jx.png"), std::string::npos) << term.Screen();
  EXPECT_EQ(term.Title().find("TITULO"), std::string::npos) << term.Title();
  term.Keys("Escape");
  ASSERT_TRUE(WaitForFile(dir_.File("out.txt"), "rc=1\n")) << ReadAll(dir_.File("out.txt"));
}

TEST(PickToolNoTerminalTest, RefusesClearlyWithoutATerminal) {
  // Without a display too: with one, the tool would open the desktop dialog instead.
  const std::string out = Capture("env -u DISPLAY -u WAYLAND_DISPLAY " + kTool + " pick </dev/null 2>&1; echo rc=$?");
  EXPECT_NE(out.find("error 57: "), std::string::npos) << out;  // then the reason, in the user's language
  EXPECT_NE(out.find("qorbasic pick"), std::string::npos) << out;
  EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
  EXPECT_NE(Capture(kTool + " pick --filter tiff </dev/null 2>&1; echo rc=$?").find("rc=2"), std::string::npos);
}

TEST(ThumbToolTest, WritesTheBoxAsBmpOrJpegAndRefusesToOverwrite) {
  TempDir dir;
  test::WritePng(dir.File("in.png"), 400, 200, [](int, int) { return test::Rgb8{0, 0, 255}; });
  const std::string base = kTool + " thumb " + dir.File("in.png") + " ";
  EXPECT_NE(Capture(base + dir.File("t.bmp") + " --box 120x90; echo rc=$?").find("rc=0"), std::string::npos);
  const std::string bmp = ReadAll(dir.File("t.bmp"));
  // 54 bytes of headers and 90 rows of 120 × 3 = 360 bytes, 32454 in all. 360 is a multiple of 4,
  // so the rows need no padding.
  ASSERT_EQ(bmp.size(), 54u + 120 * 3 * 90);
  // Gives blue and red, leaving green out. For (60, 45) the row is 89 - 45 = 44 from the bottom,
  // so the pixel starts at 54 + 44 × 360 + 180 = 16074. The casts avoid negative numbers where
  // char is signed.
  auto pixel = [&](int x, int y) {  // bottom-up rows, blue first
    const size_t at = 54 + static_cast<size_t>(89 - y) * 360 + static_cast<size_t>(x) * 3;
    return std::to_string(static_cast<uint8_t>(bmp[at])) + "," + std::to_string(static_cast<uint8_t>(bmp[at + 2]));
  };
  EXPECT_EQ(pixel(60, 45), "255,0");  // the picture, 120 × 60 from row 15
  EXPECT_NE(pixel(60, 5), "255,0");   // the box's background above it
  EXPECT_NE(Capture(base + dir.File("t.jpg") + " --box 64x64 --size 32; echo rc=$?").find("rc=0"), std::string::npos);
  EXPECT_EQ(ReadAll(dir.File("t.jpg")).substr(0, 2), "\xFF\xD8");
  // Depends on the t.bmp written by the first command, which this one must refuse to replace.
  const std::string again = Capture(base + dir.File("t.bmp") + " --box 120x90 2>&1; echo rc=$?");
  EXPECT_NE(again.find("error 58"), std::string::npos) << again;
  // The name ending in .png is turned down with 2, as the output is written as BMP or JPEG.
  EXPECT_NE(Capture(base + dir.File("u.png") + " --box 10x10 2>&1; echo rc=$?").find("rc=2"), std::string::npos);
}

}  // namespace
}  // namespace qor
