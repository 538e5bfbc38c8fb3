// The tool's calling conventions: results on stdout, usage errors exit 2, failures exit 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Outcome {
  std::string out;
  int code;
};

Outcome Tool(const std::string& args) {
  const std::string cmd = std::string(QOR_BINARY_DIR) + "/qorbasic " + args + " 2>&1 </dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  Outcome o{"", -1};
  if (!p) return o;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) o.out.append(buf, n);
  int status = ::pclose(p);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

TEST(Cli, CallPrintsTheResultAndTypedJsonOnRequest) {
  Outcome plain = Tool("call QorBasicLibrary362.Variable Tipo");
  EXPECT_EQ(plain.code, 0);
  EXPECT_EQ(plain.out, "TEXTO\n");
  Outcome json = Tool("call StringBuilder Texto --json");
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.out, "{\"byref\":[],\"result\":{\"t\":\"text\",\"v\":\"\"}}\n");
}

TEST(Cli, ExitCodes) {
  EXPECT_EQ(Tool("--help").code, 0);
  EXPECT_EQ(Tool("").code, 2);
  EXPECT_EQ(Tool("call").code, 2);
  Outcome unknown = Tool("call Variable NoExiste");
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.out.find("error 438: El objeto no admite esta propiedad o método"), std::string::npos);
  EXPECT_EQ(Tool("call NoHayClase X").code, 1);
}

}  // namespace
