/*
 * Replaces the service that answers message prompts with a scripted one and checks what callers
 * get back and what was recorded. A ScopedPrompt installs a service for the current thread until
 * it goes out of scope; ShowPrompt then takes the next scripted answer, or a cautious one when
 * none is left. The last test covers the cleaning of text for a terminal.
 */
#include <gtest/gtest.h>

#include "qor/core/runtime/UserPrompt.h"

using namespace qor;

namespace {

TEST(UserPrompt, ScriptedAnswersThenTheConservativeOne) {
  // One answer serves four prompts. Once it is used up, YesNo gives No, AbortRetryIgnore gives
  // Abort and Ok gives Ok.
  auto scripted = std::make_shared<ScriptedPrompt>(std::vector<int>{answer::kYes});
  ScopedPrompt scope(scripted);
  EXPECT_EQ(ShowPrompt(u"¿Reemplazar?", PromptButtons::YesNo, PromptIcon::Warning, u"Copiar"), answer::kYes);
  EXPECT_EQ(ShowPrompt(u"¿Otra vez?", PromptButtons::YesNo, PromptIcon::Warning), answer::kNo);
  EXPECT_EQ(ShowPrompt(u"Fallo", PromptButtons::AbortRetryIgnore, PromptIcon::Error), answer::kAbort);
  EXPECT_EQ(ShowPrompt(u"Listo", PromptButtons::Ok, PromptIcon::Information), answer::kOk);
  // The lines below index the records, so a wrong count must end the test first.
  ASSERT_EQ(scripted->Records().size(), 4u);
  EXPECT_EQ(scripted->Records()[0].request.message, u"¿Reemplazar?");
  EXPECT_EQ(*scripted->Records()[0].request.title, u"Copiar");
  EXPECT_FALSE(scripted->Records()[1].request.title.has_value());
  EXPECT_EQ(scripted->Records()[2].request.icon, PromptIcon::Error);
}

TEST(UserPrompt, ServiceIsPerThreadAndRestoredAfterTheScope) {
  auto outer = std::make_shared<ScriptedPrompt>();
  ScopedPrompt a(outer);
  {
    auto inner = std::make_shared<ScriptedPrompt>(std::vector<int>{answer::kRetry});
    ScopedPrompt b(inner);
    EXPECT_EQ(ShowPrompt(u"x", PromptButtons::AbortRetryIgnore, PromptIcon::None), answer::kRetry);
  }
  ShowPrompt(u"y", PromptButtons::Ok, PromptIcon::None);
  // Only the prompt y counts: the prompt x went to the inner service, and the end of its scope
  // brought the outer one back.
  EXPECT_EQ(outer->Records().size(), 1u);
}

// What a text service shows: line breaks as LF; escape sequences and other control characters
// (which would command the terminal the message or the error stream goes to) as "?".
TEST(UserPrompt, TextForATerminalCarriesNoControlCharacters) {
  EXPECT_EQ(TerminalText(u"uno\r\ndos\rtres\ncuatro\tfin"), "uno\ndos\ntres\ncuatro\tfin");
  // Only the control character itself is replaced, so the [2J after the escape stays as harmless
  // text.
  EXPECT_EQ(TerminalText(u"a\x1b[2J\x07\x7f\u009b\u00e9"), "a?[2J???é");
  // In a heading even the line break of the title becomes a question mark, which keeps the heading
  // on one line.
  EXPECT_EQ(PromptHeading(PromptRequest{u"", PromptButtons::Ok, PromptIcon::Error, u"T\x1b]0;\n"}), "T?]0;? [Error]");
}

}  // namespace
