// qorbasic: every capability of the library from a shell.
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "Command.h"
#include "qor/library/Startup.h"

namespace qor::tool {

namespace {
std::vector<std::unique_ptr<Command>>& Commands() {
  static std::vector<std::unique_ptr<Command>> commands;
  return commands;
}
}  // namespace

void RegisterCommand(std::unique_ptr<Command> command) { Commands().push_back(std::move(command)); }

int ReportError(const ErrorInfo& e) {
  std::fprintf(stderr, "qorbasic: error %d: %s\n", e.Number(), ToUtf8(e.Description()).c_str());
  return 1;
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

}  // namespace qor::tool

int main(int argc, char** argv) {
  using namespace qor::tool;
  qor::StartLibrary();
  CLI::App app{"qorbasic " QOR_VERSION ": the Velquin shared utility library from the command line", "qorbasic"};
  app.set_version_flag("--version", "qorbasic " QOR_VERSION);
  app.require_subcommand(1);

  std::vector<std::pair<CLI::App*, Command*>> subs;
  for (auto& c : Commands()) {
    CLI::App* sub = app.add_subcommand(c->Name(), c->Summary());
    c->Configure(*sub);
    subs.emplace_back(sub, c.get());
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  for (auto& [sub, command] : subs) {
    if (!sub->parsed()) continue;
    try {
      return command->Run();
    } catch (const UsageError& e) {
      std::fprintf(stderr, "qorbasic %s: %s\n%s", command->Name(), e.what(), sub->help().c_str());
      return 2;
    } catch (const qor::ErrorInfo& e) {
      return ReportError(e);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qorbasic: %s\n", e.what());
      return 1;
    }
  }
  return 2;
}
