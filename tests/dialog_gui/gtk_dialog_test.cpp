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
#include "x_display.h"
#include "qor/imaging/dialog/CDImage.h"
#include "qor/platform/dialog/DialogDriver.h"
#include "qor/platform/dialog/OpenFileDialog.h"

#if defined(__SANITIZE_ADDRESS__)
// The toolkit keeps caches for the life of the process (fonts, types, themes).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2\nleak:libgobject-2\nleak:libfontconfig\nleak:libcairo\n"
         "leak:libpango\nleak:libX11\nleak:libharfbuzz\nleak:libgio-2\nleak:libatk\nleak:libgdk_pixbuf\n";
}
#endif

namespace qor {
namespace {

using platform::DialogSession;
using test::RgbImage;
using test::TempDir;

constexpr int32_t kImages = enumFILTER::PNG | enumFILTER::BMP | enumFILTER::JPG | enumFILTER::TODOSIMG;
const std::string kPlugin = std::string(QOR_BINARY_DIR) + "/qorbasic-gtk.so";
constexpr char kTitle[] = "Elegir imagen";

test::VirtualDisplay& Display() {
  static test::VirtualDisplay display;
  return display;
}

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
    RgbImage box;
  };
  void Record(DialogSession& s) {
    const raster::Bitmap* surface = s.PreviewSurface();
    std::lock_guard<std::mutex> lock(mutex_);
    latest_.path = s.CurrentPath();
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
    if (!Display().Ready()) GTEST_SKIP() << "no Xvfb, xdotool or xwd";
    ::alarm(120);  // a dialog nobody closes ends the program rather than the run
    ::setenv("QOR_GTK_PATH", QOR_BINARY_DIR, 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GTK_THEME", "Adwaita", 1);
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) ::setenv(v, home_.Path().c_str(), 1);
    test::WritePng(pics_.File("a.png"), 120, 90);
    test::WriteJpeg(pics_.File("b.jpg"), 200, 150, [](int x, int y) { return test::Rgb8{uint8_t(y), 40, uint8_t(x)}; });
    test::WriteBmp(pics_.File("c.bmp"), 80, 60, [](int x, int y) { return test::Rgb8{200, uint8_t(x * 3), uint8_t(y * 4)}; });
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
  Text Open(const std::function<void(unsigned long window)>& person, bool multi = false) {
    Text result;
    Work(person, [&] { result = image_.ShowOpenFileDialog(form_, kImages, Folder(), FromUtf8(kTitle), 4, std::nullopt, multi); });
    return result;
  }

  // Waits until the latest event concerns `leaf` and a capture of the window shows that
  // event's preview box, pixel for pixel. False when it never does.
  bool PreviewShows(unsigned long window, const std::string& leaf, RgbImage* capture = nullptr) {
    for (int attempt = 0; attempt < 50; ++attempt) {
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

  // Waits until the latest event concerns `leaf`.
  void WaitForSelection(const std::string& leaf) {
    for (int i = 0; i < 50 && !EndsWith(recorder_.Latest().path, FromUtf8("/" + leaf)); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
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
    test::TypeKeys(w, "Home");
    first = PreviewShows(w, "a.png");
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

TEST_F(GtkDialogTest, EscapeCancels) {
  bool shown = false;
  const Text chosen = Open([&](unsigned long w) {
    test::TypeKeys(w, "Home");
    shown = PreviewShows(w, "a.png");
    test::TypeKeys(w, "Escape");
  });
  EXPECT_TRUE(shown);
  EXPECT_EQ(chosen, u"");
}

TEST_F(GtkDialogTest, ShiftArrowsChooseSeveralFiles) {
  Text chosen = Open(
      [&](unsigned long w) {
        test::TypeKeys(w, "Home shift+Down shift+Down");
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
        test::TypeKeys(w, "Home");
        WaitForSelection("a.png");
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
  EXPECT_EQ(std::count(heard.begin(), heard.end(), kFolderChange), 1) << "the chooser's own folder reports are not repeated";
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
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the folder is read after the window shows
    if (w != 0) test::TypeKeys(w, "End Return");
  });
  const test::ToolResult chosen = test::RunCommand(pick + " </dev/null 2>/dev/null");
  person.join();
  EXPECT_EQ(chosen.code, 0);
  EXPECT_EQ(chosen.out, pics_.File("d.PNG") + "\n");

  const test::ToolResult alone = test::RunCommand("env -u DISPLAY " + pick + " --gui </dev/null 2>&1");
  EXPECT_EQ(alone.code, 1);
  EXPECT_NE(alone.out.find("no hay pantalla"), std::string::npos) << alone.out;
  EXPECT_NE(alone.out.find("selección cancelada"), std::string::npos) << alone.out;
}

}  // namespace
}  // namespace qor
