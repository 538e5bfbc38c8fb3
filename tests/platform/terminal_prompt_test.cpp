// The terminal prompt as a person meets it: a child process on a new pseudo-terminal asks, the
// test reads what the terminal shows and types the keys, and the child's exit code is the answer.
#include "qor/platform/prompt/TerminalPrompt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestUtil.h"

namespace qor::platform {
namespace {

struct Session {
  int answer = -1;    // -1: the child still waited when the time ran out
  std::string shown;  // what the terminal showed, carriage returns removed
  int asked = 0;      // how often the choices were shown
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Reads what the child wrote, for up to `ms` milliseconds when nothing comes.
void Drain(int master, std::string& shown, int ms) {
  pollfd p{master, POLLIN, 0};
  while (::poll(&p, 1, ms) > 0) {
    char buf[512];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return;
    shown.append(buf, static_cast<size_t>(n));
    ms = 0;
  }
}

// Runs `ask` in a child whose controlling terminal is a new pseudo-terminal. keys[i] is typed
// once the choices `cue` have shown i + 1 times; with `hangUp` the terminal is then closed, as
// when its window goes away, under a child that ignores the hang-up signal. The child is given
// ten seconds to end.
Session OnTerminal(const std::function<int()>& ask, const std::string& cue, const std::vector<std::string>& keys,
                   bool hangUp = false) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // A program that outlives its terminal (nohup): the prompt meets the closed terminal.
    if (hangUp) ::signal(SIGHUP, SIG_IGN);
    test::ExitChild(ask());
  }
  Session s;
  if (pid < 0) return s;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  size_t typed = 0;
  int status = 0;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (master < 0) {
      if (!ended) ::usleep(10'000);
      continue;
    }
    Drain(master, s.shown, ended ? 0 : 20);
    const size_t asked = Count(s.shown, cue);
    if (typed < keys.size() && asked > typed) {
      if (::write(master, keys[typed].data(), keys[typed].size()) < 0) break;
      ++typed;
    } else if (hangUp && typed == keys.size() && asked > typed) {
      ::close(master);
      master = -1;
    }
  }
  if (ended) {
    s.answer = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  } else {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  if (master >= 0) ::close(master);
  std::erase(s.shown, '\r');
  s.asked = static_cast<int>(Count(s.shown, cue));
  return s;
}

std::function<int()> Ask(PromptButtons buttons, PromptIcon icon = PromptIcon::Warning,
                         std::optional<Text> title = u"Copiar", Text message = u"¿Reemplazar el archivo?") {
  return [=] { return TerminalPrompt().Show(PromptRequest{message, buttons, icon, title}); };
}

const std::string kYesNo = "[s]í / [n]o: ";
const std::string kAbortRetryIgnore = "[a]nular / [r]eintentar / [o]mitir: ";
const std::string kOk = "[Aceptar: Intro] ";

TEST(TerminalPrompt, ShowsTitleIconMessageAndTheChoices) {
  struct Case {
    PromptButtons buttons;
    PromptIcon icon;
    std::optional<Text> title;
    std::string heading, cue, key;
  };
  for (const Case& k :
       {Case{PromptButtons::YesNo, PromptIcon::Warning, u"Copiar", "Copiar [Advertencia]", kYesNo, "n\n"},
        Case{PromptButtons::Ok, PromptIcon::Information, u"Listo", "Listo [Información]", kOk, "\n"},
        Case{PromptButtons::AbortRetryIgnore, PromptIcon::Error, std::nullopt, "qorbasic [Error]", kAbortRetryIgnore,
             "a\n"},
        Case{PromptButtons::Ok, PromptIcon::None, std::nullopt, "qorbasic", kOk, "\n"}}) {
    SCOPED_TRACE(k.heading);
    const Session s = OnTerminal(Ask(k.buttons, k.icon, k.title, u"Línea uno\r\nLínea dos\rfin"), k.cue, {k.key});
    // The heading, the message's three lines and the choices, each on a line of its own.
    EXPECT_NE(s.shown.find("\n" + k.heading + "\nLínea uno\nLínea dos\nfin\n" + k.cue), std::string::npos) << s.shown;
    EXPECT_EQ(s.asked, 1) << s.shown;
  }
}

TEST(TerminalPrompt, EachKeyGivesItsButton) {
  struct Case {
    PromptButtons buttons;
    std::string cue, key;
    int answer;
  };
  for (const Case& k :
       {Case{PromptButtons::Ok, kOk, "\n", answer::kOk},
        Case{PromptButtons::Ok, kOk, "x\n", answer::kOk},  // any key is OK
        Case{PromptButtons::YesNo, kYesNo, "s\n", answer::kYes},
        Case{PromptButtons::YesNo, kYesNo, "Sí\n", answer::kYes},
        Case{PromptButtons::YesNo, kYesNo, "y\n", answer::kYes}, Case{PromptButtons::YesNo, kYesNo, "n\n", answer::kNo},
        Case{PromptButtons::YesNo, kYesNo, "N\n", answer::kNo},
        Case{PromptButtons::AbortRetryIgnore, kAbortRetryIgnore, "a\n", answer::kAbort},
        Case{PromptButtons::AbortRetryIgnore, kAbortRetryIgnore, "R\n", answer::kRetry},
        Case{PromptButtons::AbortRetryIgnore, kAbortRetryIgnore, "o\n", answer::kIgnore},
        Case{PromptButtons::AbortRetryIgnore, kAbortRetryIgnore, "i\n", answer::kIgnore}}) {
    SCOPED_TRACE(k.cue + k.key);
    const Session s = OnTerminal(Ask(k.buttons), k.cue, {k.key});
    EXPECT_EQ(s.answer, k.answer) << s.shown;
    EXPECT_EQ(s.asked, 1) << s.shown;
  }
}

TEST(TerminalPrompt, AKeyOfNoButtonAsksAgain) {
  const Session yes = OnTerminal(Ask(PromptButtons::YesNo), kYesNo, {"x\n", "\n", "s\n"});
  EXPECT_EQ(yes.answer, answer::kYes) << yes.shown;
  EXPECT_EQ(yes.asked, 3) << yes.shown;
  // The heading and the message are shown once; only the choices are repeated.
  EXPECT_EQ(Count(yes.shown, "¿Reemplazar el archivo?"), 1u) << yes.shown;

  const Session retry = OnTerminal(Ask(PromptButtons::AbortRetryIgnore), kAbortRetryIgnore, {"s\n", "r\n"});
  EXPECT_EQ(retry.answer, answer::kRetry) << retry.shown;
  EXPECT_EQ(retry.asked, 2) << retry.shown;

  // A line longer than one read that starts with no button is one wrong answer: its tail ("s")
  // is not taken for the answer to the question asked again.
  const Session longLine = OnTerminal(Ask(PromptButtons::YesNo), kYesNo, {std::string(64, 'x') + "s\n", "n\n"});
  EXPECT_EQ(longLine.answer, answer::kNo) << longLine.shown;
  EXPECT_EQ(longLine.asked, 2) << longLine.shown;
}

TEST(TerminalPrompt, EndOfInputGivesTheConservativeAnswer) {
  struct Case {
    PromptButtons buttons;
    std::string cue;
    std::vector<std::string> keys;
    bool hangUp;
    int answer;
  };
  // End of input typed (Ctrl-D at the start of a line), after a wrong key too, and the
  // terminal closed while the question waits.
  for (const Case& k : {Case{PromptButtons::YesNo, kYesNo, {"\x04"}, false, answer::kNo},
                        Case{PromptButtons::YesNo, kYesNo, {"x\n", "\x04"}, false, answer::kNo},
                        Case{PromptButtons::AbortRetryIgnore, kAbortRetryIgnore, {"\x04"}, false, answer::kAbort},
                        Case{PromptButtons::Ok, kOk, {"\x04"}, false, answer::kOk},
                        Case{PromptButtons::YesNo, kYesNo, {}, true, answer::kNo},
                        Case{PromptButtons::AbortRetryIgnore, kAbortRetryIgnore, {}, true, answer::kAbort}}) {
    SCOPED_TRACE(k.cue + std::to_string(k.keys.size()) + (k.hangUp ? " hang-up" : ""));
    const Session s = OnTerminal(Ask(k.buttons), k.cue, k.keys, k.hangUp);
    EXPECT_EQ(s.answer, k.answer) << s.shown;
  }
}

TEST(TerminalPrompt, ControlCharactersInTheTextDoNotReachTheTerminal) {
  // A file name in a message may carry escape sequences: clearing the screen, retitling the
  // window, a CSI in its one-character (C1) form. Each shows as "?", the question stays.
  const Session s = OnTerminal(Ask(PromptButtons::YesNo, PromptIcon::Warning, u"Copiar\x1b[31m\n",
                                   u"¿Reemplazar a\x1b[2J\x1b]0;x\x07\u009b1A.txt?"),
                               kYesNo, {"n\n"});
  EXPECT_EQ(s.answer, answer::kNo) << s.shown;
  EXPECT_EQ(s.shown.find_first_of("\x1b\x07"), std::string::npos) << s.shown;
  EXPECT_EQ(s.shown.find("\u009b"), std::string::npos) << s.shown;
  EXPECT_NE(s.shown.find("\nCopiar?[31m? [Advertencia]\n¿Reemplazar a?[2J?]0;x??1A.txt?\n"), std::string::npos)
      << s.shown;
}

// Runs `fn` in a child with no controlling terminal and standard input and error on pipes
// (input never written to); gives its exit code, or -1 when it did not end within ten seconds.
int Detached(const std::function<int()>& fn, std::string* err) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return -3;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    test::ExitChild(fn());
  }
  ::close(in[0]);
  ::close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0, code = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      break;
    }
    ::usleep(10'000);
  }
  if (code == -1) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  Drain(out[0], *err, 0);
  ::close(in[1]);
  ::close(out[0]);
  return code;
}

