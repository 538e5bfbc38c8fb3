// Small helpers shared by the test programs.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qor::test {

/// The number of the ErrorInfo `f` raises; 0 when it raises none.
int ErrorNumberOf(const std::function<void()>& f);

struct ToolResult {
  std::string out;  // standard output (and standard error when merged)
  int code;         // exit code, -1 when the command did not exit normally
};

/// Runs a shell command and captures its standard output.
ToolResult RunCommand(const std::string& shellCommand);

enum class Stderr { Merge, Discard };

/// Runs the built qorbasic tool with `args` (shell words); standard input from `stdinPath`.
ToolResult RunTool(const std::string& args, Stderr err = Stderr::Merge, const std::string& stdinPath = "/dev/null");

/// Feeds request lines to `qorbasic automation` and returns its response lines, parsed.
std::vector<nlohmann::json> RunHost(const std::vector<std::string>& lines, int* exitCode = nullptr);

}  // namespace qor::test
