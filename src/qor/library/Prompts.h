// Which prompt service a program's threads get by default.
#pragma once

#include <optional>
#include <string_view>

#include "qor/core/runtime/Export.h"

namespace qor {

/// The library's prompt services.
enum class PromptChoice {
  /// The message on stderr and the conservative answer (OK, No, Abort): never waits. The
  /// default of a program that chose nothing.
  None,
  /// Asks on the controlling terminal when standard input and standard error are terminals,
  /// else as None.
  Terminal,
  /// The desktop's message dialogs (through the plug-in qorbasic-gtk.so); as None, after a
  /// line saying why, when there is no display or no plug-in.
  Desktop,
};

/// Makes `choice` the default service of every thread that has not installed its own
/// (qor::SetPrompt), from its next prompt on.
QOR_API void ChoosePrompt(PromptChoice choice);

/// The choice a word names: "none", "terminal" or "desktop" (any letter case); none for
/// another word.
QOR_API std::optional<PromptChoice> PromptChoiceNamed(std::string_view word);

/// The choice the environment variable QOR_PROMPT names; none when it is unset or empty. A
/// word it does not know is reported on stderr once and read as "none".
QOR_API std::optional<PromptChoice> PromptChoiceFromEnvironment();

}  // namespace qor
