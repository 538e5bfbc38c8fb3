// Syllables of Spanish words, the letter classifications and the overflow prompt.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/text/QorCadenas.h"

using namespace qor;

namespace {

// An aborted split returns a null collection, which becomes an empty vector here. That differs
// from splitting an empty word, which gives one empty text.
std::vector<Text> Syllables(TextView word) {
  std::shared_ptr<Collection> c = QorCadenas::SepararEnSilabas(word);
  std::vector<Text> out;
  if (!c) return out;
  for (const Variant& v : *c) out.push_back(v.TextRef());
  return out;
}

// The dash is left out while `joined` is empty, so an aborted split and an empty word both give
// "".
std::string Joined(TextView word) {
  std::string joined;
  for (const Text& s : Syllables(word)) joined += (joined.empty() ? "" : "-") + ToUtf8(s);
  return joined;
}

// The expected values follow the splitter's letter rules, not a dictionary. In "pingüino" the "ü"
// counts as neither vowel nor consonant, so it closes its syllable at once: pin-gü-i-no.
TEST(SepararEnSilabas, SplitsWordsByTheLetterRules) {
  struct Case {
    const char* word;
    const char* syllables;
  };
  const Case cases[] = {
      // consonants between vowels, double r and double l
      {"casa", "ca-sa"},
      {"perro", "per-ro"},
      {"calle", "ca-lle"},
      {"coche", "co-che"},
      {"CALLE", "CA-LLE"},
      {"PERRO", "PER-RO"},
      // consonant clusters
      {"hombre", "hom-bre"},
      {"instante", "ins-tan-te"},
      {"cabra", "ca-bra"},
      {"hablar", "ha-blar"},
      {"atlas", "a-tlas"},
      {"obstruir", "o-bs-truir"},
      {"ñandú", "ñan-dú"},
      // hiatus and diphthongs
      {"poeta", "po-e-ta"},
      {"teatro", "te-a-tro"},
      {"león", "le-ón"},
      {"maíz", "ma-íz"},
      {"oído", "o-í-do"},
      {"aéreo", "a-é-reo"},
      {"creer", "cre-er"},
      {"aire", "ai-re"},
      {"ciudad", "ciu-dad"},
      {"huevo", "hue-vo"},
      {"país", "pa-ís"},
      // the final vowel: joined, unless accented after a non-consonant
      {"tío", "tío"},
      {"día", "día"},
      {"leí", "le-í"},
      // letter case, 'y', 'ü'
      {"Árbol", "Ár-bol"},
      {"rey", "rey"},
      {"pingüino", "pin-gü-i-no"},
      // two characters or fewer stay as they are
      {"el", "el"},
      {"a", "a"},
      {"", ""},
      {"1.", "1."},
      // digits and punctuation stay attached where the rules put them
      {"abc123", "a-bc1-23"},
      {"casa,", "ca-sa,"},
      {"¿qué?", "¿-qué?"},
      {" ala", "a-la"},
      // a space after a closed syllable is left over at the end as it stands
      {"casa, ", "ca-sa,- "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Joined(FromUtf8(c.word)), c.syllables);
  }
}

TEST(SepararEnSilabas, ReturnsACollectionOfTextsWithoutKeys) {
  std::shared_ptr<Collection> c = QorCadenas::SepararEnSilabas(u"instante");
  ASSERT_TRUE(c);
  ASSERT_EQ(c->Count(), 3);
  // Positions in the collection start at 1, so the loop includes Count itself.
  for (long i = 1; i <= c->Count(); ++i) {
    EXPECT_TRUE(c->Item(Variant(int32_t(i))).IsText());
    EXPECT_FALSE(c->KeyAt(i).has_value());
  }
}

// A plain transcription of the rules, one character at a time on texts, built from the
// public classifications: the splitter must agree with it on any input.
std::vector<Text> ReferenceSyllables(TextView palabra) {
  // Short words skip the rules and come back as one entry, even when empty.
  if (palabra.size() <= 2) return {Text(palabra)};
  std::vector<Text> out;
  // `ws` is the syllable being built, `prev` the last character put into it and `prev_class` that
  // character's class. Both must be empty whenever `ws` is.
  Text ws, prev, prev_class;
  const auto in = [](TextView set, TextView t) { return set.find(t) != TextView::npos; };
  for (size_t i = 0; i < palabra.size(); ++i) {
    if (ws.empty()) {
      prev.clear();
      prev_class.clear();
    } else {
      prev_class = QorCadenas::TipoCaracter(prev);
    }
    const Text cur(1, palabra[i]);
    const Text cur_class = QorCadenas::TipoCaracter(cur);
    // SilabaTipos also trims `ws` in place, so this call has to come before the branches below. In
    // " ala" it removes the leading space, `ws` becomes empty and "a" starts a new syllable,
    // giving a-la.
    const Text pattern = QorCadenas::SilabaTipos(ws);
    const bool last = i + 1 == palabra.size();
    const Text next = last ? Text() : Text(1, palabra[i + 1]);
    const Text next_class = last ? Text() : QorCadenas::TipoCaracter(next);
    const auto split = [&] {
      out.push_back(ws);
      ws = cur;
    };
    // Digits, spaces, punctuation and "ü" close the syllable they follow, but start one when `ws`
    // is blank. In "abc123" the "1" closes "bc1", the "2" starts anew and the "3" closes "23".
    if (cur_class != u"v" && cur_class != u"c") {
      const bool blank = Trim(ws).empty();
      ws += cur;
      if (blank) {
        prev = cur;
      } else {
        out.push_back(ws);
        ws.clear();
        prev.clear();
        prev_class.clear();
      }
      continue;
    }
    if (ws.empty()) {
      ws = cur;
      if (last) {
        out.push_back(ws);
        ws.clear();
      }
    } else if (!last && cur_class == u"v") {
      // Two vowels part when both are of the "f" kind, accented or not, or when an unaccented "f"
      // meets an accented "D". "poeta" parts at o-e (ff) and "maíz" at a-í (fD), while "aire" (fd)
      // keeps its pair.
      const Text pair = QorCadenas::TipoVocal(prev) + QorCadenas::TipoVocal(cur);
      if (prev_class == u"v" && (LowerCase(pair) == u"ff" || pair == u"fD" || pair == u"Df")) {
        split();
      } else {
        ws += cur;
      }
    } else if (!last) {
      // The classes on both sides of a consonant decide. A lone starting consonant takes the next
      // one, as in "bra". Between vowel and consonant only the listed letters close the syllable,
      // and never the first "l" of "ll": per-ro but ca-lle. Between two consonants it stays unless
      // "r" or "l" follows: ins-tan-te but hom-bre.
      const Text around = prev_class + next_class;
      if (pattern == u"c") {
        ws += cur;
      } else if (around == u"vc") {
        if (LowerCase(cur + next) == u"ll" || !in(u"rlnmszgkx", LowerCase(cur))) {
          split();
        } else {
          ws += cur;
        }
      } else if (around == u"cc" && !in(u"rl", LowerCase(next))) {
        ws += cur;
      } else {
        split();
      }
    } else if (prev_class != u"c" && in(u"áéíóú", LowerCase(cur))) {
      // A final accented vowel stands alone after anything but a consonant, as in le-í. Any other
      // last letter joins its syllable, as in "tío".
      out.push_back(ws);
      out.push_back(cur);
      ws.clear();
    } else {
      ws += cur;
      out.push_back(ws);
      ws.clear();
    }
    prev = ws.empty() ? Text() : cur;
  }
  // A last letter has already been pushed above, so what remains here ends in a non-letter that
  // found `ws` blank, such as the final space of "casa, ".
  if (!ws.empty()) out.push_back(ws);
  return out;
}

TEST(SepararEnSilabas, AgreesWithTheRulesOnRandomText) {
  // Mixes vowels with and without accents, both cases, digits, blanks and punctuation. The Kelvin
  // sign is added because it lower-cases to "k", one of the letters that can close a syllable.
  const Text alphabet = FromUtf8("aeiouáéíóúAEIÁÍÜbcdlrnsgqtyüñÑLR 07,.¿?-\t") + Text(1, u'\u212A');
  // The fixed seed repeats the same words on every run, so a failure can be reproduced.
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<size_t> letter(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 14);
  for (int n = 0; n < 30000; ++n) {
    Text word(static_cast<size_t>(length(rng)), u' ');
    for (char16_t& c : word) c = alphabet[letter(rng)];
    ASSERT_EQ(Syllables(word), ReferenceSyllables(word)) << ToUtf8(word);
  }
}

TEST(SepararEnSilabas, AgreesWithTheRulesOnTheSpanishWordList) {
  // Words chosen for their clusters, diphthongs, hiatus, prefixes and accents.
  std::ifstream list(QOR_SOURCE_DIR "/tests/data/text/palabras.txt");
  ASSERT_TRUE(list) << "tests/data/text/palabras.txt";
  std::string line;
  size_t words = 0;
  while (std::getline(list, line)) {
    const Text word = FromUtf8(line);
    ASSERT_EQ(Syllables(word), ReferenceSyllables(word)) << line;
    ++words;
  }
  // Without this an empty or shortened list would pass, having compared little or nothing.
  EXPECT_GT(words, 150u);
}

// Answers installs a prompt with scripted replies and returns it, so a test can count and inspect
// what was asked. `scope_` keeps the prompt installed until the next Answers call or the end of
// the test.
class SyllableOverflow : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedPrompt> Answers(std::vector<int> answers) {
    auto prompt = std::make_shared<ScriptedPrompt>(std::move(answers));
    scope_.reset();  // the previous scope restores the default before the next one installs
    scope_ = std::make_unique<ScopedPrompt>(prompt);
    return prompt;
  }
  static void ExpectOverflowPrompt(const ScriptedPrompt::Record& r) {
    EXPECT_EQ(r.request.message, u"Ocueerio el error 6: " + StandardDescription(err::kOverflow));
    EXPECT_EQ(r.request.title, Text(u"Error inesperado"));
    EXPECT_EQ(r.request.buttons, PromptButtons::AbortRetryIgnore);
    EXPECT_EQ(r.request.icon, PromptIcon::None);
  }
  std::unique_ptr<ScopedPrompt> scope_;
};

