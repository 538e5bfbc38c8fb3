/*
 * Converts the library's 16-bit text to and from UTF-8 and Windows-1252 bytes, trims blanks, maps
 * letter case and searches. Case mapping has one root: UpperChar and LowerChar read a table for
 * the first 256 characters and ask the fixed locale for the rest. EqualsNoCase and FindNoCase fold
 * both sides through UpperChar. The shared state is that locale and the table, both built on first
 * use and not changed afterwards. Bad input does not stop a conversion: a substitute character
 * takes its place.
 */
#include "qor/core/value/Text.h"

#include <locale.h>
#include <clocale>
#include <cwctype>
#include <string>
#include <vector>

namespace qor {

Text FromUtf8(std::string_view s) {
  Text out;
  // UTF-16 needs at most one unit per UTF-8 byte (four bytes give two units), so this reservation
  // is enough.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The default stands for a byte that cannot start a sequence, such as a stray continuation
    // byte: one U+FFFD, and one byte consumed.
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 || (c >> 4) == 0xE || (c >> 3) == 0x1E) {
      len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
      char32_t v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      // Checked before the continuation bytes are read, so a sequence cut off by the end of the
      // input reads nothing past it.
      bool good = i + len <= s.size();
      for (size_t k = 1; good && k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) good = false;
        v = (v << 6) | (cc & 0x3F);
      }
      // Smallest code point that needs each length, indexed by the length. It rejects overlong
      // forms: C0 80 decodes to 0, which is below 0x80.
      static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (good && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        cp = v;
      } else {
        // Only the lead byte is dropped, so decoding resumes at the next one: E2 41 gives U+FFFD
        // and then "A".
        len = 1;
      }
    }
    i += len;
    if (cp >= 0x10000) {
      // Above 16 bits the character becomes a surrogate pair: U+1F600 leaves 0xF600, which gives
      // D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string ToUtf8(TextView t) {
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    char32_t cp = t[i];
    // A high surrogate counts only with a low one right after it; the pair is then consumed
    // together by the extra increment.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

Text Trim(TextView t) {
  size_t b = t.find_first_not_of(u' ');
  if (b == TextView::npos) return Text();
  size_t e = t.find_last_not_of(u' ');
  // A first non-blank exists here, so a last one does too, and e is never before b.
  return Text(t.substr(b, e - b + 1));
}

Text LTrim(TextView t) {
  size_t b = t.find_first_not_of(u' ');
  return b == TextView::npos ? Text() : Text(t.substr(b));
}

Text RTrim(TextView t) {
  size_t e = t.find_last_not_of(u' ');
  return e == TextView::npos ? Text() : Text(t.substr(0, e + 1));
}

namespace {

// The case-mapping locale: C.UTF-8, whose mapping is the simple Unicode one, whatever the
// user's locale says (a Turkish locale maps i to İ, which would change what the library
// matches and stores). Made once, never installed with setlocale.
locale_t CaseLocale() {
  // The initialiser runs once, even with several threads, and the locale is kept for the life of
  // the process.
  static locale_t loc = [] {
    const char* names[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8"};
    for (const char* name : names) {
      locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
      if (!l) continue;
      // A locale that opens may still map too little, so ñ must become Ñ before it is accepted;
      // otherwise it is freed and the next name is tried.
      if (towupper_l(L'\u00f1', l) == L'\u00d1') return l;
      freelocale(l);
    }
    return static_cast<locale_t>(0);
  }();
  return loc;
}

// ASCII and Latin-1 cover nearly every text the library sees; a table keeps them fast.
struct CaseTables {
  char16_t upper[256];
  char16_t lower[256];
  CaseTables() {
    locale_t loc = CaseLocale();
    for (int c = 0; c < 256; ++c) {
      // Without a usable locale only the ASCII letters change case.
      upper[c] = static_cast<char16_t>(loc ? towupper_l(c, loc) : (c >= 'a' && c <= 'z' ? c - 32 : c));
      lower[c] = static_cast<char16_t>(loc ? towlower_l(c, loc) : (c >= 'A' && c <= 'Z' ? c + 32 : c));
      // A simple mapping stays within 16 bits; ÿ -> Ÿ (U+0178) is the one Latin-1 case that leaves the block.
    }
  }
};

const CaseTables& Tables() {
  static const CaseTables tables;
  return tables;
}

}  // namespace

char16_t UpperChar(char16_t c) {
  if (c < 256) return Tables().upper[c];
  // Half of a surrogate pair is not a character by itself, so it passes unchanged.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  locale_t loc = CaseLocale();
  if (!loc) return c;
  wint_t u = towupper_l(c, loc);
  // A result wider than 16 bits would not fit the unit, so the character stays as it was.
  return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

char16_t LowerChar(char16_t c) {
  if (c < 256) return Tables().lower[c];
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  locale_t loc = CaseLocale();
  if (!loc) return c;
  wint_t l = towlower_l(c, loc);
  return l <= 0xFFFF ? static_cast<char16_t>(l) : c;
}

Text UpperCase(TextView t) {
  // The mapping is one unit to one unit, so the copy is changed in place and positions in it match
  // those in the original.
  Text out(t);
  for (char16_t& c : out) c = UpperChar(c);
  return out;
}

Text LowerCase(TextView t) {
  Text out(t);
  for (char16_t& c : out) c = LowerChar(c);
  return out;
}

bool EqualsNoCase(TextView a, TextView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Equal units skip the folding, which matters because most comparisons meet mostly equal text.
    if (a[i] != b[i] && UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

namespace {

// Knuth-Morris-Pratt over characters as `fold` gives them: each character of `hay` is looked
// at a bounded number of times, whatever the needle repeats.
template <class Fold>
size_t FindKmp(TextView hay, TextView needle, size_t from, Fold fold) {
  // The needle must not be empty, since folded[0] is read at once; both callers pass more than
  // kShortNeedle characters.
  std::u16string folded(needle.size(), u'\0');
  for (size_t i = 0; i < needle.size(); ++i) folded[i] = fold(needle[i]);
  std::vector<size_t> border(folded.size(), 0);  // longest proper border of folded[0, i]
  // Each prefix extends the border of the one before, or falls back to a shorter one: "aab" gives
  // 0, 1, 0.
  for (size_t i = 1, k = 0; i < folded.size(); ++i) {
    while (k > 0 && folded[i] != folded[k]) k = border[k - 1];
    if (folded[i] == folded[k]) ++k;
    border[i] = k;
  }
  for (size_t i = from, k = 0; i < hay.size(); ++i) {
    const char16_t c = fold(hay[i]);
    while (k > 0 && c != folded[k]) k = border[k - 1];
    if (c == folded[k]) ++k;
    // Returning on a full match keeps k inside folded. In "xaab" the needle "aab" ends at i = 3,
    // so the start is 3 + 1 - 3 = 1.
    if (k == folded.size()) return i + 1 - k;
  }
  return TextView::npos;
}

// A short needle is compared in place at each start, at most its length per character; a
// long one would make that quadratic.
constexpr size_t kShortNeedle = 64;

}  // namespace

size_t FindText(TextView hay, TextView needle, size_t from) {
  if (needle.size() <= kShortNeedle || needle.size() > hay.size()) return hay.find(needle, from);
  return FindKmp(hay, needle, from, [](char16_t c) { return c; });
}

size_t FindNoCase(TextView hay, TextView needle, size_t from) {
  // An empty needle matches at `from` itself, and must leave here because needle[0] is read below.
  if (needle.empty()) return from <= hay.size() ? from : TextView::npos;
  if (needle.size() > hay.size()) return TextView::npos;
  if (needle.size() > kShortNeedle) return FindKmp(hay, needle, from, UpperChar);
  const char16_t first = UpperChar(needle[0]);
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    if (UpperChar(hay[i]) != first) continue;
    if (EqualsNoCase(hay.substr(i, needle.size()), needle)) return i;
  }
  return TextView::npos;
}

namespace {
// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

std::string ToCodePage(TextView t, bool* ok) {
  std::string out;
  out.reserve(t.size());
  bool all = true;
  for (char16_t c : t) {
    // In these two ranges the byte has the same number as the character; 0x80 to 0x9F needs the
    // table.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    int byte = -1;
    for (int k = 0; k < 32; ++k) {
      if (kCp1252High[k] == c && c != 0) byte = 0x80 + k;
    }
    if (byte < 0) {
      all = false;
      out.push_back('?');
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  // Written once at the end, so the flag also becomes true when every character had a byte.
  if (ok) *ok = all;
  return out;
}

Text FromCodePage(std::string_view bytes) {
  Text out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    // Plain char may be signed, and a byte such as 0xF1 would then compare as negative.
    unsigned char b = static_cast<unsigned char>(ch);
    if (b >= 0x80 && b < 0xA0) {
      char16_t m = kCp1252High[b - 0x80];
      // An unassigned byte becomes the character of the same number.
      out.push_back(m ? m : static_cast<char16_t>(b));
    } else {
      out.push_back(b);
    }
  }
  return out;
}

Text NumberText(int64_t value) {
  std::string s = std::to_string(value);
  return Text(s.begin(), s.end());
}

}  // namespace qor
