// The test programs' main: regional settings pinned to Spain's conventions and a scripted
// prompt service, so no test depends on the machine's locale or waits on a terminal; and the
// tests run away from the developer's desktop, however they are started: no display (the GUI
// tests start their own server), settings under the build tree, never in the user's own
// folder, and the Zip DLL of this build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qor/core/runtime/Regional.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/library/Startup.h"

namespace {
class PinnedEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    qor::SetThreadRegional(qor::RegionalSettings::Spanish());
    qor::SetPrompt(std::make_shared<qor::ScriptedPrompt>());
  }
};

void LeaveTheDesktop() {
  const std::string build = QOR_BINARY_DIR;
  ::setenv("QOR_ZIPDLL_PATH", build.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (build + "/test-config").c_str(), 1);
  ::setenv("DISPLAY", "", 1);
  ::setenv("WAYLAND_DISPLAY", "", 1);
}
}  // namespace

int main(int argc, char** argv) {
  LeaveTheDesktop();
  qor::StartLibrary();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new PinnedEnvironment);
  return RUN_ALL_TESTS();
}