// The word is one letter over 32767. Retry runs into the same overflow and uses up one more
// answer, so two retries and an abort leave three records.
TEST_F(SyllableOverflow, LongerWordAbortRetryAndIgnore) {
  const Text word(32768, u'a');
  {
    auto prompt = Answers({answer::kAbort});
    EXPECT_EQ(QorCadenas::SepararEnSilabas(word), nullptr);
    ASSERT_EQ(prompt->Records().size(), 1u);
    ExpectOverflowPrompt(prompt->Records()[0]);
  }
  {
    auto prompt = Answers({answer::kRetry, answer::kRetry, answer::kAbort});
    EXPECT_EQ(QorCadenas::SepararEnSilabas(word), nullptr);
    EXPECT_EQ(prompt->Records().size(), 3u);  // the failure repeats on every retry
  }
  {
    // Ignored, the loop has no bounds: the word comes back whole.
    auto prompt = Answers({answer::kRetry, answer::kIgnore});
    // Split by the rules, every "a" would be a syllable of its own, so a single whole entry shows
    // that the loop did not run.
    EXPECT_TRUE(Syllables(word) == std::vector<Text>{word});
    EXPECT_EQ(prompt->Records().size(), 2u);
  }
}

// 16383 times "ca" plus a final "c" makes 32767 characters. The last "c" joins the syllable before
// it, so there are still 16383 syllables and the last is "cac". Aborting discards them all,
// ignoring keeps them, and with one character fewer the prompt is not reached.
TEST_F(SyllableOverflow, WordOfExactlyTheLimitOverflowsAfterTheLastPosition) {
  Text word;
  for (int i = 0; i < 16383; ++i) word += u"ca";
  word += u"c";
  ASSERT_EQ(word.size(), 32767u);
  {
    auto prompt = Answers({answer::kAbort});
    EXPECT_EQ(QorCadenas::SepararEnSilabas(word), nullptr);  // even with syllables found
    ASSERT_EQ(prompt->Records().size(), 1u);
    ExpectOverflowPrompt(prompt->Records()[0]);
  }
  {
    // Ignored, the splitting goes on to its end: the whole word is split.
    auto prompt = Answers({answer::kIgnore});
    std::vector<Text> s = Syllables(word);
    ASSERT_EQ(s.size(), 16383u);
    EXPECT_EQ(s.front(), u"ca");
    EXPECT_EQ(s.back(), u"cac");
  }
  {
    auto prompt = Answers({});
    word.pop_back();
    EXPECT_EQ(Syllables(word).size(), 16383u);
    EXPECT_TRUE(prompt->Records().empty());  // below the limit nothing is asked
  }
}

