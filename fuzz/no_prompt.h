// The prompt service of the codec and picture-reader fuzz targets: these never speak to the
// user (they return their failures and the adapters above them tell), so any prompt is a bug.
#pragma once

#include <memory>

#include "qor/core/runtime/UserPrompt.h"

namespace qor::fuzz {

class ForbiddenPrompt : public UserPrompt {
 public:
  int Show(const PromptRequest&) override { __builtin_trap(); }
};

/// Installs the forbidding service for the thread, once and for good: a guard restoring the old
/// one would run its destructor after the thread's prompt service is gone.
inline void ForbidPrompts() {
  static const bool forbidden = (SetPrompt(std::make_shared<ForbiddenPrompt>()), true);
  (void)forbidden;
}

}  // namespace qor::fuzz
