/*
 * Puts messages to the user through a service held per thread and returns the code of the button
 * chosen. ShowPrompt packs its arguments into a request for CurrentPrompt, which makes the
 * thread's service from the process-wide factory when there is none, or when a default one
 * predates the latest factory. Both services here fall back on ConservativeAnswer; the
 * non-interactive one also writes heading and message to stderr, with control characters masked.
 */
#include "qor/core/runtime/UserPrompt.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace qor {

int ConservativeAnswer(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::YesNo:
      return answer::kNo;
    case PromptButtons::AbortRetryIgnore:
      return answer::kAbort;
    case PromptButtons::Ok:
      break;
  }
  return answer::kOk;
}

namespace {

const char* IconWord(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::Error:
      return "Error";
    case PromptIcon::Warning:
      return "Advertencia";
    case PromptIcon::Information:
      return "Información";
    case PromptIcon::None:
      break;
  }
  return nullptr;
}

}  // namespace

namespace {

// A control character (C0 but line feed and tab, DEL, C1) written to a terminal would be read
// as a command by it: a name in a message could move the cursor, retitle the window or hide the
// question. Each one shows as "?", as a listing of names shows them.
bool IsTerminalControl(char16_t c) { return (c < 0x20 && c != u'\n' && c != u'\t') || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string TerminalText(const Text& message) {
  Text t;
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] == u'\r') {
      t.push_back(u'\n');
      // CR LF counts as one break, so its LF is skipped: "a\r\nb" and "a\rb" both become "a\nb".
      if (i + 1 < message.size() && message[i + 1] == u'\n') ++i;
    } else {
      t.push_back(IsTerminalControl(message[i]) ? u'?' : message[i]);
    }
  }
  return ToUtf8(t);
}

std::string PromptHeading(const PromptRequest& r) {
  Text title = r.title ? *r.title : Text(u"qorbasic");
  for (char16_t& c : title) {
    if (IsTerminalControl(c) || c == u'\n' || c == u'\t') c = u'?';  // the heading is one line
  }
  std::string h = ToUtf8(title);
  // A warning without a title gives "qorbasic [Advertencia]"; PromptIcon::None has a null word and
  // adds nothing.
  if (const char* icon = IconWord(r.icon)) h += std::string(" [") + icon + "]";
  return h;
}

int NonInteractivePrompt::Show(const PromptRequest& r) {
  int a = ConservativeAnswer(r.buttons);
  std::fprintf(stderr, "%s: %s\n", PromptHeading(r).c_str(), TerminalText(r.message).c_str());
  return a;
}

int ScriptedPrompt::Show(const PromptRequest& r) {
  int a = ConservativeAnswer(r.buttons);
  // A queued answer is given as it stands, without a check that the request offers that button.
  if (!answers_.empty()) {
    a = answers_.front();
    answers_.pop_front();
  }
  records_.push_back(Record{r, a});
  return a;
}

namespace {

std::shared_ptr<UserPrompt> MakeNonInteractive() { return std::make_shared<NonInteractivePrompt>(); }

std::atomic<PromptFactory> g_default_factory{&MakeNonInteractive};
// Counts the factory's replacements, so a thread's default service follows a new choice.
std::atomic<unsigned> g_factory_generation{0};

thread_local std::shared_ptr<UserPrompt> t_prompt;
thread_local bool t_prompt_is_default = false;
thread_local unsigned t_prompt_generation = 0;

}  // namespace

UserPrompt& CurrentPrompt() {
  // Read before the factory: if a replacement lands in between, the new service carries the older
  // number and is merely made again at the next prompt.
  const unsigned generation = g_factory_generation.load();
  if (!t_prompt || (t_prompt_is_default && t_prompt_generation != generation)) {
    t_prompt = g_default_factory.load()();
    t_prompt_is_default = true;
    t_prompt_generation = generation;
  }
  return *t_prompt;
}

void SetDefaultPromptFactory(PromptFactory factory) {
  g_default_factory.store(factory ? factory : &MakeNonInteractive);
  // Raised after the store, so a thread that sees the new number also loads the new factory.
  g_factory_generation.fetch_add(1);
}

std::shared_ptr<UserPrompt> SetPrompt(std::shared_ptr<UserPrompt> prompt) {
  std::shared_ptr<UserPrompt> previous = std::move(t_prompt);
  t_prompt = std::move(prompt);
  // After a null prompt the pointer is empty, and CurrentPrompt makes a default service when one
  // is next needed.
  t_prompt_is_default = false;
  return previous;
}

int ShowPrompt(Text message, PromptButtons buttons, PromptIcon icon, std::optional<Text> title) {
  return CurrentPrompt().Show(PromptRequest{std::move(message), buttons, icon, std::move(title)});
}

const char* ButtonsName(PromptButtons b) {
  switch (b) {
    case PromptButtons::Ok:
      return "ok";
    case PromptButtons::YesNo:
      return "yesno";
    case PromptButtons::AbortRetryIgnore:
      return "abortretryignore";
  }
  return "ok";
}

const char* IconName(PromptIcon i) {
  switch (i) {
    case PromptIcon::None:
      return "none";
    case PromptIcon::Error:
      return "error";
    case PromptIcon::Warning:
      return "warning";
    case PromptIcon::Information:
      return "information";
  }
  return "none";
}

}  // namespace qor
