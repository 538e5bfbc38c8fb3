#include "qor/platform/prompt/TerminalPrompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace qor::platform {
namespace {

// The key that answers: the first byte typed; -1 at the end of input. A terminal in line mode
// hands over one line per read, cut at the buffer's size: the rest of a long line is read and
// dropped, so its tail is not taken for the answer to the question asked again.
int ReadKey(int fd) {
  char buf[64];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return -1;
  const int key = static_cast<unsigned char>(buf[0]);
  termios mode{};
  const bool lineMode = ::tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ICANON) != 0;
  while (lineMode && n == static_cast<ssize_t>(sizeof buf) && std::memchr(buf, '\n', sizeof buf) == nullptr) {
    n = ::read(fd, buf, sizeof buf);
  }
  return key;
}

}  // namespace

int TerminalPrompt::Show(const PromptRequest& r) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return NonInteractivePrompt().Show(r);
  std::string choices;
  switch (r.buttons) {
    case PromptButtons::Ok:
      choices = "[Aceptar: Intro] ";
      break;
    case PromptButtons::YesNo:
      choices = "[s]í / [n]o: ";
      break;
    case PromptButtons::AbortRetryIgnore:
      choices = "[a]nular / [r]eintentar / [o]mitir: ";
      break;
  }
  std::string text = "\n" + PromptHeading(r) + "\n" + TerminalText(r.message) + "\n" + choices;
  int result = ConservativeAnswer(r.buttons);
  for (;;) {
    if (::write(fd, text.data(), text.size()) < 0) break;
    const int key = ReadKey(fd);
    if (key < 0) break;
    const char c = static_cast<char>(key | 0x20);
    if (r.buttons == PromptButtons::Ok) {
      result = answer::kOk;
      break;
    }
    if (r.buttons == PromptButtons::YesNo) {
      if (c == 's' || c == 'y') {
        result = answer::kYes;
        break;
      }
      if (c == 'n') {
        result = answer::kNo;
        break;
      }
    } else {
      if (c == 'a') {
        result = answer::kAbort;
        break;
      }
      if (c == 'r') {
        result = answer::kRetry;
        break;
      }
      if (c == 'o' || c == 'i') {
        result = answer::kIgnore;
        break;
      }
    }
    text = choices;
  }
  ::close(fd);
  return result;
}

std::shared_ptr<UserPrompt> MakeTerminalPromptIfAttached() {
  if (::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO)) return std::make_shared<TerminalPrompt>();
  return std::make_shared<NonInteractivePrompt>();
}

}  // namespace qor::platform