TEST(TerminalPrompt, WithoutATerminalNothingIsWaitedOn) {
  // The terminal prompt itself, in a process without a terminal: the message goes to standard
  // error and the conservative answer comes at once.
  std::string err;
  EXPECT_EQ(Detached(Ask(PromptButtons::YesNo), &err), answer::kNo);
  EXPECT_EQ(err, "Copiar [Advertencia]: ¿Reemplazar el archivo?\n");
  err.clear();
  EXPECT_EQ(Detached(Ask(PromptButtons::AbortRetryIgnore), &err), answer::kAbort);

  // The choice of a program that wants the terminal: the terminal prompt on a terminal, the
  // non-interactive one when standard input or error is not a terminal.
  const auto kind = [] {
    auto prompt = MakeTerminalPromptIfAttached();
    return dynamic_cast<TerminalPrompt*>(prompt.get()) ? 1 : dynamic_cast<NonInteractivePrompt*>(prompt.get()) ? 2 : 3;
  };
  EXPECT_EQ(OnTerminal(kind, kYesNo, {}).answer, 1);
  EXPECT_EQ(Detached(kind, &err), 2);
  EXPECT_EQ(OnTerminal(
                [&] {
                  const int null = ::open("/dev/null", O_RDONLY);
                  ::dup2(null, STDIN_FILENO);
                  return kind();
                },
                kYesNo, {})
                .answer,
            2);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tool, run by a person at a terminal, asks there before it overwrites a file: "s" replaces
// it, "n" and the end of input keep it.
TEST(TerminalPrompt, TheToolAsksOnItsTerminalBeforeReplacingAFile) {
  struct Case {
    std::vector<std::string> keys;
    bool replaced;
  };
  for (const Case& k : {Case{{"s\n"}, true}, Case{{"n\n"}, false}, Case{{"x\n", "\x04"}, false}}) {
    SCOPED_TRACE(k.keys[0]);
    test::TempDir dir;
    std::ofstream(dir.File("origen.txt")) << "nuevo";
    std::ofstream(dir.File("destino.txt")) << "viejo";
    const std::string tool = std::string(QOR_BINARY_DIR) + "/qorbasic";
    const std::string source = dir.File("origen.txt"), destination = dir.File("destino.txt");
    const Session s = OnTerminal(
        [&] {
          ::unsetenv("QOR_PROMPT");
          ::execl(tool.c_str(), tool.c_str(), "call", "QorSistemaArchivos", "CopiarArchivo", source.c_str(),
                  destination.c_str(), "0", static_cast<char*>(nullptr));
          return 127;
        },
        kYesNo, k.keys);
    EXPECT_EQ(s.answer, 0) << s.shown;
    EXPECT_NE(s.shown.find("¿Reemplazar archivo existente?\nEl archivo " + destination +
                           " ya existe\n¿Desea sobreescribirlo?\n" + kYesNo),
              std::string::npos)
        << s.shown;
    EXPECT_EQ(FileText(destination), k.replaced ? "nuevo" : "viejo");
  }
}

}  // namespace
}  // namespace qor::platform
