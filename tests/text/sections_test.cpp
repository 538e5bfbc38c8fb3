// Cutting a named section out of a configuration text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/text/QorCadenas.h"
#include "qor/text/section_bytes.h"

using namespace qor;

namespace {

// Checks how MidSeccion finds a header, where it ends the body and how it cleans the ends of what
// it cut. A given next section ends the body if it is present; otherwise the first [FINSECCION]
// does, or else the end of the text.
TEST(MidSeccion, CutsTheBodyOfANamedSection) {
  struct Case {
    const char* name;
    const char16_t* text;
    const char16_t* section;
    const char16_t* next;
    const char16_t* body;
  };
  // Exactly one character after the ] is dropped, whatever it is: "[A]abc" leaves "bc". After a CR
  // LF that character is the CR, and the LF goes when the ends are cleaned.
  const Case cases[] = {
      {"header ignores case", u"[A]\r\nx=1\r\n[FINSECCION]", u"a", u"", u"x=1"},
      {"marker ignores case", u"[A]\r\nx=1\r\n[finSeccion]\r\ny=2", u"A", u"", u"x=1"},
      {"no marker: to the end", u"[A]\r\nx=1\r\n[B]\r\ny=2", u"A", u"", u"x=1\r\n[B]\r\ny=2"},
      {"up to the next section", u"[A]\r\nx=1\r\n[B]\r\ny=2", u"A", u"B", u"x=1"},
      {"next section ignores case", u"[A]\r\nx=1\r\n[b]\r\ny=2", u"A", u"B", u"x=1"},
      {"next section absent: marker", u"[A]\r\nx=1\r\n[FINSECCION]\r\n[C]", u"A", u"B", u"x=1"},
      {"markers inside the body go", u"[A]\r\nx=1\r\n[finseccion]\r\ny=2\r\n[B]", u"A", u"B", u"x=1\r\n\r\ny=2"},
      {"one character after ] skipped", u"[A]abc[FINSECCION]", u"A", u"", u"bc"},
      {"LF alone is that character", u"[A]\nx=1", u"A", u"", u"x=1"},
      {"section absent", u"[A]\r\nx=1", u"Z", u"", u""},
      {"header ends the text", u"[A]", u"A", u"", u""},
      {"header and CR end the text", u"[A]\r", u"A", u"", u""},
      {"spaces only", u"[A]\r\n     [FINSECCION]", u"A", u"", u""},
      {"only the first section counts", u"[A]\r\n\r\n[FINSECCION][A]\r\nx=1", u"A", u"", u""},
      {"leading line break, no trailing one", u"[A]\r\nabcdef", u"A", u"", u"abcdef"},
      {"accented names ignore case", u"[Año]\r\nx=ü\r\n[FINSECCION]", u"AÑO", u"", u"x=ü"},
      {"ü ignores case", u"[Pingüino]\r\nx=1\r\n[ÑANDÚ]\r\ny=2", u"PINGÜINO", u"ñandú", u"x=1"},
      // Line breaks and tabs come off the ends one per round; an uncovered space stops the rounds.
      {"clean-up order", u"[A]\r\n  \r\n x=1 \t\r\n[FINSECCION]", u"A", u"", u"\r\n x=1"},
      {"tabs at both ends", u"[A]\r\n\t\tx=1\t\r\n", u"A", u"", u"x=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QorCadenas::MidSeccion(c.text, c.section, c.next), c.body);
  }
}

TEST(MidSeccion, RemovesEveryMarkerOfALongBody) {
  // Markers are taken out in one pass, so a long body full of them comes back whole otherwise.
  Text text = u"[A]\r\n";
  Text expected;
  // Each round adds 15 characters, about 300,000 in all, so this also shows that the 16-bit limit
  // of the other members does not apply here.
  for (int i = 0; i < 20000; ++i) {
    text += u"k=v[FINSECCION]";
    expected += u"k=v";
  }
  // The closing header is what makes the markers removable: without it the body would end at the
  // first one and be just "k=v".
  text += u"[B]";
  EXPECT_EQ(QorCadenas::MidSeccion(text, u"A", u"B"), expected);
}

// The byte search over a file of several report windows: a section found past stretches with
// no "[" at all (and with one on a window's edge) is the one the text search finds, and the
// search says it has passed the bytes before it as it goes, so they can be given back.
TEST(SectionBytes, LongStretchesWithoutABracketAreGivenBackAsTheyArePassed) {
  constexpr size_t kWindow = size_t{8} << 20;
  std::string file(3 * kWindow + 100, 'x');
  file[kWindow] = '[';  // a "[" that starts no header, on a window's edge
  const std::string section = "\n[Datos]\nk=1\n[Otra]\n";
  file.replace(file.size() - section.size(), section.size(), section);
  std::vector<size_t> passed;
  const std::optional<std::string_view> found =
      text::SectionBytes(file, "datos", "", [&](size_t offset) { passed.push_back(offset); });
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, "[Datos]\nk=1\n[Otra]");
  ASSERT_GE(passed.size(), 3u);
  for (size_t i = 1; i < passed.size(); ++i) EXPECT_GT(passed[i], passed[i - 1]);
  EXPECT_GE(passed.back(), 3 * kWindow);
  EXPECT_LE(passed.back(), file.size() - section.size() + 1);  // never past the header found
}

}  // namespace
