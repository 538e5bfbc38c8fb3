// The tool's help and argument errors in the user's language: the help layout's labels, and
// the argument parser's English error messages recast through the catalogue.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace qor::tool {

/// Translated labels for the help of `app` and the subcommands added after this call.
void LocaliseHelp(CLI::App& app);

/// The parser's message for `e`, translated when its form is one the tool knows.
std::string ParseErrorText(const CLI::ParseError& e);

}  // namespace qor::tool
