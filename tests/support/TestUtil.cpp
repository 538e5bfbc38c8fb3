#include "TestUtil.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "TempDir.h"
#include "qor/core/runtime/ErrorInfo.h"

namespace qor::test {

int ErrorNumberOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ErrorInfo& e) {
    return e.Number();
  }
  return 0;
}

ToolResult RunCommand(const std::string& shellCommand) {
  ToolResult r{"", -1};
  FILE* p = ::popen(shellCommand.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

ToolResult RunTool(const std::string& args, Stderr err, const std::string& stdinPath) {
  return RunCommand(std::string(QOR_BINARY_DIR) + "/qorbasic " + args +
                    (err == Stderr::Merge ? " 2>&1" : " 2>/dev/null") + " <'" + stdinPath + "'");
}

std::vector<nlohmann::json> RunHost(const std::vector<std::string>& lines, int* exitCode) {
  TempDir dir;
  const std::string input = dir.File("in.jsonl");
  {
    std::ofstream out(input);
    for (const std::string& l : lines) out << l << '\n';
  }
  ToolResult r = RunTool("automation", Stderr::Discard, input);
  if (exitCode) *exitCode = r.code;
  std::vector<nlohmann::json> responses;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    responses.push_back(nlohmann::json::parse(r.out.substr(start, end - start)));
    start = end == std::string::npos ? r.out.size() : end + 1;
  }
  return responses;
}

}  // namespace qor::test
