// The matcher walks pattern and name once, remembering only the last "*": when a later
// literal fails, that star takes one more character and matching resumes from there.
// Earlier stars never need revisiting, which keeps the worst case quadratic.
#include "qor/platform/fs/Wildcard.h"

namespace qor::platform {
namespace {

bool SameLetter(char16_t a, char16_t b) {
  if (a == b) return true;
  if (a < 0x80 && b < 0x80) {  // ASCII folds without the locale
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
    return a == b;
  }
  return UpperChar(a) == UpperChar(b);
}

bool MatchPlain(TextView pattern, TextView name) {
  size_t p = 0, n = 0;
  size_t star = TextView::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || SameLetter(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (star != TextView::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace

bool WildcardMatch(TextView pattern, TextView name) {
  if (MatchPlain(pattern, name)) return true;
  // "name.*" also stands for "name" without any extension.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*") {
    return MatchPlain(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

bool HasWildcards(TextView text) { return text.find_first_of(u"*?") != TextView::npos; }

}  // namespace qor::platform
