// A temporary folder per test with the user's settings pointed into it, a scripted prompt,
// and the current folder restored afterwards (the library changes it).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "TempDir.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/core/value/Text.h"

namespace qor::test {

class FsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previousCwd_ = std::filesystem::current_path();
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    previousXdg_ = xdg ? std::optional<std::string>(xdg) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", (dir_.Path() / "config").c_str(), 1);
    prompt_ = std::make_shared<ScriptedPrompt>();
    scoped_ = std::make_unique<ScopedPrompt>(prompt_);
  }
  void TearDown() override {
    scoped_.reset();
    std::filesystem::current_path(previousCwd_);
    if (previousXdg_) {
      ::setenv("XDG_CONFIG_HOME", previousXdg_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  /// The temporary folder's path + "/" + name, as the library's text.
  Text P(const std::string& name = "") const {
    return FromUtf8(dir_.Path().string() + (name.empty() ? "" : "/" + name));
  }
  std::string N(const std::string& name) const { return dir_.File(name); }

  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(N(name)).parent_path());
    std::ofstream(N(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(N(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(std::filesystem::symlink_status(N(name)));
  }
  void MakeDir(const std::string& name) const { std::filesystem::create_directories(N(name)); }
  /// A named pipe whose writer comes (for two seconds) whenever a reader waits on it, and
  /// writes `bytes`: a reader that blocks on the pipe reads them, one that refuses it does not.
  void PlantPipe(const std::string& name, const std::string& bytes) const {
    ASSERT_EQ(::mkfifo(N(name).c_str(), 0600), 0);
    std::thread([path = N(name), bytes] {
      // A reader that opens the pipe only to look at it closes it before the bytes come: the
      // write then fails with EPIPE on this thread instead of killing the test program.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      for (int tries = 0; tries < 200; ++tries) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          (void)!::write(fd, bytes.data(), bytes.size());
          ::close(fd);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }).detach();
  }

  TempDir dir_;
  std::shared_ptr<ScriptedPrompt> prompt_;

 private:
  std::filesystem::path previousCwd_;
  std::optional<std::string> previousXdg_;
  std::unique_ptr<ScopedPrompt> scoped_;
};

}  // namespace qor::test
