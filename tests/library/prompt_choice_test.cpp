// Which prompt a program gets: a child process with a pseudo-terminal as its terminal shows a
// Yes/No prompt. Unless the terminal prompt was chosen it must answer at once (No) without
// reading; with it chosen it waits for the person's key.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "TestUtil.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/library/Prompts.h"

namespace qor {
namespace {

struct Child {
  int answer = -1;  // -1: still waiting when the time ran out
  std::string terminal;
};

// Forks a child on a new pseudo-terminal with QOR_PROMPT = `env` (null: unset) that takes its
// choice as the library's start-up does (`fallback` when the variable names none) and asks.
// `keys` are typed on the terminal once the question shows; the child is given `wait` to end.
Child AskOnTerminal(const char* env, PromptChoice fallback, const std::string& keys,
                    std::chrono::milliseconds wait = std::chrono::seconds(10)) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    env ? ::setenv("QOR_PROMPT", env, 1) : ::unsetenv("QOR_PROMPT");
    ChoosePrompt(PromptChoiceFromEnvironment().value_or(fallback));
    SetPrompt(nullptr);  // the thread's default service, not the test's scripted one
    test::ExitChild(ShowPrompt(u"¿Reemplazar el archivo?", PromptButtons::YesNo, PromptIcon::Warning, u"Copiar"));
  }
  Child c;
  if (pid < 0) return c;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool typed = keys.empty();
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const bool ended = ::waitpid(pid, &status, WNOHANG) == pid;
    // What the child wrote is read to the end (the terminal keeps it after the child is gone).
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, ended ? 0 : 50) > 0) {
      char buf[256];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      c.terminal.append(buf, static_cast<size_t>(n));
      if (!ended) break;
    }
    if (ended) {
      c.answer = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      break;
    }
    if (!typed && c.terminal.find("[s]í / [n]o") != std::string::npos) {
      typed = ::write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }
  }
  if (c.answer == -1) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(master);
  return c;
}

TEST(PromptChoice, WithoutAChoiceATerminalIsNeverWaitedOn) {
  struct Case {
    const char* env;
    PromptChoice fallback;
  };
  // A program that chose nothing, one whose QOR_PROMPT says none (over the tool's terminal
  // choice), and a word the library does not know.
  for (const Case& k : {Case{nullptr, PromptChoice::None}, Case{"none", PromptChoice::Terminal},
                        Case{"NONE", PromptChoice::Terminal}, Case{"kiosk", PromptChoice::Terminal}}) {
    SCOPED_TRACE(k.env ? k.env : "(unset)");
    const Child c = AskOnTerminal(k.env, k.fallback, "");
    EXPECT_EQ(c.answer, answer::kNo) << c.terminal;
    EXPECT_NE(c.terminal.find("Copiar [Advertencia]: ¿Reemplazar el archivo?"), std::string::npos) << c.terminal;
  }
}

TEST(PromptChoice, TheTerminalPromptWaitsForTheKey) {
  for (const char* env : {static_cast<const char*>(nullptr), "terminal"}) {
    const Child c = AskOnTerminal(env, PromptChoice::Terminal, "s\r");
    EXPECT_EQ(c.answer, answer::kYes) << c.terminal;
  }
  const Child unanswered = AskOnTerminal("terminal", PromptChoice::None, "", std::chrono::milliseconds(700));
  EXPECT_EQ(unanswered.answer, -1) << "the terminal prompt did not wait: " << unanswered.terminal;
}

TEST(PromptChoice, WordsNameTheChoices) {
  EXPECT_EQ(PromptChoiceNamed("Desktop"), PromptChoice::Desktop);
  EXPECT_EQ(PromptChoiceNamed("terminal"), PromptChoice::Terminal);
  EXPECT_EQ(PromptChoiceNamed("none"), PromptChoice::None);
  EXPECT_EQ(PromptChoiceNamed("tty"), std::nullopt);
}

}  // namespace
}  // namespace qor
