// The tool's calling conventions: results on stdout, usage errors exit 2, failures exit 1.
#include <gtest/gtest.h>

#include <string>

#include "TestUtil.h"

namespace {

// Runs the tool on whole command lines and judges it by the exit code and the text captured from
// the run. The first two tests cover plain and JSON results and the codes 0, 1 and 2. The last one
// needs a shell, since what it checks depends on whether the tool's standard output is a terminal
// or a pipe.
TEST(Cli, CallPrintsTheResultAndTypedJsonOnRequest) {
  qor::test::ToolRun plain = qor::test::RunTool("call QorBasicLibrary362.Variable Tipo");
  EXPECT_EQ(plain.code, 0);
  EXPECT_EQ(plain.out, "TEXTO\n");
  qor::test::ToolRun json = qor::test::RunTool("call StringBuilder Texto --json");
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.out, "{\"byref\":[],\"result\":{\"t\":\"text\",\"v\":\"\"}}\n");
}

TEST(Cli, ExitCodes) {
  EXPECT_EQ(qor::test::RunTool("--help").code, 0);
  EXPECT_EQ(qor::test::RunTool("").code, 2);
  EXPECT_EQ(qor::test::RunTool("call").code, 2);
  qor::test::ToolRun unknown = qor::test::RunTool("call Variable NoExiste");
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.out.find("error 438: El objeto no admite esta propiedad o método"), std::string::npos);
  EXPECT_EQ(qor::test::RunTool("call NoHayClase X").code, 1);
}

}  // namespace

namespace qor::tool::test {
namespace {

// A picture is not written to a terminal unless --force says so (run under a pseudo-terminal).
TEST(ToolOutput, BinaryOutputToATerminalIsRefusedUnlessForced) {
  const std::string convert =
      std::string(QOR_BINARY_DIR) + "/qorbasic convert " + QOR_SOURCE_DIR + "/samples/muestra.png - --format bmp";
  // `script` gives the command a pseudo-terminal as its standard output, although `script` itself
  // writes into the pipe to `head`.
  const qor::test::ToolRun refused =
      qor::test::RunCommand("script -qec '" + convert + "' /dev/null 2>&1 | head -c 400");
  EXPECT_NE(refused.out.find("is not written to a terminal"), std::string::npos) << refused.out;
  // "BM" is the signature that opens a BMP file, so two bytes are enough to show that picture data
  // came through.
  const qor::test::ToolRun forced =
      qor::test::RunCommand("script -qec '" + convert + " --force' /dev/null 2>&1 | head -c 2");
  EXPECT_EQ(forced.out, "BM");
  const qor::test::ToolRun piped = qor::test::RunCommand(convert + " | head -c 2");
  EXPECT_EQ(piped.out, "BM");
}

}  // namespace
}  // namespace qor::tool::test
