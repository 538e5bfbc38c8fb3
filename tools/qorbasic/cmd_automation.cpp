// `qorbasic automation`: the JSON-lines automation host on standard input and output.
#include <iostream>

#include "AutomationHost.h"
#include "Command.h"

namespace qor::tool {

// Runs the automation host over the process's standard streams. Configure binds the line limit to
// max_line_bytes_; Run, called after the parse, builds the host with that limit and returns what
// Serve returns as the command's result.
class AutomationCommand : public Command {
 public:
  const char* Name() const override { return "automation"; }
  const char* Summary() const override {
    return "Serve JSON-lines requests (create, call, let, set, release) on stdin/stdout";
  }
  void Configure(CLI::App& sub) override {
    sub.footer(
        "Each line: {\"id\":1,\"op\":\"create\",\"progid\":\"QorBasicLibrary362.Variable\"}\n"
        "           {\"id\":2,\"op\":\"call\",\"object\":1,\"member\":\"Valor\",\"args\":[],\"answers\":[6]}\n"
        "           {\"id\":3,\"op\":\"let\",\"object\":1,\"member\":\"Tipo\",\"value\":\"LOGICO\"}\n"
        "\"object\" may be the name of a global class for its implicit object.\n"
        "Every line that is not blank gets one answer line; a line that is too long, not UTF-8,\n"
        "not JSON or nested more than 64 levels gets an error answer.");
    // The check refuses zero and negative limits during parsing, before Run builds the host.
    sub.add_option("--max-line", max_line_bytes_, "Longest request line in bytes (default 64 MiB)")
        ->check(CLI::PositiveNumber);
  }
  int Run() override {
    // Must precede any input or output on the standard streams, since its effect afterwards is
    // implementation-defined.
    std::ios::sync_with_stdio(false);  // lines are read a byte at a time: from the stream's own buffer
    AutomationHost host(max_line_bytes_);
    return host.Serve(std::cin, std::cout);
  }

 private:
  // Keeps this default when the option is not given.
  size_t max_line_bytes_ = AutomationHost::kDefaultMaxLineBytes;
};
QOR_TOOL_COMMAND(AutomationCommand);

}  // namespace qor::tool
