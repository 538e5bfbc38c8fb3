/*
 * Runs shell commands and the built command-line tool for the tests, and turns their output and
 * exit status into values a test can compare. RunHost writes its requests to a temporary file and
 * goes through RunTool, which composes the command line and goes through RunCommand, where the
 * pipe is opened and closed. Each TempDir object lives until its function returns, so its files
 * are there while the command runs.
 */
#include "TestUtil.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "TempDir.h"
#include "qor/core/runtime/ErrorInfo.h"

// The profile writers of clang's and GCC's coverage runtimes, present only in such builds.
extern "C" int __llvm_profile_write_file(void) __attribute__((weak));
extern "C" void __gcov_dump(void) __attribute__((weak));

namespace qor::test {

void ExitChild(int code) {
  // A weak function that was not linked in has a null address, so the test must come before the
  // call.
  if (__llvm_profile_write_file) __llvm_profile_write_file();
  if (__gcov_dump) __gcov_dump();
  ::_exit(code);
}

int ErrorNumberOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ErrorInfo& e) {
    return e.Number();
  }
  return 0;
}

ToolRun RunCommand(const std::string& shellCommand) {
  ToolRun r;
  FILE* p = ::popen(shellCommand.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

ToolRun RunTool(const std::string& args, Stderr err, const std::string& input, const std::string& env) {
  const std::string command =
      (env.empty() ? "" : "env " + env + " ") + std::string(QOR_BINARY_DIR) + "/qorbasic " + args + " <'" + input + "'";
  if (err == Stderr::Merge) return RunCommand(command + " 2>&1");
  TempDir dir;
  const std::string err_file = dir.File("stderr");
  ToolRun r = RunCommand(command + " 2>'" + err_file + "'");
  // Read only now: pclose inside RunCommand has already waited for the command, so its error
  // output is complete.
  std::ifstream told(err_file, std::ios::binary);
  r.err.assign(std::istreambuf_iterator<char>(told), std::istreambuf_iterator<char>());
  return r;
}

std::vector<nlohmann::json> RunHost(const std::vector<std::string>& lines, int* exitCode) {
  TempDir dir;
  const std::string input = dir.File("in.jsonl");
  {
    std::ofstream out(input);
    for (const std::string& l : lines) out << l << '\n';
  }
  ToolRun r = RunTool("automation", Stderr::Separate, input);
  if (exitCode) *exitCode = r.code;
  std::vector<nlohmann::json> responses;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    // Without a final line break `end` is npos: substr then takes the rest, and `start` moves to
    // the size, which ends the loop.
    responses.push_back(nlohmann::json::parse(r.out.substr(start, end - start)));
    start = end == std::string::npos ? r.out.size() : end + 1;
  }
  return responses;
}

}  // namespace qor::test
