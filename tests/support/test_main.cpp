// The test programs' main: regional settings pinned to Spain's conventions and a scripted
// prompt service, so no test depends on the machine's locale or waits on a terminal.
#include <gtest/gtest.h>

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
}  // namespace

int main(int argc, char** argv) {
  qor::StartLibrary();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new PinnedEnvironment);
  return RUN_ALL_TESTS();
}
