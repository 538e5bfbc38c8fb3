// `qorbasic zip` as a user runs it: the archive's path on success, the usual exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zip.h>

#include <cstdio>

#include "../files/FsFixture.h"

namespace qor {
namespace {

struct ToolRun {
  int status;
  std::string output;  // stdout and stderr together
};

ToolRun Tool(const std::string& arguments) {
  std::string command = std::string(QOR_BINARY_DIR) + "/qorbasic zip " + arguments + " 2>&1";
  ToolRun run{-1, ""};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class ZipToolTest : public test::FsFixture {};

TEST_F(ZipToolTest, PrintsTheArchivePathAndHonoursThePattern) {
  Write("Fotos/a.png", "a");
  Write("Fotos/b.jpg", "b");
  Write("Fotos/c.txt", "c");
  ToolRun run = Tool("'" + N("Fotos") + "' --pattern '*.png;*.jpg'");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, N("Fotos.zip") + "\n");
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
    ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.text), std::string::npos) << run.output;
  }
  EXPECT_FALSE(Exists("Vacia.zip"));
}

}  // namespace
}  // namespace qor
