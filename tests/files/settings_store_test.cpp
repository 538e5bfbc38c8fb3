#include "qor/platform/settings/SettingsStore.h"

#include "FsFixture.h"
#include "qor/core/ErrorInfo.h"

namespace qor::platform {
namespace {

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

}  // namespace
}  // namespace qor::platform
