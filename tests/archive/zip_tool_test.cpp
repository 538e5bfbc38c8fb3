// `qorbasic zip` as a user runs it: the archive's path on success, the usual exit codes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "../files/FsFixture.h"
#include "ArchiveReader.h"
#include "TestUtil.h"
#include "qor/platform/zipdll/ZipDll.h"

namespace qor {
namespace {

qor::test::ToolRun Tool(const std::string& arguments) { return qor::test::RunTool("zip " + arguments); }

class ZipToolTest : public test::FsFixture {
 protected:
  std::vector<std::string> Names(const std::string& archive) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : test::ReadArchive(N(archive))) names.push_back(name);
    return names;
  }
};

// Carpeta holds files, a subfolder tree and links: to a file inside, to files outside (by a
// relative and by an absolute target), to a folder outside, and a dangling one.
class ZipLinksTest : public ZipToolTest {
 protected:
  void SetUp() override {
    ZipToolTest::SetUp();
    Write("outside.txt", "secreto");
    Write("afuera/otro.txt", "secreto");
    Write("Carpeta/a.txt", "a");
    Write("Carpeta/sub/b.txt", "b");
    Write("Carpeta/sub/hondo/c.txt", "c");
    MakeDir("Carpeta/vacia");
    Write("Carpeta/.oculto", "no");
    namespace fs = std::filesystem;
    fs::create_symlink("a.txt", N("Carpeta/dentro.txt"));
    fs::create_symlink("../outside.txt", N("Carpeta/fuera.txt"));
    fs::create_symlink(N("outside.txt"), N("Carpeta/absoluto.txt"));
    fs::create_symlink("../../outside.txt", N("Carpeta/sub/sube.txt"));
    fs::create_directory_symlink("../../afuera", N("Carpeta/sub/dir_fuera"));
    fs::create_symlink("nada.txt", N("Carpeta/roto.txt"));
  }
};

TEST_F(ZipLinksTest, PacksOnlyWhatLiesInsideTheFolder) {
  for (const char* recursive : {"", " --recursive"}) {
    SCOPED_TRACE(recursive);
    std::filesystem::remove(N("Carpeta.zip"));
    qor::test::ToolRun run = Tool("'" + N("Carpeta") + "'" + recursive);
    EXPECT_EQ(run.code, 0) << run.out;
    auto entries = test::ReadArchive(N("Carpeta.zip"));
    EXPECT_EQ(entries["dentro.txt"], "a");  // a link to a file inside is packed as that file
    for (const auto& [name, bytes] : entries) EXPECT_NE(bytes, "secreto") << name;
    for (const char* link : {"fuera.txt", "absoluto.txt"}) {
      EXPECT_FALSE(entries.count(link)) << link;
      EXPECT_NE(run.out.find(std::string("se omite ") + link + ": el enlace apunta fuera de la carpeta"),
                std::string::npos)
          << run.out;
    }
    EXPECT_FALSE(entries.count("roto.txt"));
  }
  EXPECT_NE(Tool("'" + N("Carpeta") + "' --recursive").out.find("se omite sub/sube.txt"), std::string::npos);
}

TEST_F(ZipLinksTest, RecursiveTakesSubfoldersWithRelativeNames) {
  EXPECT_EQ(Tool("'" + N("Carpeta") + "'").code, 0);
  EXPECT_EQ(Names("Carpeta.zip"), (std::vector<std::string>{"a.txt", "dentro.txt"}));
  qor::test::ToolRun run = Tool("'" + N("Carpeta") + "' --recursive --fresh");
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_EQ(Names("Carpeta.zip"), (std::vector<std::string>{"a.txt", "dentro.txt", "sub/", "sub/b.txt", "sub/hondo/",
                                                            "sub/hondo/c.txt", "vacia/"}));
  EXPECT_EQ(test::ReadArchive(N("Carpeta.zip"))["sub/hondo/c.txt"], "c");
}

TEST_F(ZipToolTest, FreshMakesANewArchiveInPlaceOfTheOld) {
  Write("F/viejo.txt", "v");
  Write("F/nuevo.txt", "n");
  ASSERT_EQ(Tool("'" + N("F") + "'").code, 0);
  std::filesystem::remove(N("F/viejo.txt"));
  ASSERT_EQ(Tool("'" + N("F") + "'").code, 0);
  EXPECT_EQ(Names("F.zip"), (std::vector<std::string>{"nuevo.txt", "viejo.txt"}));  // an update keeps it

  std::filesystem::create_hard_link(N("F.zip"), N("antes.zip"));
  ASSERT_EQ(Tool("'" + N("F") + "' --fresh").code, 0);
  EXPECT_EQ(Names("F.zip"), (std::vector<std::string>{"nuevo.txt"}));
  // The old archive was replaced by a rename, not rewritten in place: its bytes are whole.
  EXPECT_EQ(Names("antes.zip"), (std::vector<std::string>{"nuevo.txt", "viejo.txt"}));
}

