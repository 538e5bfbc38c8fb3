#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "TestUtil.h"
#include "qor/core/automation/Identifiers.h"
#include "qor/imaging/jpeg/jfif_writer.h"
#include "qor/library/EntryPoints.h"
#include "qorbasic/version.h"

namespace {

TEST(EntryPoints, RegisterWritesEveryClassAndUnregisterRemovesIt) {
  qor::test::TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  ASSERT_EQ(QorDllRegisterServer(), QOR_S_OK);
  std::ifstream in(dir.Path() / "qorbasic" / "QorBasicLibrary362.reg");
  std::stringstream text;
  text << in.rdbuf();
  const std::string reg = text.str();
  EXPECT_NE(reg.find("[QorBasicLibrary362.Variable]\nCLSID=" + std::string(qor::ids::kVariable.clsid)),
            std::string::npos);
  EXPECT_NE(reg.find("ThreadingModel=Apartment"), std::string::npos);
  EXPECT_NE(reg.find(std::string(qor::ids::kTypeLibrary)), std::string::npos);
  ASSERT_EQ(QorDllUnregisterServer(), QOR_S_OK);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "qorbasic" / "QorBasicLibrary362.reg"));
}

std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Processes, and threads each with its own lock, registering and unregistering at once: the
// file is at every moment absent or the whole registration, never a mix or a part, and after
// a round of registrations it holds every entry.
TEST(EntryPoints, ConcurrentRegistrationsLoseNoEntry) {
  qor::test::TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  const std::filesystem::path file = dir.Path() / "qorbasic" / "QorBasicLibrary362.reg";
  ASSERT_EQ(QorDllRegisterServer(), QOR_S_OK);
  const std::string whole = ReadWhole(file);
  ASSERT_NE(whole.find("[QorBasicLibrary362.Variable]"), std::string::npos);
  ASSERT_EQ(QorDllUnregisterServer(), QOR_S_OK);

  // Each worker registers 30 times and unregisters after every third, reading the file after
  // each step. Returns the number of failed calls and bad readings.
  auto work = [&](int seed) {
    int bad = 0;
    for (int i = 0; i < 30; ++i) {
      if (QorDllRegisterServer() != QOR_S_OK) ++bad;
      if ((i + seed) % 3 == 0 && QorDllUnregisterServer() != QOR_S_OK) ++bad;
      // Nothing (absent, or removed as it was opened) or the whole text; else a mix or a part.
      const std::string now = ReadWhole(file);
      if (!now.empty() && now != whole) ++bad;
    }
    return bad;
  };
  std::vector<pid_t> children;
  for (int p = 0; p < 3; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) qor::test::ExitChild(std::min(work(p), 100));
    children.push_back(pid);
  }
  std::atomic<int> bad{0};
  std::atomic<bool> working{true};
  std::thread reader([&] {  // reads all the while, to catch a file caught half written
    while (working) {
      const std::string now = ReadWhole(file);
      if (!now.empty() && now != whole) ++bad;
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) threads.emplace_back([&, t] { bad += work(3 + t); });
  for (std::thread& t : threads) t.join();
  for (pid_t pid : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  working = false;
  reader.join();
  // The last round: everyone registers, nobody unregisters.
  threads.clear();
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { bad += QorDllRegisterServer() != QOR_S_OK; });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(ReadWhole(file), whole);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
  ASSERT_EQ(QorDllUnregisterServer(), QOR_S_OK);
}

TEST(EntryPoints, ClassObjectsAndCanUnload) {
  EXPECT_EQ(QorDllCanUnloadNow(), QOR_S_OK);
  qor_factory* f = nullptr;
  EXPECT_EQ(QorDllGetClassObject("{00000000-0000-0000-0000-000000000000}", &f), QOR_CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(QorDllGetClassObject(std::string(qor::ids::kStringBuilder.clsid).c_str(), &f), QOR_S_OK);
  qor_object* o = nullptr;
  ASSERT_EQ(QorFactoryCreateInstance(f, &o), QOR_S_OK);
  EXPECT_STREQ(QorObjectClassName(o), "StringBuilder");
  QorFactoryLockServer(f, 1);
  QorFactoryRelease(f);
  QorObjectRelease(o);
  EXPECT_EQ(QorDllCanUnloadNow(), QOR_S_FALSE);  // the lock remains
  qor_factory* g = nullptr;
  ASSERT_EQ(QorDllGetClassObject(std::string(qor::ids::kVariable.clsid).c_str(), &g), QOR_S_OK);
  // The lock was taken through the StringBuilder factory and is dropped through the Variable one:
  // the count belongs to the library, not to a factory.
  QorFactoryLockServer(g, 0);
  EXPECT_EQ(QorDllCanUnloadNow(), QOR_S_FALSE);  // the factory is still held
  QorFactoryRelease(g);
  EXPECT_EQ(QorDllCanUnloadNow(), QOR_S_OK);
}

// The version is set once: the header, the running library and the JPEG files' credit agree.
TEST(EntryPoints, VersionIsOneInEveryPlace) {
  EXPECT_EQ(QorVersion(), QORBASIC_VERSION);
  EXPECT_EQ(QorVersion(), QORBASIC_VERSION_MAJOR * 1000000 + QORBASIC_VERSION_MINOR * 1000 + QORBASIC_VERSION_PATCH);
  const std::string version = QorVersionString();
  EXPECT_EQ(version, QORBASIC_VERSION_STRING);
  const std::string numbers = std::to_string(QORBASIC_VERSION_MAJOR) + "." + std::to_string(QORBASIC_VERSION_MINOR) +
                              "." + std::to_string(QORBASIC_VERSION_PATCH);
  EXPECT_EQ(version.rfind(numbers, 0), 0u) << version;
  EXPECT_NE(qor::jpeg::CreditComment().find("qorbasic library " + version + "\r\n"), std::string::npos);
}

}  // namespace
