// The prompt service of a person at a terminal.
#pragma once

#include "qor/core/runtime/UserPrompt.h"

namespace qor::platform {

/// Asks on the controlling terminal (/dev/tty); falls back to the conservative answer.
class TerminalPrompt : public UserPrompt {
 public:
  int Show(const PromptRequest& request) override;
};

/// The service of a program that chose the terminal prompt: the terminal prompt when standard
/// input and standard error are both terminals, else the non-interactive one.
std::shared_ptr<UserPrompt> MakeTerminalPromptIfAttached();

}  // namespace qor::platform
