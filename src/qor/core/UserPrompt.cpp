/*
 * Puts a message to the user and returns the chosen button's answer, through a prompt object held
 * per thread. ShowPrompt packs the request and passes it to CurrentPrompt, which picks a default
 * on a thread's first use unless SetPrompt has installed another. The terminal prompt falls back
 * to the non-interactive one when it can't open a terminal. Each implementation starts from the
 * conservative answer, so a result exists even when nobody replies.
 */
#include "qor/core/UserPrompt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace qor {

// The answer given when no choice can be had: No for a yes/no question, Abort for
// abort/retry/ignore, and OK otherwise.
int ConservativeAnswer(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::YesNo: return answer::kNo;
    case PromptButtons::AbortRetryIgnore: return answer::kAbort;
    case PromptButtons::Ok: break;
  }
  return answer::kOk;
}

namespace {

const char* IconWord(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::Error: return "Error";
    case PromptIcon::Warning: return "Advertencia";
    case PromptIcon::Information: return "Información";
    case PromptIcon::None: break;
  }
  return nullptr;
}

// Line breaks inside a message are CR LF or CR alone; a terminal wants LF.
std::string TerminalText(const Text& message) {
  Text t;
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] == u'\r') {
      t.push_back(u'\n');
      // Skips the LF of a CR LF pair, so "a\r\nb" and "a\rb" both become "a\nb"; an LF without a
      // CR passes through unchanged.
      if (i + 1 < message.size() && message[i + 1] == u'\n') ++i;
    } else {
      t.push_back(message[i]);
    }
  }
  return ToUtf8(t);
}

std::string Heading(const PromptRequest& r) {
  std::string h = r.title ? ToUtf8(*r.title) : std::string("qorbasic");
  if (const char* icon = IconWord(r.icon)) h += std::string(" [") + icon + "]";
  return h;
}

}  // namespace

int NonInteractivePrompt::Show(const PromptRequest& r) {
  int a = ConservativeAnswer(r.buttons);
  std::fprintf(stderr, "%s: %s\n", Heading(r).c_str(), TerminalText(r.message).c_str());
  return a;
}

int TerminalPrompt::Show(const PromptRequest& r) {
  // Opening the controlling terminal directly reaches the user even when the standard streams are
  // redirected.
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return NonInteractivePrompt().Show(r);
  std::string choices;
  switch (r.buttons) {
    case PromptButtons::Ok: choices = "[Aceptar: Intro] "; break;
    case PromptButtons::YesNo: choices = "[s]í / [n]o: "; break;
    case PromptButtons::AbortRetryIgnore: choices = "[a]nular / [r]eintentar / [o]mitir: "; break;
  }
  std::string text = "\n" + Heading(r) + "\n" + TerminalText(r.message) + "\n" + choices;
  // This answer stands if writing fails, reading fails or the input ends before a valid choice.
  int result = ConservativeAnswer(r.buttons);
  for (;;) {
    if (::write(fd, text.data(), text.size()) < 0) break;
    char buf[64];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    // Only the first byte counts, and setting bit 0x20 lowers an ASCII letter: 'S' (0x53) becomes
    // 's' (0x73), so "S", "s" and "sí" all mean yes.
    char c = static_cast<char>(buf[0] | 0x20);
    if (r.buttons == PromptButtons::Ok) { result = answer::kOk; break; }
    if (r.buttons == PromptButtons::YesNo) {
      if (c == 's' || c == 'y') { result = answer::kYes; break; }
      if (c == 'n') { result = answer::kNo; break; }
    } else {
      if (c == 'a') { result = answer::kAbort; break; }
      if (c == 'r') { result = answer::kRetry; break; }
      if (c == 'o' || c == 'i') { result = answer::kIgnore; break; }
    }
    // After an unrecognised reply only the choices are shown again, not the whole message.
    text = choices;
  }
  ::close(fd);
  return result;
}

int ScriptedPrompt::Show(const PromptRequest& r) {
  int a = ConservativeAnswer(r.buttons);
  if (!answers_.empty()) {
    // Answers are used up in order and returned without checking them against the buttons; once
    // they run out, the conservative answer applies.
    a = answers_.front();
    answers_.pop_front();
  }
  records_.push_back(Record{r, a});
  return a;
}

namespace {

std::shared_ptr<UserPrompt> DefaultPrompt() {
  // Both streams must be terminals; redirecting either one selects the non-interactive prompt.
  bool terminal = ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
  if (terminal) return std::make_shared<TerminalPrompt>();
  return std::make_shared<NonInteractivePrompt>();
}

thread_local std::shared_ptr<UserPrompt> t_prompt;

}  // namespace

UserPrompt& CurrentPrompt() {
  if (!t_prompt) t_prompt = DefaultPrompt();
  return *t_prompt;
}

std::shared_ptr<UserPrompt> SetPrompt(std::shared_ptr<UserPrompt> prompt) {
  // The result is null if this thread had no prompt yet. Installing null makes the next
  // CurrentPrompt call choose the default afresh.
  std::shared_ptr<UserPrompt> previous = std::move(t_prompt);
  t_prompt = std::move(prompt);
  return previous;
}

int ShowPrompt(Text message, PromptButtons buttons, PromptIcon icon, std::optional<Text> title) {
  return CurrentPrompt().Show(PromptRequest{std::move(message), buttons, icon, std::move(title)});
}

}  // namespace qor