// The class is v for vowel, c for consonant, n for digit and o for the rest, "ü" included. For the
// kind, f marks a, e and o, d marks i and u, a capital marks the accent, and "?" means not a
// vowel.
TEST(LetterClasses, ClassesAndVowelKinds) {
  struct Case {
    const char* text;
    const char* cls;
    const char* kind;
  };
  const Case cases[] = {
      {"Ñ", "c", "?"},
      {"7", "n", "?"},
      {" ", "o", "?"},
      {"ü", "o", "?"},
      {"y", "c", "?"},
      {"a", "v", "f"},
      {"Á", "v", "F"},
      {"u", "v", "d"},
      {"Í", "v", "D"},
      {"ó", "v", "F"},
      {"\xE2\x84\xAA", "c", "?"},  // the Kelvin sign lower-cases to 'k'
      // a longer text is looked up as a whole; the empty text is in every set
      {"ae", "v", "f"},
      {"áé", "v", "F"},
      {"bcd", "c", "?"},
      {"ab", "o", "?"},
      {"", "v", "f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QorCadenas::TipoCaracter(FromUtf8(c.text)), FromUtf8(c.cls));
    EXPECT_EQ(QorCadenas::TipoVocal(FromUtf8(c.text)), FromUtf8(c.kind));
  }
}

// SilabaTipos trims spaces but not tabs, so "\tb" keeps its tab, which counts as "o". EsVocal
// lower-cases its argument even when the answer is false.
TEST(LetterClasses, PatternsAndVowelTestChangeTheirArgument) {
  struct Case {
    const char* argument;
    const char* result;
    const char* argument_after;
  };
  const Case patterns[] = {
      {" tras ", "ccvc", "tras"}, {"", "", ""}, {" ¿Qué? ", "ocvvo", "¿Qué?"}, {"\tb", "oc", "\tb"}};
  for (const Case& c : patterns) {
    SCOPED_TRACE(c.argument);
    Text arg = FromUtf8(c.argument);
    EXPECT_EQ(QorCadenas::SilabaTipos(arg), FromUtf8(c.result));
    EXPECT_EQ(arg, FromUtf8(c.argument_after));
  }
  const Case vowels[] = {{"É", "true", "é"}, {"B", "false", "b"}, {"Ü", "false", "ü"}, {"", "true", ""}};
  for (const Case& c : vowels) {
    SCOPED_TRACE(c.argument);
    Text arg = FromUtf8(c.argument);
    // Made a std::string so that the characters are compared; two `const char*` would compare
    // addresses.
    EXPECT_EQ(QorCadenas::EsVocal(arg), std::string(c.result) == "true");
    EXPECT_EQ(arg, FromUtf8(c.argument_after));
  }
}

}  // namespace
