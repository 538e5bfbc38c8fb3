#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TempDir.h"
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
