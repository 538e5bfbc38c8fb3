// The desktop prompt on a real (virtual) display: the library's prompts as the toolkit's
// message dialogs, answered by xdotool as a person would. Skipped when the plug-in was not
// built or Xvfb, xdotool or xwd is missing. (The program's leak options are set in
// gtk_dialog_test.cpp.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "TempDir.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/library/Prompts.h"
#include "x_display.h"

namespace qor {
namespace {

const std::string kPlugin = std::string(QOR_BINARY_DIR) + "/qorbasic-gtk.so";

class DesktopPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kPlugin)) GTEST_SKIP() << "qorbasic-gtk.so was not built (GTK 3 not found)";
    if (!test::Display().Ready()) GTEST_SKIP() << "no Xvfb, xdotool or xwd";
    ::alarm(120);  // a prompt nobody answers ends the program rather than the run
    ::setenv("QOR_GTK_PATH", QOR_BINARY_DIR, 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GTK_THEME", "Adwaita", 1);
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      ::setenv(v, home_.Path().c_str(), 1);
    ChoosePrompt(PromptChoice::Desktop);
  }
  void TearDown() override {
    ChoosePrompt(PromptChoice::None);
    ::alarm(0);
  }

  // Shows a prompt through the thread's default service while `person` works its window.
  int Ask(const char* title, PromptButtons buttons, const std::function<void(unsigned long)>& person) {
    std::atomic<bool> found{false};
    std::thread worker([&] {
      const unsigned long window = test::WaitForWindow(title);
      found = window != 0;
      if (found) person(window);
    });
    const int answer = ShowPrompt(u"¿Reemplazar el archivo existente?\r\nfotos/muestra.jpg", buttons,
                                  PromptIcon::Warning, FromUtf8(title));
    worker.join();
    EXPECT_TRUE(found) << "the prompt's window never showed";
    return answer;
  }

  ScopedPrompt default_service_{nullptr};  // the default service, not the tests' scripted one
  test::TempDir home_;
};

TEST_F(DesktopPromptTest, PromptsAreMessageDialogsAnsweredByTheirButtons) {
  test::RgbImage capture;
  EXPECT_EQ(Ask("Copiar", PromptButtons::YesNo,
                [&](unsigned long w) {
                  capture = test::CaptureWindow(w, home_.File("prompt.xwd"));
                  test::TypeKeys(w, "alt+s");
                }),
            answer::kYes);
  ASSERT_GT(capture.width, 0) << "no capture of the prompt";
  test::SavePng(capture, std::string(QOR_BINARY_DIR) + "/prompt-gtk.png");

  // Enter takes the conservative answer; closing the window takes it too.
  EXPECT_EQ(Ask("Reintentar", PromptButtons::AbortRetryIgnore, [](unsigned long w) { test::TypeKeys(w, "Return"); }),
            answer::kAbort);
  EXPECT_EQ(Ask("Cerrar", PromptButtons::YesNo, [](unsigned long w) { test::TypeKeys(w, "Escape"); }), answer::kNo);
  EXPECT_EQ(Ask("Reintentar", PromptButtons::AbortRetryIgnore, [](unsigned long w) { test::TypeKeys(w, "alt+r"); }),
            answer::kRetry);
}

TEST_F(DesktopPromptTest, WithoutADisplayThePromptAnswersConservativelyAndSaysWhy) {
  const std::string display = std::getenv("DISPLAY");
  ::setenv("DISPLAY", "", 1);
  ::testing::internal::CaptureStderr();
  const int answer = ShowPrompt(u"¿Borrar?", PromptButtons::YesNo, PromptIcon::Warning, u"Borrar");
  const std::string said = ::testing::internal::GetCapturedStderr();
  ::setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(answer, answer::kNo);
  EXPECT_NE(said.find("no hay pantalla"), std::string::npos) << said;
  EXPECT_NE(said.find("Borrar [Advertencia]: ¿Borrar?"), std::string::npos) << said;
}

}  // namespace
}  // namespace qor
