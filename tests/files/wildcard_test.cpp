/*
 * Runs the wildcard matcher over a table of patterns, names and expected results, then over a
 * pattern built to provoke backtracking, and checks separately which texts count as holding a
 * wildcard.
 */
#include "qor/platform/fs/Wildcard.h"

#include <gtest/gtest.h>

namespace qor::platform {
namespace {

struct Case {
  const char16_t* pattern;
  const char16_t* name;
  bool matches;
};

// A match must cover the whole name: for a*b against abab the star cannot stop at the first b, but
// has to take "ba" so that the final b ends the name.
TEST(WildcardTest, MatchesLikeFileNamePatterns) {
  const Case cases[] = {
      {u"*", u"anything.txt", true},
      {u"*", u"", true},
      {u"*.*", u"sin_extension", true},
      {u"*.*", u".oculto", true},
      {u"*.txt", u"nota.txt", true},
      {u"*.txt", u"nota.txt.bak", false},
      {u"*.TXT", u"Nota.txt", true},  // letter case is ignored
      {u"INFORME.pdf", u"informe.PDF", true},
      {u"Ñandú.*", u"ñANDÚ.jpg", true},  // beyond ASCII too
      {u"?.txt", u"a.txt", true},
      {u"?.txt", u"ab.txt", false},
      {u"?.txt", u".txt", false},
      {u"a*b*c", u"aXbYc", true},
      {u"a*b*c", u"aXbY", false},
      {u"a*b", u"abab", true},
      {u"**", u"x", true},
      {u"Prueba.*", u"Prueba", true},  // ".*" also stands for no extension
      {u"Prueba.*", u"Prueba.txt", true},
      {u"Prueba.*", u"Pruebas.txt", false},
      {u"Prueba.*", u"Prueba.tar.gz", true},
      {u"Prueba", u"Prueba.txt", false},
      {u"", u"", true},
      {u"", u"a", false},
  };
  for (const Case& c : cases) {
    // All rows share one expectation, so the trace tells which pair failed.
    SCOPED_TRACE(ToUtf8(c.pattern) + " vs " + ToUtf8(c.name));
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches);
  }
}

TEST(WildcardTest, ManyStarsStayFast) {
  // Exponential backtracking would never finish this.
  Text pattern = u"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  // With no b in the name the match must fail, but only after the stars have had 5000 letters to
  // divide among them.
  Text name(5000, u'a');
  EXPECT_FALSE(WildcardMatch(pattern, name));
}

TEST(WildcardTest, DetectsWildcards) {
  EXPECT_TRUE(HasWildcards(u"a*"));
  EXPECT_TRUE(HasWildcards(u"?"));
  // A dot alone is an ordinary character here.
  EXPECT_FALSE(HasWildcards(u"plain.txt"));
}

}  // namespace
}  // namespace qor::platform
