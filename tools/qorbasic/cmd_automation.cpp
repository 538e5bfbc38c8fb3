// `qorbasic automation`: the JSON-lines automation host on standard input and output.
#include <iostream>

#include "AutomationHost.h"
#include "Command.h"
#include "messages.h"

namespace qor::tool {

// Makes the automation host a subcommand. Parsing fills the line limit from --max-line, then Run
// builds one host with that limit and lets it serve standard input and output. What Serve returns
// becomes the exit status of the tool.
class AutomationCommand : public Command {
 public:
  const char* Name() const override { return "automation"; }
  const char* Summary() const override {
    return Tr("Serve JSON-lines requests (create, call, let, set, release, describe) on stdin/stdout");
  }
  void Configure(CLI::App& sub) override {
    sub.footer(
        Tr("Each line: {\"id\":1,\"op\":\"create\",\"progid\":\"QorBasicLibrary362.Variable\"}\n"
           "           {\"id\":2,\"op\":\"call\",\"object\":1,\"member\":\"Valor\",\"args\":[],\"answers\":[6]}\n"
           "           {\"id\":3,\"op\":\"let\",\"object\":1,\"member\":\"Tipo\",\"value\":\"LOGICO\"}\n"
           "\"object\" may be the name of a global class for its implicit object.\n"
           "Every line that is not blank gets one answer line; a line that is too long, not UTF-8,\n"
           "not JSON or nested more than 64 levels gets an error answer.\n"
           "{\"op\":\"describe\"} lists the classes, {\"op\":\"describe\",\"class\":\"cJpeg\"} one class's members;\n"
           "QorBasicHost.Form, QorBasicHost.PictureBox and QorBasicHost.FileListBox are created for scripts.\n"
           "\"byref\":false leaves the by-reference arguments out of an answer, \"byref\":\"changed\" keeps the "
           "changed ones."));
    // Zero and negative limits are refused while parsing, so Run is not reached with them. The
    // help text spells out the default by hand: a change to kDefaultMaxLineBytes must be made
    // there too.
    sub.add_option("--max-line", max_line_bytes_, Tr("Longest request line in bytes (default 64 MiB)"))
        ->check(CLI::PositiveNumber);
  }
  int Run() override {
    // Has to come before the first use of the standard streams; afterwards, output through C stdio
    // no longer keeps its order with std::cout.
    std::ios::sync_with_stdio(false);  // lines are read a byte at a time: from the stream's own buffer
    AutomationHost host(max_line_bytes_);
    return host.Serve(std::cin, std::cout);
  }

 private:
  size_t max_line_bytes_ = AutomationHost::kDefaultMaxLineBytes;
};
QOR_TOOL_COMMAND(AutomationCommand);

}  // namespace qor::tool
