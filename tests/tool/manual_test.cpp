// The manual page and the bash completion against the tool's own command table, read from
// its help: every subcommand and every option it accepts is documented and completed.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tool_fixtures.h"

namespace qor::tool::test {
namespace {

// The entries of a help section ("Subcommands:", "Options:"): the first word of each line
// indented by two spaces, up to the next blank line.
std::vector<std::string> HelpEntries(const std::string& help, const std::string& section) {
  std::vector<std::string> entries;
  std::istringstream in(help);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line == section) {
      inside = true;
    } else if (inside && line.empty()) {
      inside = false;
    } else if (inside && line.rfind("  ", 0) == 0 && line[2] != ' ') {
      entries.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return entries;
}

// Long option names of the option entries ("-h,--help" gives "--help").
std::vector<std::string> LongOptions(const std::vector<std::string>& entries) {
  std::vector<std::string> names;
  for (const std::string& entry : entries) {
    std::smatch m;
    if (std::regex_search(entry, m, std::regex("--[a-z-]+"))) names.push_back(m.str());
  }
  return names;
}

std::string ManualSection(const std::string& manual, const std::string& subcommand) {
  const size_t at = manual.find(".SS \"" + subcommand + " ");
  if (at == std::string::npos) return {};
  const size_t end = manual.find("\n.S", at + 1);
  return manual.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The case branch of a subcommand in the completion script.
std::string CompletionBranch(const std::string& completion, const std::string& subcommand) {
  const size_t at = completion.find("\n    " + subcommand + ")");
  if (at == std::string::npos) return {};
  std::smatch next;
  const std::string rest = completion.substr(at + 1);
  if (std::regex_search(rest, next, std::regex("\n    [a-z]+\\)|\n  esac"))) return rest.substr(0, next.position());
  return rest;
}

std::string Escaped(const std::string& option) { return std::regex_replace(option, std::regex("-"), "\\-"); }

TEST(Manual, ListsAndCompletesEverySubcommandAndOption) {
  const std::vector<uint8_t> man_bytes = ReadBytes(std::string(QOR_SOURCE_DIR) + "/tools/qorbasic/doc/qorbasic.1");
  const std::vector<uint8_t> completion_bytes =
      ReadBytes(std::string(QOR_SOURCE_DIR) + "/tools/qorbasic/doc/qorbasic.bash-completion");
  const std::string manual(man_bytes.begin(), man_bytes.end()),
      completion(completion_bytes.begin(), completion_bytes.end());
  ASSERT_FALSE(manual.empty());

  const std::string root = Tool("--help").out;
  for (const std::string& option : LongOptions(HelpEntries(root, "Options:"))) {
    EXPECT_NE(manual.find(Escaped(option)), std::string::npos) << option;
  }
  const std::vector<std::string> subcommands = HelpEntries(root, "Subcommands:");
  ASSERT_GE(subcommands.size(), 8u) << root;
  for (const std::string& sub : subcommands) {
    SCOPED_TRACE(sub);
    const std::string section = ManualSection(manual, sub);
    EXPECT_FALSE(section.empty()) << "no .SS \"" << sub << " ...\" in the manual";
    const std::string branch = CompletionBranch(completion, sub);
    EXPECT_FALSE(branch.empty()) << "no " << sub << ") branch in the completion";
    const std::string help = Tool(sub + " --help").out;
    const std::vector<std::string> options = LongOptions(HelpEntries(help, "Options:"));
    EXPECT_FALSE(options.empty()) << help;
    for (const std::string& option : options) {
      if (option == "--help") continue;  // documented once for every subcommand
      EXPECT_NE(section.find(Escaped(option)), std::string::npos) << sub << " " << option << " is not in the manual";
      EXPECT_NE(branch.find(option), std::string::npos) << sub << " " << option << " is not completed";
    }
  }
  EXPECT_NE(manual.find(".SH EXIT STATUS"), std::string::npos);
}

}  // namespace
}  // namespace qor::tool::test
