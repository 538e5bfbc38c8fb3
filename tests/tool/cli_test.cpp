// The tool's calling conventions: results on stdout, usage errors exit 2, failures exit 1.
#include <gtest/gtest.h>

#include <string>

#include "TestUtil.h"

namespace {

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
