#include "qor/platform/settings/SettingsStore.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FsFixture.h"
#include "TestUtil.h"
#include "qor/core/runtime/ErrorInfo.h"

namespace qor::platform {
namespace {

using test::ErrorNumberOf;

class SettingsStoreTest : public test::FsFixture {};

TEST_F(SettingsStoreTest, StoresUnderTheUsersConfigFolder) {
  EXPECT_EQ(SettingsFile(u"Velquin"), N("config/qorbasic/Velquin.ini"));
  EXPECT_EQ(GetSetting(u"Velquin", u"Opciones", u"Ruta", u"defecto"), u"defecto");
  SaveSetting(u"Velquin", u"Opciones", u"Ruta", u"/datos/año");
  EXPECT_EQ(Read("config/qorbasic/Velquin.ini"), "[Opciones]\nRuta=/datos/año\n");
  EXPECT_EQ(GetSetting(u"Velquin", u"Opciones", u"Ruta"), u"/datos/año");
  EXPECT_EQ(GetSetting(u"Velquin", u"opciones", u"RUTA"), u"/datos/año");  // sections and keys ignore case
}

TEST_F(SettingsStoreTest, ReplacesAndAddsWithoutDisturbingOtherEntries) {
  Write("config/qorbasic/App.ini", "; hecho a mano\r\n[Uno]\r\nA = 1\r\n\r\n[Dos]\r\nB=2\r\n");
  SaveSetting(u"App", u"uno", u"a", u"10");
  SaveSetting(u"App", u"Uno", u"C", u"3");
  SaveSetting(u"App", u"Tres", u"D", u" con espacios ");
  EXPECT_EQ(Read("config/qorbasic/App.ini"),
            "; hecho a mano\n[Uno]\na=10\nC=3\n\n[Dos]\nB=2\n\n[Tres]\nD= con espacios \n");
  EXPECT_EQ(GetSetting(u"App", u"Dos", u"B"), u"2");
  EXPECT_EQ(GetSetting(u"App", u"Tres", u"D"), u" con espacios ");
  EXPECT_EQ(GetSetting(u"App", u"Dos", u"A", u"no"), u"no");  // keys belong to their section
}

TEST_F(SettingsStoreTest, RejectsNamesThatWouldLeaveTheStore) {
  for (const char16_t* bad : {u"", u"..", u"../x", u"a/b", u"a\\b"}) {
    EXPECT_THROW(SettingsFile(bad), ErrorInfo) << ToUtf8(bad);
  }
  EXPECT_THROW(SaveSetting(u"App", u"S", u"K", u"dos\nlineas"), ErrorInfo);
  EXPECT_THROW(SaveSetting(u"App", u"S", u"K=V", u"x"), ErrorInfo);
  EXPECT_FALSE(Exists("config/qorbasic/App.ini"));
}

// What another program may plant at the settings file's name. Each is read as no settings
// (the fallback, at once: a pipe is not waited on), and a save refuses it with 75 and leaves
// it as it was, so nothing is read or written through it.
TEST_F(SettingsStoreTest, AnythingButARegularFileOfItsOwnHoldsNoSettings) {
  const std::string ini = "config/qorbasic/App.ini";
  const std::string planted = "[S]\nK=planted\n";
  MakeDir("config/qorbasic");
  const struct {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a pipe", [&] { PlantPipe(ini, planted); }},
      {"a link to a file elsewhere",
       [&] {
         Write("elsewhere.ini", planted);
         std::filesystem::create_symlink(N("elsewhere.ini"), N(ini));
       }},
      {"a file over the size limit", [&] { Write(ini, planted + std::string(size_t{4} << 20, ';')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(N(ini));
    c.plant();
    EXPECT_EQ(GetSetting(u"App", u"S", u"K", u"fallback"), u"fallback");
    const auto before = std::filesystem::symlink_status(N(ini)).type();
    EXPECT_EQ(ErrorNumberOf([&] { SaveSetting(u"App", u"S", u"K", u"new"); }), err::kPathFileAccess);
    EXPECT_EQ(std::filesystem::symlink_status(N(ini)).type(), before);
  }
  EXPECT_EQ(Read("elsewhere.ini"), planted);
}

}  // namespace
}  // namespace qor::platform

namespace qor::platform {
namespace {

// Processes saving different keys of one application at once: every key is kept, none lost
// to another process's rewrite of the file.
TEST_F(SettingsStoreTest, ConcurrentProcessesLoseNoSetting) {
  constexpr int kProcesses = 4, kKeys = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int status = 0;
      try {
        for (int k = 0; k < kKeys; ++k) {
          SaveSetting(u"Juntos", u"Opciones", FromUtf8("p" + std::to_string(p) + "k" + std::to_string(k)), u"1");
        }
      } catch (...) {
        status = 1;
      }
      test::ExitChild(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcesses; ++p) {
    for (int k = 0; k < kKeys; ++k) {
      const Text key = FromUtf8("p" + std::to_string(p) + "k" + std::to_string(k));
      EXPECT_EQ(GetSetting(u"Juntos", u"Opciones", key, u"falta"), u"1") << ToUtf8(key);
    }
  }
}

// Threads of one process saving at once: each save's lock is an open of its own, so they
// take turns as processes do (a lock held by the process, as fcntl's are, would not).
TEST_F(SettingsStoreTest, ConcurrentThreadsLoseNoSetting) {
  constexpr int kThreads = 4, kKeys = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int k = 0; k < kKeys; ++k) {
          SaveSetting(u"Hilos", u"Opciones", FromUtf8("t" + std::to_string(t) + "k" + std::to_string(k)), u"1");
        }
      } catch (...) {
        ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      const Text key = FromUtf8("t" + std::to_string(t) + "k" + std::to_string(k));
      EXPECT_EQ(GetSetting(u"Hilos", u"Opciones", key, u"falta"), u"1") << ToUtf8(key);
    }
  }
}

}  // namespace
}  // namespace qor::platform
