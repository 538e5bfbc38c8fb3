// `qorbasic zip` as a user runs it: the archive's path on success, the usual exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zip.h>

#include <cstdio>

#include "../files/FsFixture.h"
#include "TestUtil.h"

namespace qor {
namespace {

qor::test::ToolResult Tool(const std::string& arguments) { return qor::test::RunTool("zip " + arguments); }

class ZipToolTest : public test::FsFixture {};

TEST_F(ZipToolTest, PrintsTheArchivePathAndHonoursThePattern) {
  Write("Fotos/a.png", "a");
  Write("Fotos/b.jpg", "b");
  Write("Fotos/c.txt", "c");
  qor::test::ToolResult run = Tool("'" + N("Fotos") + "' --pattern '*.png;*.jpg'");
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
      {"'" + N("Vacia") + "'", 1, "error 53: No hay archivos que comprimir"},
      {"", 2, "folder"},
      {"a b c", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    qor::test::ToolResult run = Tool(c.arguments);
    EXPECT_EQ(run.code, c.status) << run.out;
    EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
  }
  EXPECT_FALSE(Exists("Vacia.zip"));
}

}  // namespace
}  // namespace qor
