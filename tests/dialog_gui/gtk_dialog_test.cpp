// The desktop dialog on a real (virtual) display: clsCDImage opens it, xdotool works it as
// a person would, xwd captures it, and the capture must show the preview box's own pixels.
// Skipped when the plug-in was not built or Xvfb, xdotool or xwd is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "../dialog/image_files.h"
#include "TempDir.h"
#include "qor/imaging/dialog/CDImage.h"
#include "qor/platform/dialog/DialogDriver.h"
#include "qor/platform/dialog/OpenFileDialog.h"
#include "x_display.h"

// The toolkit keeps caches for the life of the process: their leak reports are suppressed
// for this program and for the tool it starts. (Exported: the build hides symbols by default,
// and the sanitizer looks this one up by name.)
constexpr char kLeakOptions[] = "suppressions=" QOR_SOURCE_DIR "/tests/support/lsan.supp";
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() { return kLeakOptions; }

namespace qor {
namespace {

using platform::DialogSession;
using test::RgbImage;
using test::TempDir;

constexpr int32_t kImages = enumFILTER::PNG | enumFILTER::BMP | enumFILTER::JPG | enumFILTER::TODOSIMG;
const std::string kPlugin = std::string(QOR_BINARY_DIR) + "/qorbasic-gtk.so";
constexpr char kTitle[] = "Elegir imagen";

RgbImage AsRgb(const raster::Bitmap& b) {
  RgbImage img{b.width, b.height, std::vector<uint8_t>(static_cast<size_t>(b.width) * b.height * 3)};
  const int bytes = b.bpp / 8;
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      const uint8_t* p = b.RowPtr(y) + static_cast<size_t>(x) * bytes;
      uint8_t* q = &img.rgb[(static_cast<size_t>(y) * b.width + x) * 3];
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  }
  return img;
}

// What the dialog showed after its latest event, as the driver reports it.
class Recorder {
 public:
  struct Shot {
    Text path;
    size_t filter = 0;
    RgbImage box;
  };
  void Record(DialogSession& s) {
    const raster::Bitmap* surface = s.PreviewSurface();
    std::lock_guard<std::mutex> lock(mutex_);
    latest_.path = s.CurrentPath();
    latest_.filter = s.FilterIndex();
    if (surface && (surface->bpp == 24 || surface->bpp == 32)) latest_.box = AsRgb(*surface);
  }
  Shot Latest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
  }

 private:
  std::mutex mutex_;
  Shot latest_;
};

bool Blank(const RgbImage& img) {
  for (size_t i = 3; i < img.rgb.size(); ++i) {
    if (img.rgb[i] != img.rgb[i % 3]) return false;
  }
  return true;
}

class GtkDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kPlugin)) GTEST_SKIP() << "qorbasic-gtk.so was not built (GTK 3 not found)";
    if (!test::Display().Ready()) GTEST_SKIP() << "no Xvfb, xdotool or xwd";
    ::alarm(120);  // a dialog nobody closes ends the program rather than the run
    ::setenv("QOR_GTK_PATH", QOR_BINARY_DIR, 1);
    ::setenv("LSAN_OPTIONS", kLeakOptions, 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GTK_THEME", "Adwaita", 1);
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      ::setenv(v, home_.Path().c_str(), 1);
    test::WritePng(pics_.File("a.png"), 120, 90);
    test::WriteJpeg(pics_.File("b.jpg"), 200, 150, [](int x, int y) { return test::Rgb8{uint8_t(y), 40, uint8_t(x)}; });
    test::WriteBmp(pics_.File("c.bmp"), 80, 60, [](int x, int y) {
      return test::Rgb8{200, uint8_t(x * 3), uint8_t(y * 4)};
    });
    test::WritePng(pics_.File("d.PNG"), 60, 60, [](int x, int) { return test::Rgb8{uint8_t(x * 4), 0, 90}; });
    std::ofstream(pics_.File("notas.txt")) << "no es una imagen";
  }
  void TearDown() override { ::alarm(0); }

  // Runs `dialog` with the desktop driver while `person` works the window from another thread.
  void Work(const std::function<void(unsigned long window)>& person, const std::function<void()>& dialog) {
    platform::ScopedDialogDriver driver(std::make_shared<platform::GtkDriver>(
        std::make_shared<platform::CancellingDriver>(), [this](DialogSession& s) { recorder_.Record(s); }));
    std::atomic<bool> found{false};
    std::thread worker([&] {
      const unsigned long window = test::WaitForWindow(kTitle);
      found = window != 0;
      if (found) person(window);
    });
    try {
      dialog();
    } catch (...) {
      worker.join();
      throw;
    }
    worker.join();
    EXPECT_TRUE(found) << "the dialog's window never showed";
  }

  // The dialog of clsCDImage, with its preview box.
  Text Open(const std::function<void(unsigned long window)>& person, bool multi = false,
            const std::optional<Text>& file = std::nullopt) {
    Text result;
    Work(person,
         [&] { result = image_.ShowOpenFileDialog(form_, kImages, Folder(), FromUtf8(kTitle), 4, file, multi); });
    return result;
  }

  // Waits until the latest event concerns `leaf` and a capture of the window shows that
  // event's preview box, pixel for pixel. False when it never does.
  bool PreviewShows(unsigned long window, const std::string& leaf, RgbImage* capture = nullptr, int attempts = 50) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
      const Recorder::Shot shot = recorder_.Latest();
      if (EndsWith(shot.path, FromUtf8("/" + leaf)) && !shot.box.rgb.empty() && !Blank(shot.box)) {
        RgbImage shown = test::CaptureWindow(window, home_.File("window.xwd"));
        int x = 0, y = 0;
        if (test::FindImage(shown, shot.box, &x, &y)) {
          if (capture) *capture = std::move(shown);
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  // Home, until the first entry `leaf` is selected (and previewed, when the dialog has a
  // preview): the chooser lists the folder after its window shows, and a key sent before
  // then is lost.
  bool HomeShows(unsigned long window, const std::string& leaf, bool preview = true) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      test::TypeKeys(window, "Home");
      if (preview ? PreviewShows(window, leaf, nullptr, 10) : WaitForSelection(leaf, 10)) return true;
    }
    return false;
  }

  // Waits until the latest event concerns `leaf`.
  bool WaitForSelection(const std::string& leaf, int attempts) {
    for (int i = 0; i < attempts; ++i) {
      if (EndsWith(recorder_.Latest().path, FromUtf8("/" + leaf))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  static bool EndsWith(const Text& s, const Text& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  }
  Text Folder() const { return FromUtf8(pics_.Path().string()); }
  Text In(const char* name) const { return FromUtf8((pics_.Path() / name).string()); }

  TempDir pics_;
  TempDir home_;
  Recorder recorder_;
  platform::FormPtr form_ = platform::Form::Create();
  clsCDImage image_;
};

TEST_F(GtkDialogTest, TheKeyboardMovesThePreviewAndReturnAcceptsTheFile) {
  bool first = false, second = false, last_upper = false;
  RgbImage capture;
  const Text chosen = Open([&](unsigned long w) {
    first = HomeShows(w, "a.png");
    test::TypeKeys(w, "Down");
    second = PreviewShows(w, "b.jpg", &capture);
    // The filter matches without regard to case and hides what is not a picture: the
    // last entry is d.PNG, not notas.txt.
    test::TypeKeys(w, "End");
    last_upper = PreviewShows(w, "d.PNG");
    test::TypeKeys(w, "Up Up Return");
  });
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_TRUE(last_upper);
  EXPECT_EQ(chosen, In("b.jpg"));
  EXPECT_FALSE(form_->Controls().Contains(u"picImagecd"));
  if (capture.width > 0) test::SavePng(capture, std::string(QOR_BINARY_DIR) + "/dialog-gtk.png");
}

// The file name given is selected (and previewed) as the dialog opens; Escape cancels,
// which leaves the file buffer, and so the result, as the caller gave it.
TEST_F(GtkDialogTest, TheGivenFileIsSelectedAtTheStartAndEscapeCancels) {
  bool shown = false;
  const Text chosen = Open(
      [&](unsigned long w) {
        shown = PreviewShows(w, "c.bmp");
        test::TypeKeys(w, "Escape");
      },
      false, u"c.bmp");
  EXPECT_TRUE(shown);
  EXPECT_EQ(chosen, u"c.bmp");
}

// Picking another entry of the file type list lists the folder through it: "*.PNG" takes
// a.png as well as d.PNG, and nothing else.
TEST_F(GtkDialogTest, TheTypeListFiltersWithoutRegardToCase) {
  bool first = false, last = false;
  size_t filter = 0;
  const Text chosen = Open([&](unsigned long w) {
    HomeShows(w, "a.png");  // the window is laid out and the folder listed
    // The type list sits at the bottom right, left of the buttons' edge.
    const std::string geometry = test::XdoTool("getwindowgeometry " + std::to_string(w));
    int width = 0, height = 0;
    const size_t at = geometry.find("Geometry: ");
    if (at == std::string::npos || std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height) != 2) return;
    test::XdoTool("mousemove --window " + std::to_string(w) + " " + std::to_string(width - 130) + " " +
                  std::to_string(height - 70) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    test::XdoTool("key --delay 150 Up Return");  // from all pictures to the PNG entry above it
    for (int i = 0; i < 50 && recorder_.Latest().filter != 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    filter = recorder_.Latest().filter;
    // The type list keeps the keyboard: a click on the first row gives it back to the list.
    test::XdoTool("mousemove --window " + std::to_string(w) + " 300 83 click 1");
    first = PreviewShows(w, "a.png");
    test::XdoTool("key End");
    last = PreviewShows(w, "d.PNG");
    test::TypeKeys(w, "Return");
  });
  EXPECT_EQ(filter, 2u);
  EXPECT_TRUE(first);
  EXPECT_TRUE(last);
  EXPECT_EQ(chosen, In("d.PNG"));
}

TEST_F(GtkDialogTest, ShiftArrowsChooseSeveralFiles) {
  Text chosen = Open(
      [&](unsigned long w) {
        HomeShows(w, "a.png");
        test::TypeKeys(w, "shift+Down shift+Down");
        PreviewShows(w, "c.bmp");
        test::TypeKeys(w, "Return");
      },
      true);
  const std::vector<Text> files = clsCDImage::getArrayFilesMultiSelect(chosen);
  ASSERT_EQ(files.size(), 4u) << ToUtf8(chosen);
  EXPECT_EQ(files[1], In("a.png"));
  EXPECT_EQ(files[2], In("b.jpg"));
  EXPECT_EQ(files[3], In("c.bmp"));
}

// The hook hears what a desktop dialog sends, in its order; refusing the accepted file keeps
// the window open until the second Return.
TEST_F(GtkDialogTest, TheHookHearsEachEventInOrderAndARefusalKeepsTheDialogOpen) {
  std::vector<int32_t> heard;  // notification codes; kDestroy and kInitDialog as themselves
  int refusals = 1;
  platform::OpenFileName record;
  record.lpstrFilter = Text(u"Imágenes PNG\0*.png\0Todo\0*.*\0\0", 26);
  record.nMaxFile = 260;
  record.lpstrInitialDir = Folder();
  record.lpstrTitle = FromUtf8(kTitle);
  record.Flags = platform::ofn::kEnableHook | platform::ofn::kExplorer | platform::ofn::kFileMustExist;
  record.lpfnHook = [&](gdi::HWND, uint32_t message, uintptr_t, intptr_t lparam) -> intptr_t {
    if (message != platform::msg::kNotify) {
      heard.push_back(static_cast<int32_t>(message));
      return 0;
    }
    const int32_t code = reinterpret_cast<const platform::NotifyHeader*>(lparam)->code;
    heard.push_back(code);
    return code == platform::cdn::kFileOk && refusals-- > 0 ? 1 : 0;
  };
  bool accepted = false, still_open = false;
  Work(
      [&](unsigned long w) {
        HomeShows(w, "a.png", false);
        test::TypeKeys(w, "Return");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        still_open = test::WaitForWindow(kTitle) == w;
        test::TypeKeys(w, "Return");
      },
      [&] { accepted = platform::GetOpenFileNameA(record); });
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(record.lpstrFile.substr(0, record.lpstrFile.find(u'\0')), In("a.png"));
  using namespace platform::cdn;
  ASSERT_GE(heard.size(), 7u);
  EXPECT_EQ(std::vector<int32_t>(heard.begin(), heard.begin() + 3),
            (std::vector<int32_t>{int32_t(platform::msg::kInitDialog), kInitDone, kFolderChange}));
  EXPECT_EQ(std::count(heard.begin(), heard.end(), kFolderChange), 1)
      << "the chooser's own folder reports are not repeated";
  const auto first_ok = std::find(heard.begin(), heard.end(), kFileOk);
  EXPECT_NE(std::find(heard.begin() + 3, first_ok, kSelChange), first_ok) << "a selection change before acceptance";
  EXPECT_EQ(std::count(heard.begin(), heard.end(), kFileOk), 2);
  EXPECT_EQ(heard.end()[-2], kFileOk);
  EXPECT_EQ(heard.back(), int32_t(platform::msg::kDestroy));
}

// `qorbasic pick` started without a terminal on a display opens the desktop dialog by
// itself and prints the chosen path; without a display it says why and cancels.
TEST_F(GtkDialogTest, PickOpensTheDesktopDialogWithoutATerminal) {
  const std::string pick = std::string(QOR_BINARY_DIR) + "/qorbasic pick '" + pics_.Path().string() + "'";
  std::thread person([] {
    const unsigned long w = test::WaitForWindow("Seleccionar archivo de imagen");
    if (w == 0) return;
    // The name typed into the location box: the tool's state cannot be watched from here,
    // and this does not wait for the folder to be listed.
    test::TypeKeys(w, "ctrl+l");
    test::XdoTool("type --delay 60 d.PNG");
    test::XdoTool("key Return");
  });
  const test::ToolRun chosen = test::RunCommand(pick + " </dev/null 2>'" + home_.File("err.txt") + "'");
  person.join();
  std::ifstream err(home_.File("err.txt"));
  EXPECT_EQ(chosen.code, 0) << std::string(std::istreambuf_iterator<char>(err), {});
  EXPECT_EQ(chosen.out, pics_.File("d.PNG") + "\n");

  const test::ToolRun alone = test::RunCommand("env -u DISPLAY " + pick + " --gui </dev/null 2>&1");
  EXPECT_EQ(alone.code, 1);
  EXPECT_NE(alone.out.find("no hay pantalla"), std::string::npos) << alone.out;
  EXPECT_NE(alone.out.find("selection cancelled"), std::string::npos) << alone.out;
}

}  // namespace
}  // namespace qor
