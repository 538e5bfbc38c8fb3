// Where helper libraries are loaded from: the installed folder before the program's own, the
// build tree's folder only in the build tree, and never a file someone else could have written
// or swapped in its folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/fs/InstallLayout.h"
#include "qor/platform/fs/SharedLibrary.h"
#include "qor/platform/fs/TrustedFile.h"

namespace qor::platform {
namespace {

namespace fs = std::filesystem;

const std::string kZipDll = std::string(QOR_BINARY_DIR) + "/zip32.so";

// A folder with `mode`, made whatever the process's umask.
void MakeFolder(const fs::path& path, mode_t mode) {
  fs::create_directories(path);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void Copy(const std::string& from, const fs::path& to, mode_t mode) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  ASSERT_EQ(::chmod(to.c_str(), mode), 0);
}

TEST(TrustedFile, RefusesWhatOthersCouldHaveWrittenOrSwapped) {
  test::TempDir dir;
  const struct {
    const char* name;
    mode_t folder, file;
    const char* says;  // empty: trusted
  } cases[] = {
      {"plain", 0755, 0644, ""},
      {"own-only", 0700, 0600, ""},
      {"file-world-writable", 0755, 0646, "otros usuarios pueden escribir en el archivo"},
      {"folder-world-writable", 0777, 0644, "otros usuarios pueden escribir en la carpeta"},
      {"folder-sticky", 01777, 0644, "otros usuarios pueden escribir en la carpeta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir.Path() / c.name;
    MakeFolder(folder, c.folder);
    Copy(kZipDll, folder / "zip32.so", c.file);
    const std::string why = WhyUntrusted((folder / "zip32.so").string());
    if (*c.says == '\0') {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.says), std::string::npos) << why;
      EXPECT_NE(why.find(folder.string()), std::string::npos) << why;  // it names the path
    }
  }
  EXPECT_NE(WhyUntrusted(dir.File("missing.so")), "");
  EXPECT_NE(WhyUntrusted(dir.File("plain")), "");  // a folder is no file to load

  // A link is judged by the file it leads to, which is the path to open.
  MakeFolder(dir.Path() / "open", 0777);
  fs::create_symlink(dir.Path() / "plain" / "zip32.so", dir.Path() / "open" / "zip32.so");
  std::string real;
  EXPECT_EQ(WhyUntrusted(dir.File("open/zip32.so"), &real), "");
  EXPECT_EQ(real, fs::canonical(dir.Path() / "plain" / "zip32.so").string());
}

// Another user's file, and a group that is not the owner's alone, need root to make.
TEST(TrustedFile, RefusesOtherOwnersAndSharedGroups) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  test::TempDir dir;
  MakeFolder(dir.Path() / "f", 0755);
  Copy(kZipDll, dir.Path() / "f" / "zip32.so", 0644);
  const std::string file = dir.File("f/zip32.so");
  ASSERT_EQ(::chown(file.c_str(), 4321, static_cast<gid_t>(-1)), 0);
  EXPECT_NE(WhyUntrusted(file).find("pertenece a otro usuario (4321)"), std::string::npos) << WhyUntrusted(file);
  ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
  ASSERT_EQ(::chown(dir.File("f").c_str(), 4321, static_cast<gid_t>(-1)), 0);
  EXPECT_NE(WhyUntrusted(file).find("la carpeta " + fs::canonical(dir.Path() / "f").string() + " pertenece"),
            std::string::npos)
      << WhyUntrusted(file);
  // Group-writable, by a group with no member at all (one not in the group database).
  ASSERT_EQ(::chown(dir.File("f").c_str(), 0, 0), 0);
  ASSERT_EQ(::chown(file.c_str(), 0, 54321), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
  EXPECT_NE(WhyUntrusted(file).find("otros usuarios del grupo 54321"), std::string::npos) << WhyUntrusted(file);
}

// An installed program: a helper planted beside the program is never reached while the
// installed one is there; the build tree's folder comes first only in the build tree.
TEST(HelperFolders, TheInstalledHelperWinsOverOnePlantedBesideTheProgram) {
  test::TempDir dir;
  const fs::path bin = dir.Path() / "bin";
  MakeFolder(bin / "qorbasic", 0755);  // the helper folder found from a statically linked program
  Copy(kZipDll, bin / "qorbasic" / "zip32.so", 0755);
  // The planted file: a loadable library that is no Zip DLL.
  fs::create_symlink(fs::path(QOR_BINARY_DIR) / "libqorbasic.so", bin / "zip32.so");

  const std::vector<std::string> installed = HelperFoldersFrom("", bin.string(), bin.string(), "");
  for (const std::string& folder : installed) EXPECT_NE(folder, bin.string());
  const SharedLibrary loaded = SharedLibrary::Load("zip32.so", installed);
  EXPECT_EQ(loaded.FileName(), fs::canonical(bin / "qorbasic" / "zip32.so").string());
  EXPECT_NE(loaded.Symbol("ZpInit"), nullptr);

  const std::vector<std::string> built = HelperFoldersFrom("", bin.string(), bin.string(), bin.string());
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(built.front(), bin.string());
  EXPECT_EQ(HelperFoldersFrom("/elegida", bin.string(), bin.string(), "").front(), "/elegida");
}

// The first helper found decides: one in a folder others can write is refused with error 75
// naming it, not passed over for a trusted copy further on.
TEST(HelperFolders, AnUntrustedHelperIsRefusedByName) {
  test::TempDir dir;
  MakeFolder(dir.Path() / "abierta", 0777);
  MakeFolder(dir.Path() / "propia", 0755);
  Copy(kZipDll, dir.Path() / "abierta" / "zip32.so", 0755);
  Copy(kZipDll, dir.Path() / "propia" / "zip32.so", 0755);
  try {
    SharedLibrary::Load("zip32.so", {dir.File("abierta"), dir.File("propia")});
    ADD_FAILURE() << "loaded from a folder others can write";
  } catch (const ErrorInfo& e) {
    EXPECT_EQ(e.Number(), 75);
    const std::string said = ToUtf8(e.Description());
    EXPECT_NE(said.find(dir.File("abierta/zip32.so") + " no se carga"), std::string::npos) << said;
    EXPECT_NE(said.find("otros usuarios pueden escribir en la carpeta"), std::string::npos) << said;
  }
  EXPECT_NO_THROW(SharedLibrary::Load("zip32.so", {dir.File("vacia"), dir.File("propia")}));
}

}  // namespace
}  // namespace qor::platform
