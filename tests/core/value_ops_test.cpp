/*
 * Checks the conversions between script values, numbers, dates and text, along with text search,
 * code pages, value copies and error descriptions. Many results depend on the regional settings in
 * force: the tests expect Spanish ones, with a decimal comma and day before month, and switch to
 * neutral ones through a ScopedRegional that lasts until the end of its block. Failed conversions
 * are compared as error numbers through ErrorNumberOf.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "TestUtil.h"

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/runtime/Regional.h"
#include "qor/core/value/ValueOps.h"

using namespace qor;

namespace {

using qor::test::ErrorNumberOf;

TEST(ValueOps, IntegerRoundingHalvesToEven) {
  struct Case {
    double in, out;
  };
  // Halves go to the even neighbour, so 2.5 gives 2 and 1.5 also gives 2, while 0.6 and 3.4999
  // simply go to the nearest integer.
  for (Case c : {Case{2.5, 2}, Case{-1.5, -2}, Case{0.5, 0}, Case{1.5, 2}, Case{0.6, 1}, Case{-0.5, 0}, Case{3.4999, 3},
                 Case{-2.5, -2}}) {
    EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
  }
  EXPECT_EQ(ToInt16(Variant(2.5)), 2);
  EXPECT_EQ(ToInt32(Variant(u"3,5")), 4);  // regional decimal comma
  // The range is tested after rounding: 32767.5 goes to the even 32768, one more than 16 bits can
  // hold.
  EXPECT_EQ(ErrorNumberOf([] { ToInt16(Variant(32767.5)); }), err::kOverflow);
  EXPECT_EQ(ErrorNumberOf([] { ToInt16(Variant(u"abc")); }), err::kTypeMismatch);
}

TEST(ValueOps, NumericTestUnderSpanishSettings) {
  struct Case {
    Variant v;
    bool numeric;
  };
  // The answer depends on the kind as well as the content: a date and an object reference are not
  // numeric even though a date holds a number, while a logical value is. Text may have blanks
  // around it, a sign, grouping points, an exponent or the &H prefix, but needs at least one digit
  // of its own, so a lone comma or e5 fails.
  const Case cases[] = {
      {Variant(), true},                                                                   // empty is numeric
      {Variant(u""), false},                                                               // the empty text is not
      {Variant(u"  12  "), true},  {Variant(u"-1,5"), true}, {Variant(u"1.234,5"), true},  // thousands grouping
      {Variant(u"1,5E+3"), true},  {Variant(u"&H1F"), true}, {Variant(u"12a"), false},    {Variant(u"e5"), false},
      {Variant(u","), false},      {Variant(true), true},    {Variant(int16_t{3}), true}, {Variant::Null(), false},
      {Variant::Date(1.0), false}, {Nothing(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNumeric(c.v), c.numeric) << ToUtf8(c.v.IsText() ? c.v.TextRef() : u"");
  EXPECT_DOUBLE_EQ(ToDouble(Variant(u"1.234,5")), 1234.5);
}

TEST(ValueOps, LeadingNumberTakesAPointWhateverTheSettings) {
  struct Case {
    const char16_t* text;
    double value;
  };
  // Blanks are skipped even between digits, so 1 2 3 reads as 123 and a sign may stand apart from
  // its number. Reading stops at the first character that cannot continue the number: the comma in
  // 3,7 leaves 3, the second point in 1.2.3 leaves 1.2, and an exponent without digits is dropped,
  // so 5e is 5. Text with no number at its start gives 0, not an error.
  for (Case c :
       {Case{u"0.6", 0.6}, Case{u"  12abc", 12}, Case{u"1 2 3", 123}, Case{u"\t-4.5e2x", -450}, Case{u"3,7", 3},
        Case{u"abc", 0}, Case{u"", 0}, Case{u"- 7", -7}, Case{u"1.2.3", 1.2}, Case{u"5e", 5}, Case{u"\n+8", 8}}) {
    EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value) << ToUtf8(c.text);
  }
}

TEST(ValueOps, DateTestAndReader) {
  EXPECT_TRUE(IsDate(Variant(u"31/12/2026")));
  EXPECT_TRUE(IsDate(Variant(u"2026-12-31")));  // ISO 8601 always
  EXPECT_TRUE(IsDate(Variant(u"2026-12-31T10:30:00")));
  EXPECT_TRUE(IsDate(Variant(u"31/12/2026 10:30")));
  EXPECT_FALSE(IsDate(Variant(u"31/02/2026")));  // no such day
  EXPECT_FALSE(IsDate(Variant(u"12/31/2026")));  // month 31 in d/m/y order
  EXPECT_FALSE(IsDate(Variant(u"hola")));
  EXPECT_FALSE(IsDate(Variant(45000.0)));  // numbers are not dates
  EXPECT_TRUE(IsDate(Variant::Date(45000.0)));
  // Serials count days from 30 December 1899, which is 0, so the next day is 1.
  EXPECT_DOUBLE_EQ(*ParseDate(u"31/12/1899"), 1.0);
  EXPECT_DOUBLE_EQ(*ParseDate(u"30/12/1899"), 0.0);
  EXPECT_DOUBLE_EQ(*ParseDate(u"1/1/30"), *ParseDate(u"1/1/1930"));  // two-digit window
  {
    // Under neutral settings the month comes first, so the text refused above is now a date. The
    // inner block limits the change to this one check.
    ScopedRegional us(RegionalSettings::Neutral());
    EXPECT_TRUE(IsDate(Variant(u"12/31/2026")));
  }
}

TEST(ValueOps, TextForms) {
  EXPECT_EQ(TextForm(Variant()), u"");
  EXPECT_EQ(TextForm(Variant(1.5)), u"1,5");
  EXPECT_EQ(TextForm(Variant(0.1)), u"0,1");
  EXPECT_EQ(TextForm(Variant(1e20)), u"1E+20");
  EXPECT_EQ(TextForm(Variant(int16_t{-7})), u"-7");
  // A single-precision value is shown with seven digits, so that the noise beyond its precision
  // does not appear.
  EXPECT_EQ(TextForm(Variant(1.0f / 3.0f)), u"0,3333333");
  // Currency is held as an integer scaled by 10,000, so 123450 stands for 12.345.
  EXPECT_EQ(TextForm(Variant::Currency(123450)), u"12,345");
  EXPECT_EQ(TextForm(Variant(true)), u"Verdadero");
  // A date at midnight is written without a time; the next line has a time of day and shows it in
  // full.
  EXPECT_EQ(TextForm(Variant::Date(*MakeDateSerial(2026, 12, 22))), u"22/12/2026");
  EXPECT_EQ(TextForm(Variant::Date(*MakeDateSerial(2026, 12, 22, 9, 5, 7))), u"22/12/2026 09:05:07");
  EXPECT_EQ(IsoDateForm(*MakeDateSerial(2026, 1, 2)), u"2026-01-02");
  EXPECT_EQ(ErrorNumberOf([] { TextForm(Variant::TextArray({u"a"})); }), err::kTypeMismatch);
  EXPECT_EQ(ErrorNumberOf([] { TextForm(Nothing()); }), err::kTypeMismatch);
  // From here to the end of the test both the decimal sign and the words for logical values
  // change, so checks that expect Spanish forms belong above this line.
  ScopedRegional neutral(RegionalSettings::Neutral());
  EXPECT_EQ(TextForm(Variant(1.5)), u"1.5");
  EXPECT_EQ(TextForm(Variant(false)), u"False");
}

TEST(ValueOps, DateSerialsOutsideTheCalendarOverflow) {
  // Every serial beyond 1 January 100 .. 31 December 9999 is overflow, never a conversion
  // of a huge double to an integer.
  for (double serial : {1e308, -1e308, 2958466.0, -657435.0, std::nan(""), HUGE_VAL}) {
    EXPECT_EQ(ErrorNumberOf([&] { TextForm(Variant::Date(serial)); }), err::kOverflow) << serial;
    EXPECT_EQ(ErrorNumberOf([&] { IsoDateForm(serial); }), err::kOverflow) << serial;
  }
  EXPECT_EQ(IsoDateForm(2958465.5), u"9999-12-31T12:00:00");
  EXPECT_EQ(IsoDateForm(-657434.0), u"0100-01-01");
  // Doubles of this size lie about 4.7e-10 apart, so the literal is already stored as 2958466.
  EXPECT_EQ(ErrorNumberOf([] { IsoDateForm(2958465.9999999999); }), err::kOverflow);  // rounds to 10000-01-01
}

TEST(ValueOps, BlankTrimAndUpperCase) {
  EXPECT_TRUE(IsBlank(Variant(u"   ")));
  EXPECT_TRUE(IsBlank(Variant()));
  EXPECT_FALSE(IsBlank(Variant(u" \t ")));  // a tab is data
  EXPECT_EQ(Trim(u"  a b  "), u"a b");
  EXPECT_EQ(LTrim(u"  a  "), u"a  ");
  // Trimming takes off spaces only, in line with the blank test above, where a tab counts as data.
  EXPECT_EQ(Trim(u"\ta\t"), u"\ta\t");
  EXPECT_EQ(UpperCase(u"añoñü ÉXITO ç"), u"AÑOÑÜ ÉXITO Ç");
  EXPECT_EQ(LowerCase(u"ÁRBOL Ñ"), u"árbol ñ");
  EXPECT_TRUE(EqualsNoCase(u"Canción", u"CANCIÓN"));
  EXPECT_EQ(FindNoCase(u"xx[FinSeccion]", u"[FINSECCION]"), 2u);
}

// The search for long needles (the header of a section named by the caller) against the
// plain search at every start, on texts of few letters in both cases so that needles repeat
// themselves and nearly match everywhere.
TEST(ValueOps, SearchesForLongNeedlesFindTheFirstMatch) {
  // The fixed seed makes every run use the same texts, so the round number printed on a failure is
  // enough to find the case again.
  std::mt19937 rng(12);
  const char16_t letters[] = {u'a', u'A', u'b', u'[', u'ñ', u'Ñ'};
  auto random_text = [&](size_t n) {
    Text t;
    // About half of the letters are drawn from a and A alone, which makes long partial matches
    // common.
    for (size_t i = 0; i < n; ++i) t += letters[rng() % (rng() % 2 ? 2 : 6)];
    return t;
  };
  auto plain = [](TextView hay, TextView needle, size_t from) {
    // The bound adds to i instead of subtracting from the size of the text, since an unsigned
    // subtraction would wrap when the needle is longer than the text.
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
      if (EqualsNoCase(hay.substr(i, needle.size()), needle)) return i;
    }
    return TextView::npos;
  };
  for (int round = 0; round < 400; ++round) {
    const Text hay = random_text(130 + rng() % 400);
    // A needle cut from the text (found) or made up (mostly not), longer than 64 characters.
    const size_t length = 65 + rng() % 60;
    // The text has at least 130 characters and the needle at most 124, so the divisor is at least
    // 6 and never zero.
    const size_t at = rng() % (hay.size() - length);
    // A needle cut from the text is put in upper case, so it is often found only if the search
    // ignores case. The exact search further down takes its slice unchanged.
    const Text needle = rng() % 2 ? UpperCase(hay.substr(at, length)) : random_text(length);
    // In about a third of the rounds the search starts inside the text, perhaps beyond the place
    // the needle was cut from, so a later match or none can be the right answer.
    const size_t from = rng() % 3 == 0 ? rng() % hay.size() : 0;
    ASSERT_EQ(FindNoCase(hay, needle, from), plain(hay, needle, from)) << round;
    const Text exact = rng() % 2 ? hay.substr(at, length) : random_text(length);
    ASSERT_EQ(FindText(hay, exact, from), TextView(hay).find(exact, from)) << round;
  }
  // A needle of one repeated letter that nearly matches at every start.
  const Text brackets(5000, u'[');
  // Each of the 3000 possible starts matches 2000 brackets before failing on the last character,
  // about 6 million comparisons for a plain search.
  EXPECT_EQ(FindNoCase(brackets, Text(2000, u'[') + u"]"), TextView::npos);
  // The text now has 5001 characters and the needle 2001, and only the final position fits, at
  // 5001 - 2001 = 3000.
  EXPECT_EQ(FindNoCase(brackets + u"]", Text(2000, u'[') + u"]"), 3000u);
  EXPECT_EQ(FindText(brackets, Text(2000, u'[') + u"]"), TextView::npos);
  EXPECT_EQ(FindText(brackets + u"]", Text(2000, u'[') + u"]"), 3000u);
}

TEST(ValueOps, LogicalConversion) {
  EXPECT_TRUE(LogicalValue(Variant(u"Verdadero")));
  EXPECT_TRUE(LogicalValue(Variant(u"true")));
  EXPECT_FALSE(LogicalValue(Variant(u"FALSO")));
  EXPECT_TRUE(LogicalValue(Variant(u"-1")));
  EXPECT_FALSE(LogicalValue(Variant(u"0")));
  EXPECT_FALSE(LogicalValue(Variant()));
  // A number is true when it is not zero. Rounding 0.25 to an integer first would wrongly make it
  // false.
  EXPECT_TRUE(LogicalValue(Variant(0.25)));
  EXPECT_EQ(ErrorNumberOf([] { LogicalValue(Variant(u"quizá")); }), err::kTypeMismatch);
  // Null has its own error, apart from the type mismatch for unknown words, while an empty value
  // is simply false.
  EXPECT_EQ(ErrorNumberOf([] { LogicalValue(Variant::Null()); }), err::kInvalidUseOfNull);
}

TEST(ValueOps, TodayHasNoTimeOfDay) {
  Variant t = Today();
  ASSERT_EQ(t.Kind(), VarKind::Date);
  // The whole part of a date serial is the day and the fraction the time, so a serial equal to its
  // floor is midnight.
  EXPECT_EQ(t.DateValue(), std::floor(t.DateValue()));
  EXPECT_GT(t.DateValue(), *MakeDateSerial(2020, 1, 1));
}

TEST(Variant, MissingMarkerAndKinds) {
  Variant m = Variant::Missing();
  EXPECT_EQ(m.Kind(), VarKind::Error);
  EXPECT_EQ(static_cast<uint32_t>(m.ErrorCode()), 0x80020004u);
  EXPECT_TRUE(m.IsMissing());
  EXPECT_FALSE(Variant().IsMissing());
  Variant a = Variant::TextArray({u"x", u"y"});
  Variant b = a;
  // The write goes through b after the copy, and a must still hold x. Sharing the items between
  // copies would change both.
  b.ArrayRef().items[0] = Variant(u"z");  // arrays copy by value
  EXPECT_EQ(a.ArrayRef().items[0], Variant(u"x"));
  EXPECT_EQ(Variant::Bytes({1, 2, 3}).ArrayRef().Size(), 3u);
  EXPECT_EQ(Variant(int16_t{1}) == Variant(int32_t{1}), false);  // equality is by kind and value
}

TEST(Text, Utf8RoundTripAndCodePage) {
  // The last character lies outside the 16-bit range: it takes two units in Text and four bytes in
  // UTF-8, so the round trip also covers surrogate pairs.
  const std::string s = "Peña ¬ €😀";
  EXPECT_EQ(ToUtf8(FromUtf8(s)), s);
  // A byte that is not valid UTF-8 becomes the replacement character instead of raising an error.
  EXPECT_EQ(FromUtf8("\xff"), u"\ufffd");
  bool ok = true;
  EXPECT_EQ(ToCodePage(u"año €", &ok), std::string("a\xf1o \x80"));
  EXPECT_TRUE(ok);
  // A character the code page lacks is reported through the flag, not by an exception, so a caller
  // that must not lose text has to check it.
  ToCodePage(u"Ω", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(FromCodePage("\x80\xf1"), u"€ñ");
}

TEST(ErrorInfo, StandardSpanishDescriptions) {
  ErrorInfo e(err::kDuplicateKey);
  EXPECT_EQ(e.Number(), 457);
  EXPECT_EQ(e.Description(), u"Esta clave ya está asociada con un elemento de esta colección");
  // The text from what() puts the number before the description, while Description() returns the
  // words alone. A description given by the caller replaces the standard one.
  EXPECT_STREQ(ErrorInfo(13).what(), "13: No coinciden los tipos");
  EXPECT_EQ(ErrorInfo(1, u"propio").Description(), u"propio");
}

}  // namespace
