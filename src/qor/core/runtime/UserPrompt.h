// UserPrompt: the one service through which the library speaks to the user.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/core/runtime/Export.h"
#include "qor/core/value/Text.h"

namespace qor {

/// The buttons a prompt offers.
enum class PromptButtons { Ok, YesNo, AbortRetryIgnore };
/// The icon a prompt shows beside its message.
enum class PromptIcon { None, Error, Warning, Information };

/// Answer codes of the buttons.
namespace answer {
inline constexpr int kOk = 1;      ///< OK
inline constexpr int kAbort = 3;   ///< Abort
inline constexpr int kRetry = 4;   ///< Retry
inline constexpr int kIgnore = 5;  ///< Ignore
inline constexpr int kYes = 6;     ///< Yes
inline constexpr int kNo = 7;      ///< No
}  // namespace answer

/// One prompt: what a service shows.
struct PromptRequest {
  Text message;                               ///< the text; CR LF or CR alone break lines
  PromptButtons buttons = PromptButtons::Ok;  ///< the buttons offered
  PromptIcon icon = PromptIcon::None;         ///< the icon shown
  std::optional<Text> title;                  ///< none: the service shows its default title
};

/// A prompt service: shows a modal message and answers with the button chosen. One service
/// serves each thread (CurrentPrompt); a program may install its own (SetPrompt, ScopedPrompt).
class QOR_API UserPrompt {
 public:
  virtual ~UserPrompt() = default;
  /// Shows the modal message and returns the code of the button chosen.
  virtual int Show(const PromptRequest& request) = 0;
};

/// The words scripts see: "ok", "yesno", "abortretryignore"; "none", "error", "warning", "information".
const char* ButtonsName(PromptButtons buttons);
/// The word of an icon, as ButtonsName gives those of the buttons.
const char* IconName(PromptIcon icon);

/// The most conservative answer of a button set: OK, No, Abort.
QOR_API int ConservativeAnswer(PromptButtons buttons);

/// Writes the message to stderr and gives the conservative answer, so nothing is overwritten unasked.
class QOR_API NonInteractivePrompt : public UserPrompt {
 public:
  int Show(const PromptRequest& request) override;
};

/// For tests and the automation host: answers from a queue and records every prompt.
class QOR_API ScriptedPrompt : public UserPrompt {
 public:
  /// A prompt shown and the answer given.
  struct Record {
    PromptRequest request;  ///< what was shown
    int answer;             ///< what was answered
  };
  /// Answers with `answers` in order, then with the conservative answer.
  explicit ScriptedPrompt(std::vector<int> answers = {}) : answers_(answers.begin(), answers.end()) {}
  int Show(const PromptRequest& request) override;
  /// Queues one more answer.
  void Push(int answer) { answers_.push_back(answer); }
  /// Every prompt shown so far, in order.
  const std::vector<Record>& Records() const { return records_; }
  /// Forgets the prompts recorded (the queued answers stay).
  void Clear() { records_.clear(); }

 private:
  std::deque<int> answers_;  // when they run out: the conservative answer
  std::vector<Record> records_;
};

/// The first line a text service shows: the title (or "qorbasic") and the icon's word; a control
/// character of the title (a line break too) shows as "?".
QOR_API std::string PromptHeading(const PromptRequest& request);
/// The message with its line breaks (CR LF or CR alone) as a terminal wants them (LF); any other
/// control character but tab shows as "?", so the text cannot command the terminal.
QOR_API std::string TerminalText(const Text& message);

/// Makes a thread's service the first time the thread needs one.
using PromptFactory = std::shared_ptr<UserPrompt> (*)();
/// Replaces the maker of default services; null goes back to the non-interactive one. Threads
/// using a default service get one from the new maker at their next prompt; a service a
/// thread installed itself (SetPrompt) stays. qor::ChoosePrompt (library/Prompts.h) installs
/// the library's own services here.
QOR_API void SetDefaultPromptFactory(PromptFactory factory);

/// The calling thread's prompt service (made by the default factory at first use).
QOR_API UserPrompt& CurrentPrompt();
/// Replaces the thread's service; returns the previous one. Null restores the default.
QOR_API std::shared_ptr<UserPrompt> SetPrompt(std::shared_ptr<UserPrompt> prompt);

/// Shows a prompt through the thread's service.
QOR_API int ShowPrompt(Text message, PromptButtons buttons, PromptIcon icon, std::optional<Text> title = std::nullopt);

/// Installs a service for the lifetime of a scope.
class ScopedPrompt {
 public:
  /// Makes `prompt` the thread's service (null: the default one) until the scope ends.
  explicit ScopedPrompt(std::shared_ptr<UserPrompt> prompt) : previous_(SetPrompt(std::move(prompt))) {}
  ~ScopedPrompt() { SetPrompt(previous_); }
  ScopedPrompt(const ScopedPrompt&) = delete;
  ScopedPrompt& operator=(const ScopedPrompt&) = delete;

 private:
  std::shared_ptr<UserPrompt> previous_;
};

}  // namespace qor
