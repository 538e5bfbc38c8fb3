// QorDividirSeccion: the line, blank and "=" rules of loading, repeated keys, DEFCMP column
// names, the lookups and their defaults, the loading prompt with its overflows, and the
// class reached by name.
#include <gtest/gtest.h>

#include "TestUtil.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qor/config/QorDividirSeccion.h"
#include "qor/core/automation/Registry.h"
#include "qor/core/runtime/UserPrompt.h"

using namespace qor;

namespace {

using qor::test::ErrorNumberOf;

// The final length is reserved first because the limit tests ask for tens of thousands of copies:
// seven characters taken 32,766 times make 229,362. Zero times gives an empty text.
Text Repeat(TextView piece, size_t times) {
  Text out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// One load and what must come out of it. An empty text in `values` stands for an entry that exists
// but is blank: it still counts, yet reading it is expected to answer with the default.
struct LoadCase {
  const char* name;
  Text text;
  std::vector<Text> values;                    // by position, from 1
  std::vector<std::pair<Text, Text>> lookups;  // key -> ValorClave with the default "def"
};

TEST(SectionLoading, LinesBlanksAndEqualsSigns) {
  // Positions follow the order of the last assignment. In "A = 1, B = 2, a = 3" the third line
  // takes the place of the first, so position 1 is "2" and position 2 is "3". Both lines of the
  // empty-key case have the key "" once spaces are trimmed, so the second replaces the first and
  // one entry is left.
  const LoadCase cases[] = {
      {"later key wins, letter case ignored", u"Color = rojo\r\nCOLOR = azul", {u"azul"}, {{u"color", u"azul"}}},
      {"replaced entry moves to the end", u"A = 1\r\nB = 2\r\na = 3", {u"2", u"3"}, {{u"A", u"3"}}},
      {"further equals signs belong to the value", u"Ruta = x = y", {u"x = y"}, {{u"Ruta", u"x = y"}}},
      {"value trimmed at both ends only", u"Ruta=  x =y  ", {u"x =y"}, {}},
      {"a line without = is no entry", u"titulo\r\nA = 1\r\n\r\n[remark]", {u"1"}, {}},
      {"a lone LF is data", u"A = 1\nB = 2", {u"1\nB = 2"}, {{u"B", u"def"}}},
      {"a lone CR is data", u"A = 1\rB = 2\r\nC=3\r", {u"1\rB = 2", u"3\r"}, {}},
      {"a tab before a key is part of it", u"\tK = v", {u"v"}, {{u"K", u"def"}, {u"\tk", u"v"}}},
      {"blank value: the entry exists, the default answers", u"Vacio =\r\nX = 1", {u"", u"1"}, {{u"Vacio", u"def"}}},
      {"empty key accepted like any other", u"= sin clave\r\n  =otra", {u"otra"}, {{u"", u"otra"}}},
      {"blanks around the line", u"   K   =   v w   ", {u"v w"}, {{u"K", u"v w"}, {u" K", u"def"}}},
      {"the empty text has no lines", u"", {}, {}},
      {"line ends only", u"\r\n\r\n", {}, {}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    QorDividirSeccion s;
    s.SetConfigSeccion(c.text);
    EXPECT_EQ(s.ConfigSeccion(), c.text);
    // Stops the whole test on a wrong count, since the positions read below would then belong to
    // other entries.
    ASSERT_EQ(s.Count(), static_cast<int16_t>(c.values.size()));
    for (size_t i = 0; i < c.values.size(); ++i) {
      const Variant at = s.ValorClave(Variant(static_cast<int32_t>(i + 1)), Variant(u"def"));
      // A blank entry cannot be told from an absent one by its value, so Count is what proves it
      // is there: "Vacio =" followed by "X = 1" counts 2, position 1 answers "def" and position 2
      // answers "1".
      EXPECT_EQ(at, Variant(c.values[i].empty() ? Text(u"def") : c.values[i])) << "position " << i + 1;
    }
    for (const auto& [key, expected] : c.lookups)
      EXPECT_EQ(s.ValorClave(Variant(key), Variant(u"def")), Variant(expected));
  }
}

TEST(SectionLoading, EachLoadReplacesTheEntries) {
  QorDividirSeccion s;
  s.SetConfigSeccion(u"A = 1\r\nB = 2");
  s.SetConfigSeccion(u"C = 3");
  EXPECT_EQ(s.Count(), 1);
  EXPECT_EQ(s.ValorClave(Variant(u"A"), Variant(u"none")), Variant(u"none"));
  // The setter receives what its own getter returned, so clearing the old state must not lose the
  // text being loaded.
  s.SetConfigSeccion(s.ConfigSeccion());  // reloading its own text
  EXPECT_EQ(s.ValorClave(Variant(u"C")), Variant(u"3"));
  // Loading an empty text is not the same as never loading: Count is then 0 and raises no error,
  // and ValorClave answers with the default, not Empty.
  s.SetConfigSeccion(u"");
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.ValorClave(Variant(u"C"), Variant(u"none")), Variant(u"none"));  // loaded: the default answers
}

// The members do not agree on an object that has loaded nothing: Count raises an error, ValorClave
// returns Empty and ignores its default, ValorCol does return its default, and LeerVariable
// returns an empty text.
TEST(SectionLookups, BeforeAnyLoad) {
  QorDividirSeccion s;
  EXPECT_EQ(ErrorNumberOf([&] { (void)s.Count(); }), err::kObjectNotSet);
  EXPECT_TRUE(s.ValorClave(Variant(u"A"), Variant(u"d")).IsEmpty());  // not the default
  EXPECT_EQ(s.ValorCol(Variant(u"A"), u"X", Variant(u"d")), Variant(u"d"));
  EXPECT_EQ(s.LeerVariable(u"A", u"S"), u"");
}

TEST(SectionLookups, KeysPositionsAndDefaults) {
  QorDividirSeccion s;
  // The key "3" sits at position 2 on purpose, so a look-up by the number 3 (the third entry, B)
  // and one by the text "3" have different answers.
  s.SetConfigSeccion(u"A = 1\r\n3 = tres\r\nB = 2");
  EXPECT_EQ(s.ValorClave(Variant(u" A "), Variant(u"d")), Variant(u"d"));      // the key is not trimmed
  EXPECT_EQ(s.ValorCol(Variant(u" a "), u"X", Variant(u"d")), Variant(u"d"));  // found, but no column names
  EXPECT_EQ(s.ValorClave(Variant(int16_t{3}), Variant(u"d")), Variant(u"2"));  // a number is a position
  EXPECT_EQ(s.ValorClave(Variant(u"3"), Variant(u"d")), Variant(u"tres"));     // a text is a key
  // Positions run from 1 to 3 here, so 0 and 4 are the nearest ones outside. Empty, Null, an
  // object and an unknown key are treated alike: the default comes back and no error is raised.
  for (const Variant& bad : {Variant(int16_t{0}), Variant(int16_t{4}), Variant(), Variant::Null(),
                             Variant(std::make_shared<Collection>()), Variant(u"Z")}) {
    EXPECT_EQ(s.ValorClave(bad, Variant(u"d")), Variant(u"d"));
  }
  EXPECT_TRUE(s.ValorClave(Variant(u"Z")).IsMissing());  // an omitted default comes back as the missing marker
  EXPECT_TRUE(s.ValorCol(Variant(u"Z"), u"X").IsMissing());
}

TEST(SectionColumns, NamedByDefcmp) {
  QorDividirSeccion s;
  // The names line is an entry too, hence the count of 3. K's value splits at U+00AC into "Ana ",
  // " 30 " and an empty third part, which line up with Nombre, Edad and Ciudad.
  s.SetConfigSeccion(u"DEFCMP = Nombre\u00ACEdad\u00ACCiudad\r\nK = Ana \u00AC 30 \u00AC\r\n7 = Luis\u00AC41");
  EXPECT_EQ(s.Count(), 3);
  struct Case {
    Variant key;
    Text column;
    Variant expected;
  };
  // The number 2 tells a key from a position: the second entry is K, whose Edad is "30", so
  // getting the default shows that 2 was looked up as the key "2", which does not exist.
  const Case cases[] = {
      {Variant(u"k"), u" edad ", Variant(u"30")},      // key and column trimmed, letter case ignored
      {Variant(u"K"), u"NOMBRE", Variant(u"Ana")},     // the column is trimmed
      {Variant(u"K"), u"Ciudad", Variant(u"-")},       // an empty column gives the default
      {Variant(u"K"), u"Pais", Variant(u"-")},         // no such name
      {Variant(int16_t{7}), u"Edad", Variant(u"41")},  // a number is looked up as the key "7"
      {Variant(int16_t{2}), u"Edad", Variant(u"-")},   // never as a position
      {Variant(u"7"), u"Ciudad", Variant(u"-")},       // the value has fewer columns
      {Variant(u"X"), u"Edad", Variant(u"-")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.column));
    EXPECT_EQ(s.ValorCol(c.key, c.column, Variant(u"-")), c.expected);
  }
  EXPECT_EQ(s.ValorClave(Variant(u"defcmp")), Variant(u"Nombre\u00ACEdad\u00ACCiudad"));
}

// A column name is matched to a part of the value by its place in DEFCMP. With X, Y, X the name X
// stands for parts 1 and 3, and the first of those the value has decides the answer, even when it
// is empty.
TEST(SectionColumns, RepeatedNamesMatchTheFirstColumnThatExists) {
  QorDividirSeccion s;
  s.SetConfigSeccion(u"DEFCMP = X\u00ACY\u00ACX\r\nK = 1\r\nL = 1\u00AC2\u00AC3\r\nM = \u00AC2\u00AC3");
  EXPECT_EQ(s.ValorCol(Variant(u"K"), u"X", Variant(u"-")), Variant(u"1"));
  EXPECT_EQ(s.ValorCol(Variant(u"L"), u"X", Variant(u"-")), Variant(u"1"));
  // The first X column exists but is empty: that is the answer, the later X is not tried.
  EXPECT_EQ(s.ValorCol(Variant(u"M"), u"X", Variant(u"-")), Variant(u"-"));

  QorDividirSeccion e;  // names are not trimmed when loaded: an empty name is a name
  e.SetConfigSeccion(u"DEFCMP = A\u00AC\u00ACC\r\nK = 1\u00AC2\u00AC3");
  EXPECT_EQ(e.ValorCol(Variant(u"K"), u"  ", Variant(u"-")), Variant(u"2"));

  // B names parts 2 and 4, and the value "1" has only part 1, so neither place can answer.
  QorDividirSeccion t;  // a value without the named column gives the default
  t.SetConfigSeccion(u"DEFCMP = A\u00ACB\u00ACC\u00ACB\r\nK = 1");
  EXPECT_EQ(t.ValorCol(Variant(u"K"), u"b", Variant(u"-")), Variant(u"-"));
}

TEST(SectionColumns, NamesLastAcrossLoadsUntilANonBlankDefcmp) {
  QorDividirSeccion s;
  s.SetConfigSeccion(u"DEFCMP = Nombre\u00ACEdad\r\nK = Ana\u00AC30");
  s.SetConfigSeccion(u"K = Eva\u00AC25");  // no DEFCMP line
  EXPECT_EQ(s.ValorCol(Variant(u"K"), u"Edad", Variant(u"-")), Variant(u"25"));
  s.SetConfigSeccion(u"defcmp =\r\nK = Eva\u00AC26");  // a blank DEFCMP changes nothing
  EXPECT_EQ(s.ValorCol(Variant(u"K"), u"Edad", Variant(u"-")), Variant(u"26"));
  EXPECT_EQ(s.ValorClave(Variant(u"DEFCMP"), Variant(u"d")), Variant(u"d"));  // yet its entry is there, blank
  // The names come from the first line as it is read, not from the entry left at the end, which is
  // blank. With the earlier order Nombre, Edad still in force, Edad would be the second part,
  // "Eva", and not "27".
  s.SetConfigSeccion(u"DefCmp = Edad\u00ACNombre\r\nK = 27\u00ACEva\r\nDEFCMP = ");
  EXPECT_EQ(s.ValorCol(Variant(u"K"), u"Edad", Variant(u"-")), Variant(u"27"));

  // Having no names differs from having an empty one: the column "" finds nothing here, though it
  // would match a blank name between two separators.
  QorDividirSeccion fresh;  // without any column names a column look-up gives the default
  fresh.SetConfigSeccion(u"K = Ana\u00AC30");
  EXPECT_EQ(fresh.ValorCol(Variant(u"K"), u"", Variant(u"-")), Variant(u"-"));
}

class SectionPrompt : public ::testing::Test {
 protected:
  // Installs a fresh scripted prompt, so Records starts empty for each answer tried. On a second
  // call, emplace ends the previous scope before it begins the new one, so scopes do not nest.
  void Answer(std::vector<int> answers) {
    prompt_ = std::make_shared<ScriptedPrompt>(std::move(answers));
    scope_.emplace(prompt_);
  }
  std::shared_ptr<ScriptedPrompt> prompt_;
  // Declared after `prompt_` so that it is destroyed first, while the prompt is still held.
  std::optional<ScopedPrompt> scope_;
};

TEST_F(SectionPrompt, LineWithTooManyEqualsSignsIsSkippedOrStopsLoading) {
  // The sign after the key and the 32,766 repeated ones make 32,767, which split the line into
  // 32,768 parts, one more than a signed 16-bit number can count.
  const Text text = u"A = 1\r\nB = " + Repeat(u"=", 32766) + u"\r\nC = 3";  // line B has 32,767 "=" signs
  for (int answer : {answer::kYes, answer::kNo}) {
    SCOPED_TRACE(answer);
    Answer({answer});
    QorDividirSeccion s;
    // An entry from an earlier load, to show that it is gone even when the new load is stopped
    // halfway.
    s.SetConfigSeccion(u"Z = viejo");
    s.SetConfigSeccion(text);
    ASSERT_EQ(prompt_->Records().size(), 1u);
    const PromptRequest& r = prompt_->Records()[0].request;
    EXPECT_EQ(r.message, u"Ocurio el error 6: Desbordamiento\r\n¿Desea continuar?");
    EXPECT_EQ(r.title, Text(u"Error cargando configuración"));
    EXPECT_EQ(r.buttons, PromptButtons::YesNo);
    EXPECT_EQ(r.icon, PromptIcon::None);
    EXPECT_EQ(s.ConfigSeccion(), text);
    EXPECT_EQ(s.ValorClave(Variant(u"A")), Variant(u"1"));
    EXPECT_EQ(s.ValorClave(Variant(u"B"), Variant(u"-")), Variant(u"-"));
    EXPECT_EQ(s.ValorClave(Variant(u"Z"), Variant(u"-")), Variant(u"-"));
    // Yes skips only line B and goes on to C, leaving A and C. No ends the load there but keeps A,
    // which was already read.
    EXPECT_EQ(s.Count(), answer == answer::kYes ? 2 : 1);
  }
}

TEST_F(SectionPrompt, LineJustBelowThePartLimitLoads) {
  Answer({});
  QorDividirSeccion s;
  // One sign fewer makes 32,767 parts, which still fit. The first sign ends the key and the other
  // 32,765 are the value. The script holds no answers because no prompt is expected.
  s.SetConfigSeccion(u"B = " + Repeat(u"=", 32765));  // 32,766 signs
  EXPECT_TRUE(prompt_->Records().empty());
  EXPECT_EQ(s.ValorClave(Variant(u"B")), Variant(Repeat(u"=", 32765)));
}

TEST_F(SectionPrompt, TooManyLinesLoadsNoLine) {
  // The last line has no line end, so it adds one line to the 32,766 before it. All share the key
  // K, so the last value wins.
  const Text limit = Repeat(u"K = v\r\n", 32766) + u"K = ultimo";  // exactly 32,767 lines
  Answer({});
  QorDividirSeccion s;
  s.SetConfigSeccion(limit);
  EXPECT_TRUE(prompt_->Records().empty());
  EXPECT_EQ(s.ValorClave(Variant(u"k")), Variant(u"ultimo"));

  // One more line makes 32,768. The overflow concerns the text as a whole, before any line becomes
  // an entry, so Yes and No both end with nothing loaded.
  const Text over = limit + u"\r\nL = 1";
  for (int answer : {answer::kYes, answer::kNo}) {
    SCOPED_TRACE(answer);
    Answer({answer});
    s.SetConfigSeccion(over);
    ASSERT_EQ(prompt_->Records().size(), 1u);
    EXPECT_EQ(prompt_->Records()[0].request.message, u"Ocurio el error 6: Desbordamiento\r\n¿Desea continuar?");
    EXPECT_EQ(s.ConfigSeccion(), over);
    EXPECT_EQ(s.Count(), 0);  // nothing of the earlier text lingers
    EXPECT_EQ(s.ValorClave(Variant(u"K"), Variant(u"-")), Variant(u"-"));
  }
}

// The same behaviour through late binding: member names ignore letter case, assigning the property
// goes through a Let call, and trailing arguments may be left out.
TEST(SectionClass, ReachedByName) {
  ObjectPtr o = Registry::Create("QorBasicLibrary362.QorDividirSeccion");
  std::vector<Variant> none;
  EXPECT_EQ(ErrorNumberOf([&] { Invoke(o, "Count", CallType::Method, none); }), err::kObjectNotSet);
  std::vector<Variant> text{Variant(u"DEFCMP = a\u00ACb\r\n12 = x\u00ACy")};
  Invoke(o, "ConfigSeccion", CallType::Let, text);
  EXPECT_EQ(Invoke(o, "count", CallType::Method, none), Variant(int16_t{2}));
  // 12 is far beyond the two entries, so "y" can only come from the key "12", whose second part is
  // named b.
  std::vector<Variant> col{Variant(int32_t{12}), Variant(u"B")};
  EXPECT_EQ(Invoke(o, "ValorCol", CallType::Method, col), Variant(u"y"));
  std::vector<Variant> missing{Variant(u"nada")};
  EXPECT_TRUE(Invoke(o, "ValorClave", CallType::Method, missing).IsMissing());
  std::vector<Variant> read{Variant(u"x")};
  EXPECT_EQ(Invoke(o, "LeerVariable", CallType::Method, read), Variant(u""));
}

}  // namespace
