// Subcommands of the qorbasic tool. Each lives in its own cmd_<name>.cpp and adds itself
// with one QOR_TOOL_COMMAND line; main.cpp knows none of them by name.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "qor/core/runtime/ErrorInfo.h"

namespace qor::tool {

class Command {
 public:
  virtual ~Command() = default;
  virtual const char* Name() const = 0;
  virtual const char* Summary() const = 0;
  /// Declares the subcommand's options and positionals, bound to the command's members.
  virtual void Configure(CLI::App& sub) = 0;
  /// Runs after a successful parse: 0 success, 1 failure. Throw UsageError for a bad
  /// combination of arguments (exit 2 with the usage line) or ErrorInfo for a failure (exit 1).
  virtual int Run() = 0;
  /// The file or folder the command is about, named in a failure whose description names
  /// nothing ("" for none).
  virtual std::string Subject() const { return std::string(); }
};

/// Bad arguments found after parsing: the tool prints the message and the usage line, exits 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void RegisterCommand(std::unique_ptr<Command> command);

/// Every subcommand, in registration order.
const std::vector<std::unique_ptr<Command>>& RegisteredCommands();

/// Prints "qorbasic: error N: description" on stderr; returns 1.
int ReportError(const ErrorInfo& e);

/// True when standard error is a terminal (progress bars are drawn only then).
bool StderrIsTerminal();

}  // namespace qor::tool

#define QOR_TOOL_COMMAND(Type) \
  static const bool Type##_registered = (::qor::tool::RegisterCommand(std::make_unique<Type>()), true)
