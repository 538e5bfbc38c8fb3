// qorbasic: every capability of the library from a shell.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "Command.h"
#include "messages.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/library/Prompts.h"
#include "qor/library/Startup.h"
#include "usage_text.h"

namespace qor::tool {

namespace {
// A static inside the function is built on the first call, so a command can be registered even
// from another file's static initialiser, whatever the order of initialisation. Registration order
// is also the order of the help and of CommandList.
std::vector<std::unique_ptr<Command>>& Commands() {
  static std::vector<std::unique_ptr<Command>> commands;
  return commands;
}

std::string CommandList() {
  std::string names;
  for (const auto& c : Commands()) names += (names.empty() ? "" : ", ") + std::string(c->Name());
  return names;
}

// The first word that is not an option names the subcommand; false when it names none.
bool NamesKnownSubcommand(int argc, char** argv, std::string& word) {
  for (int i = 1; i < argc; ++i) {
    // Options are skipped, so with "--version" alone the loop ends without a word and the parser
    // takes over. An unknown first word returns false at once; later words are not tried.
    if (argv[i][0] == '-') continue;
    word = argv[i];
    for (const auto& c : Commands()) {
      if (word == c->Name()) return true;
    }
    return false;
  }
  return true;  // no subcommand at all: the parser says so
}
}  // namespace

void RegisterCommand(std::unique_ptr<Command> command) { Commands().push_back(std::move(command)); }

const std::vector<std::unique_ptr<Command>>& RegisteredCommands() { return Commands(); }

int ReportError(const ErrorInfo& e) {
  // A description may name a file whose name holds control characters: they show as "?".
  std::fprintf(stderr, "qorbasic: error %d: %s\n", e.Number(), TerminalText(e.Description()).c_str());
  return 1;
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

// The usage line of `app` and where its full help is.
std::string UsageOf(const CLI::App& app) {
  // Only a subcommand has a parent, so the root's path is "qorbasic" and a subcommand's is, say,
  // "qorbasic convert".
  const std::string path = app.get_parent() ? "qorbasic " + app.get_name() : std::string("qorbasic");
  // make_usage belongs to CLI::Formatter, not to its base class, hence the cast; with another
  // formatter the usage line is left out.
  const auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(app.get_formatter());
  std::string usage = formatter ? formatter->make_usage(&app, path) : std::string();
  while (!usage.empty() && usage.front() == '\n') usage.erase(0, 1);
  return usage + Fmt(Tr("Run '%s --help' for the options and their defaults."), path.c_str()) + "\n";
}

void BuildApp(CLI::App& app, std::vector<std::pair<CLI::App*, Command*>>& subs) {
  // Comes first because subcommands take over the formatter and option defaults that the app has
  // when they are added.
  LocaliseHelp(app);
  app.set_version_flag("--version", "qorbasic " QOR_VERSION, Tr("Print the version and exit"));
  app.require_subcommand(1);
  for (auto& c : Commands()) {
    CLI::App* sub = app.add_subcommand(c->Name(), c->Summary());
    sub->group(Tr("Subcommands"));
    if (CLI::Option* help = sub->get_help_ptr()) help->group(Tr("Options"));  // made before the defaults applied
    c->Configure(*sub);
    // Both pointers are borrowed: the app owns the subcommand and the registry owns the command.
    subs.emplace_back(sub, c.get());
  }
}

// A conversion runs on every core for a few tens of milliseconds. Each time a heap grows a
// little (or gives pages back) the address space changes, and every thread's page faults
// wait meanwhile: the heaps grow, and keep, 16 MiB at a time instead (address space only;
// pages count when touched).
void GrowHeapsInLargeSteps() {
#if defined(__GLIBC__)
  mallopt(M_TOP_PAD, 16 << 20);
#endif
}

}  // namespace qor::tool

int main(int argc, char** argv) {
  using namespace qor::tool;
  GrowHeapsInLargeSteps();
  SetUpMessages();
  qor::StartLibrary();
  // A person at a shell answers on the terminal unless QOR_PROMPT says otherwise.
  qor::ChoosePrompt(qor::PromptChoiceFromEnvironment().value_or(qor::PromptChoice::Terminal));
  CLI::App app{Fmt(Tr("qorbasic %s: the Velquin shared utility library from the command line"), QOR_VERSION),
               "qorbasic"};
  std::vector<std::pair<CLI::App*, Command*>> subs;
  BuildApp(app, subs);

  std::string word;
  if (!NamesKnownSubcommand(argc, argv, word)) {
    std::fprintf(
        stderr, "qorbasic: %s\n%s",
        Fmt(Tr("unknown subcommand '%s'; the subcommands are: %s"), word.c_str(), CommandList().c_str()).c_str(),
        UsageOf(app).c_str());
    return 2;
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
    const CLI::App* failed = &app;
    for (auto& [sub, command] : subs) {
      if (sub->parsed()) failed = sub;
    }
    std::string text = ParseErrorText(e);
    if (failed == &app) text += "; " + Fmt(Tr("the subcommands are: %s"), CommandList().c_str());
    std::fprintf(stderr, "qorbasic: %s\n%s", text.c_str(), UsageOf(*failed).c_str());
    return 2;
  }

  for (auto& [sub, command] : subs) {
    if (!sub->parsed()) continue;
    try {
      return command->Run();
    } catch (const UsageError& e) {
      std::fprintf(stderr, "qorbasic %s: %s\n%s", command->Name(), e.what(), UsageOf(*sub).c_str());
      return 2;
    } catch (const qor::ErrorInfo& e) {
      // A library failure with only its standard wording gets the file or folder it is about.
      const std::string subject = command->Subject();
      if (subject.empty() || e.Description() != qor::StandardDescription(e.Number())) return ReportError(e);
      return ReportError(qor::ErrorInfo(e.Number(), e.Description() + u": " + qor::FromUtf8(subject)));
    } catch (const std::bad_alloc&) {  // the library's own error for it, not the runtime's wording
      return ReportError(qor::ErrorInfo(qor::err::kOutOfMemory));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qorbasic: %s\n", e.what());
      return 1;
    }
  }
  return 2;
}