TEST_F(ZipToolTest, StoresDataThatDeflateDoesNotShrink) {
  std::mt19937 random(7);
  std::string noise(300000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  Write("R/ruido.bin", noise);
  Write("R/texto.txt", std::string(300000, 'a'));
  ASSERT_EQ(Tool("'" + N("R") + "'").code, 0);
  int error = 0;
  zip_t* za = zip_open(N("R.zip").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(za, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(za, "ruido.bin", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
  EXPECT_EQ(st.comp_size, 300000u);
  ASSERT_EQ(zip_stat(za, "texto.txt", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  zip_close(za);
  EXPECT_EQ(test::ReadArchive(N("R.zip"))["ruido.bin"], noise);
}

TEST_F(ZipToolTest, PrintsTheArchivePathAndHonoursThePattern) {
  Write("Fotos/a.png", "a");
  Write("Fotos/b.jpg", "b");
  Write("Fotos/c.txt", "c");
  qor::test::ToolRun run = Tool("'" + N("Fotos") + "' --pattern '*.png;*.jpg'");
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_EQ(run.out, N("Fotos.zip") + "\n");
  int error = 0;
  zip_t* za = zip_open(N("Fotos.zip").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(za, nullptr);
  EXPECT_EQ(zip_get_num_entries(za, 0), 2);
  EXPECT_GE(zip_name_locate(za, "a.png", 0), 0);
  EXPECT_GE(zip_name_locate(za, "b.jpg", 0), 0);
  zip_close(za);
}

TEST_F(ZipToolTest, FailuresExitWithTheErrorAndBadArgumentsWithUsage) {
  MakeDir("Vacia");
  struct Case {
    std::string arguments;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {"'" + N("nada") + "'", 1, "error 76: No se ha encontrado la ruta de acceso"},
      {"'" + N("Vacia") + "'", 1, "error 53: No se encontró el archivo: no files to pack in"},
      {"", 2, "folder"},
      {"a b c", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    qor::test::ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.code, c.status) << run.out;
    EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
  }
  EXPECT_FALSE(Exists("Vacia.zip"));
}

// The DLL reads each file through the folders it listed, one level at a time. A folder
// swapped for a link to another after the listing (as another program could) is not
// followed: the archive fails, and is not written with the other folder's files. (With one
// file, the file is read after the service routine has been told of it.)
TEST_F(ZipToolTest, AFolderSwappedForALinkBeforeTheWriteIsNotFollowed) {
  Write("Carpeta/sub/a.txt", "listado");
  Write("afuera/a.txt", "secreto");
  // Kept loaded after dlclose, as the library keeps it: a coverage build's profile writer in
  // the DLL would otherwise be unloaded with its file name still allocated.
  void* dll = ::dlopen((std::string(QOR_BINARY_DIR) + "/zip32.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(dll, nullptr) << ::dlerror();
  auto init = reinterpret_cast<ZpInitFunction>(::dlsym(dll, "ZpInit"));
  auto options = reinterpret_cast<ZpSetOptionsFunction>(::dlsym(dll, "ZpSetOptions"));
  auto archive = reinterpret_cast<ZpArchiveFunction>(::dlsym(dll, "ZpArchive"));
  ASSERT_TRUE(init && options && archive);
  static std::string folder;
  folder = N("Carpeta");
  ZipRoutines routines{};
  routines.service = [](const char*, unsigned long) {
    std::filesystem::rename(folder + "/sub", folder + "/sub.viejo");
    std::filesystem::create_directory_symlink("../afuera", folder + "/sub");
    return 0;
  };
  ZipOptions recurse{};
  recurse.recurse = 1;
  std::filesystem::current_path(N("Carpeta"));
  init(&routines);
  options(&recurse);
  ZipNames names{};
  names.name[0] = "sub";
  EXPECT_EQ(archive(1, N("Carpeta.zip").c_str(), &names), kZipFileUnreadable);
  EXPECT_FALSE(Exists("Carpeta.zip"));  // nothing written, so nothing of afuera in it
  ZipRoutines none{};
  init(&none);
  ::dlclose(dll);
}

}  // namespace
}  // namespace qor
