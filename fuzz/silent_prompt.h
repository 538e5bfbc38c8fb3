// The prompt service of the fuzz targets: corrupt input may make the library show a message,
// and the fuzzer answers every one with OK, recording nothing.
#pragma once

#include <memory>

#include "qor/core/runtime/UserPrompt.h"

namespace qor::fuzz {

class SilentPrompt : public UserPrompt {
 public:
  int Show(const PromptRequest&) override { return answer::kOk; }
};

/// Installs the silent service for the thread, once and for good: a guard restoring the old
/// one would run its destructor after the thread's prompt service is gone.
inline void SilencePrompts() {
  static const bool silenced = (SetPrompt(std::make_shared<SilentPrompt>()), true);
  (void)silenced;
}

}  // namespace qor::fuzz
