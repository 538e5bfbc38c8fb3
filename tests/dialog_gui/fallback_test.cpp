// The desktop driver where it cannot show its window: without a display, or without its
// plug-in, it says why on standard error and the fallback driver works the same session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../dialog/image_files.h"
#include "TempDir.h"
#include "qor/platform/dialog/DialogDriver.h"
#include "qor/platform/dialog/OpenFileDialog.h"

namespace qor {
namespace {

using platform::DialogAction;
using test::TempDir;

class GtkFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override { test::WritePng(dir_.File("foto.png"), 8, 8); }

  // Runs the dialog with the desktop driver over a scripted fallback; what it printed.
  std::string Run(bool* accepted) {
    platform::OpenFileName record;
    record.lpstrFilter = Text(u"PNG\0*.png\0\0", 11);
    record.nMaxFile = 260;
    record.lpstrInitialDir = FromUtf8(dir_.Path().string());
    auto fallback = std::make_shared<platform::ScriptedDriver>(
        std::vector<DialogAction>{DialogAction::Select(u"foto.png"), DialogAction::Accept()});
    platform::ScopedDialogDriver driver(std::make_shared<platform::GtkDriver>(fallback));
    ::testing::internal::CaptureStderr();
    *accepted = platform::GetOpenFileNameA(record);
    result_ = record.lpstrFile.substr(0, record.lpstrFile.find(u'\0'));
    return ::testing::internal::GetCapturedStderr();
  }

  TempDir dir_;
  TempDir empty_;
  Text result_;
};

// Each case sets up the environment, then the scripted fallback must pick the file and the
// message must give the reason.
TEST_F(GtkFallbackTest, TheFallbackWorksTheDialogAndTheReasonIsGiven) {
  const bool built = std::filesystem::exists(std::string(QOR_BINARY_DIR) + "/qorbasic-gtk.so");
  struct Case {
    const char* name;
    const char* display;  // null: unset
    std::string plugin_folder;
    const char* reason;
  } cases[] = {
      // in this order: once loaded, the plug-in stays loaded
      {"no display", nullptr, QOR_BINARY_DIR, "no hay pantalla"},
      {"no plug-in", ":99", empty_.Path().string(), "qorbasic-gtk.so"},  // the display is never opened
      {"display unreachable", "/nonexistent/socket:0", QOR_BINARY_DIR, "no se puede abrir la pantalla"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!built && c.plugin_folder == QOR_BINARY_DIR && c.display) continue;  // needs the plug-in
    c.display ? ::setenv("DISPLAY", c.display, 1) : ::unsetenv("DISPLAY");
    ::setenv("WAYLAND_DISPLAY", "", 1);
    ::setenv("QOR_GTK_PATH", c.plugin_folder.c_str(), 1);
    EXPECT_EQ(platform::GtkDriver::DisplayPresent(), c.display != nullptr);
    bool accepted = false;
    const std::string said = Run(&accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(result_, FromUtf8(dir_.File("foto.png")));
    EXPECT_NE(said.find("diálogo de escritorio no disponible"), std::string::npos) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace qor
