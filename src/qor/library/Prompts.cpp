/*
 * Selects the factory that supplies the default user prompt, and reads that choice from a word or
 * from the QOR_PROMPT environment variable. Reading a choice does not apply it; the caller passes
 * the result to `ChoosePrompt`.
 */
#include "qor/library/Prompts.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "qor/core/runtime/UserPrompt.h"
#include "qor/platform/dialog/DesktopPrompt.h"
#include "qor/platform/prompt/TerminalPrompt.h"

namespace qor {
namespace {

std::shared_ptr<UserPrompt> MakeDesktopPrompt() { return std::make_shared<platform::DesktopPrompt>(); }

// Folds ASCII capitals in `a` only, so `b` must be given in lower case: "NONE" matches "none", but
// not the other way round.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

void ChoosePrompt(PromptChoice choice) {
  switch (choice) {
    case PromptChoice::Terminal:
      SetDefaultPromptFactory(&platform::MakeTerminalPromptIfAttached);
      return;
    case PromptChoice::Desktop:
      SetDefaultPromptFactory(&MakeDesktopPrompt);
      return;
    case PromptChoice::None:
      break;
  }
  // `None` clears any factory set by an earlier call.
  SetDefaultPromptFactory(nullptr);
}

std::optional<PromptChoice> PromptChoiceNamed(std::string_view word) {
  if (SameWord(word, "none")) return PromptChoice::None;
  if (SameWord(word, "terminal")) return PromptChoice::Terminal;
  if (SameWord(word, "desktop")) return PromptChoice::Desktop;
  return std::nullopt;
}

// An unset or empty variable gives no value, so the caller can apply its own default; an
// unrecognised word gives `None`.
std::optional<PromptChoice> PromptChoiceFromEnvironment() {
  const char* value = std::getenv("QOR_PROMPT");
  if (!value || !*value) return std::nullopt;
  if (std::optional<PromptChoice> choice = PromptChoiceNamed(value)) return choice;
  // The initialiser of a local static runs once per process, so repeated calls print the message a
  // single time.
  static const bool reported = [value] {
    std::fprintf(stderr, "qorbasic: QOR_PROMPT=%s no es none, terminal ni desktop: se usa none\n", value);
    return true;
  }();
  (void)reported;
  return PromptChoice::None;
}

}  // namespace qor
