// First words, the delimiter test and the two splitters.
#include <gtest/gtest.h>

#include "TestUtil.h"

#include <functional>
#include <vector>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/text/QorCadenas.h"

using namespace qor;

namespace {

using qor::test::ErrorNumberOf;

// The word runs from the first letter A to Z, in either case, up to the next space, and comes back
// in capitals. Tabs and line breaks do not end it, so "hola\tmundo\r\nadiós" is one word. An
// accented letter or Ñ cannot start a word but stays inside one: "ñandú" gives "ANDÚ" while "año"
// gives "AÑO". Empty or blank text gives an empty word, not an error.
TEST(PrimeraPalabra, FindsTheFirstWordStartingWithALetterAtoZ) {
  struct Case {
    const char* text;
    const char* word;
  };
  const Case cases[] = {
      {"  12 hola mundo", "HOLA"},
      {"  hola", "HOLA"},
      {"ñandú", "ANDÚ"},
      {"   ", ""},
      {"", ""},
      {"12a", "A"},
      {"¡Qué tal!", "QUÉ"},
      {"hola\tmundo\r\nadiós", "HOLA\tMUNDO\r\nADIÓS"},
      {"...x-y z", "X-Y"},
      {"año", "AÑO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QorCadenas::PrimeraPalabra(FromUtf8(c.text)), FromUtf8(c.word));
  }
}

// Text that holds something but no letter A to Z raises kInvalidArgument, unlike blank text. The ñ
// in " ¿ñ? 4 " does not count as a letter here.
TEST(PrimeraPalabra, FailsWithoutALetterAndPastTheSixteenBitPositions) {
  EXPECT_EQ(ErrorNumberOf([] { (void)QorCadenas::PrimeraPalabra(u"123"); }), err::kInvalidArgument);
  EXPECT_EQ(ErrorNumberOf([] { (void)QorCadenas::PrimeraPalabra(u" ¿ñ? 4 "); }), err::kInvalidArgument);

  // The letter at position 32,767 is the last one that can be found.
  EXPECT_EQ(QorCadenas::PrimeraPalabra(Text(32766, u'1') + u"ab"), u"AB");
  // 32,767 digits put the letter at position 32,768, one more than a signed 16-bit number can
  // hold.
  EXPECT_EQ(ErrorNumberOf([] { (void)QorCadenas::PrimeraPalabra(Text(32767, u'1') + u"a"); }), err::kOverflow);
  // A space past 32,767 overflows too; a word that runs to the end of a long text does not.
  EXPECT_EQ(ErrorNumberOf([] { (void)QorCadenas::PrimeraPalabra(u"a" + Text(32767, u'b') + u" c"); }), err::kOverflow);
  EXPECT_EQ(QorCadenas::PrimeraPalabra(u"a" + Text(40000, u'b')).size(), 40001u);
}

// The first argument is looked up as one whole string inside the second, not character by
// character: ",;" is found in ",;" but ";," is not. An empty string is found in anything, even in
// another empty string, and case matters.
TEST(IsDelimiter, ComparesExactlyAndAsAWhole) {
  struct Case {
    const char16_t* character;
    const char16_t* delimiters;
    bool expected;
  };
  const Case cases[] = {
      {u",", u",;", true}, {u"A", u"a", false},  {u"", u",", true},     {u"", u"", false},
      {u"x", u"", false},  {u",;", u",;", true}, {u";,", u",;", false}, {u"ñ", u"Ñ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.character) + " in " + ToUtf8(c.delimiters));
    EXPECT_EQ(QorCadenas::IsDelimiter(c.character, c.delimiters), c.expected);
  }
}

using Words = std::vector<Text>;

// An empty piece in front of a delimiter is dropped, but what follows the last delimiter is kept
// even when empty: "a,,b" gives two pieces and "a," gives "a" and "". Spaces beside letters stay,
// yet " , " shrinks to one empty string. With include set, the delimiters become elements too. An
// empty delimiter set leaves the text whole.
TEST(SplitDelimiters, SplitsAtEachDelimiterCharacter) {
  struct Case {
    const char16_t* input;
    const char16_t* delimiters;
    bool include;
    Words expected;
  };
  const Case cases[] = {
      {u"a,b", u",", false, {u"a", u"b"}},
      {u"a,", u",", false, {u"a", u""}},
      {u"", u",", false, {u""}},
      {u"a,,b", u",", false, {u"a", u"b"}},
      {u"a , b", u",", false, {u"a ", u" b"}},
      {u",a", u",", false, {u"a"}},
      {u" , ", u",", false, {u""}},
      {u"a,b", u",", true, {u"a", u",", u"b"}},
      {u",a,", u",", true, {u",", u"a", u",", u""}},
      {u"a\r\nb", u"\r\n", false, {u"a", u"b"}},
      {u"axbXc", u"X", false, {u"axb", u"c"}},
      {u"a,b", u"", false, {u"a,b"}},
      {u"uno;dos,tres", u";,", true, {u"uno", u";", u"dos", u",", u"tres"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.input));
    EXPECT_EQ(QorCadenas::SplitDelimiters(c.input, c.delimiters, c.include), c.expected);
  }
}

// The delimiter set is built in and covers spaces, line breaks, punctuation and the underscore.
// Joining the expected elements gives back the input, and text that ends in a delimiter gets a
// closing empty element, as "fin." does.
TEST(SplitWords, KeepsEveryDelimiterAsAnElement) {
  struct Case {
    const char* input;
    Words expected;
  };
  const Case cases[] = {
      {"hola mundo", {u"hola", u" ", u"mundo"}},
      {"fin.", {u"fin", u".", u""}},
      {"¿Qué?", {u"¿", u"Qué", u"?", u""}},
      {"a\r\nb", {u"a", u"\r", u"\n", u"b"}},
      {"x\ty", {u"x", u"\t", u"y"}},
      {"f(x)*2", {u"f", u"(", u"x", u")", u"*", u"2"}},
      {"año_2026", {u"año", u"_", u"2026"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(QorCadenas::SplitWords(FromUtf8(c.input)), c.expected);
  }
}

TEST(SplitDelimiters, OverflowsFromTheSixteenBitLimit) {
  // This text holds no delimiter and would be a single piece, so it is the length that overflows,
  // not the number of pieces.
  const Text limit(32767, u'a');
  EXPECT_EQ(ErrorNumberOf([&] { (void)QorCadenas::SplitDelimiters(limit); }), err::kOverflow);
  EXPECT_EQ(ErrorNumberOf([&] { (void)QorCadenas::SplitWords(limit); }), err::kOverflow);
  const Text below(32766, u',');
  EXPECT_EQ(QorCadenas::SplitDelimiters(below), Words{u""});
  // The 32,766 commas are each kept and the empty piece after the last one makes 32,767. The call
  // above drops the commas, so that one empty piece is all it returns.
  EXPECT_EQ(QorCadenas::SplitWords(below).size(), 32767u);
}

}  // namespace
