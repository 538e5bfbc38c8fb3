// The prompt service of a person at a desktop.
#pragma once

#include "qor/core/runtime/UserPrompt.h"

namespace qor::platform {

/// Shows each prompt as the toolkit's message dialog through the desktop plug-in. Without a
/// display or the plug-in, the prompt goes to stderr with the conservative answer (as the
/// non-interactive service does), after one line that says why.
class DesktopPrompt : public UserPrompt {
 public:
  int Show(const PromptRequest& request) override;
};

}  // namespace qor::platform
