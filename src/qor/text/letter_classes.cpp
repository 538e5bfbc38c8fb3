// Letter classes. The sets are tested on the lower-case form given by the core's case
// mapping; the table covers Latin-1, where every member of every set lies, and a
// character beyond it is looked up through its lower-case form (the Kelvin sign is 'k').
#include "qor/text/letter_classes.h"

#include <array>

namespace qor::text {

namespace {

constexpr TextView kStrong = u"aeo";
constexpr TextView kStrongAccented = u"áéó";
constexpr TextView kWeak = u"iu";
constexpr TextView kWeakAccented = u"íú";
constexpr TextView kJoinsBeforeConsonant = u"rlnmszgkx";
constexpr TextView kLiquids = u"rl";
constexpr TextView kAccentedVowels = u"áéíóú";

bool In(TextView set, TextView text) { return set.find(text) != TextView::npos; }

CharClass ClassOfLower(TextView lower) {
  if (In(kVowels, lower)) return CharClass::kVowel;
  if (In(kConsonants, lower)) return CharClass::kConsonant;
  if (In(kDigits, lower)) return CharClass::kDigit;
  return CharClass::kOther;
}

char KindOfLower(TextView lower) {
  if (!In(kVowels, lower)) return '?';
  if (In(kStrong, lower)) return 'f';
  if (In(kStrongAccented, lower)) return 'F';
  if (In(kWeak, lower)) return 'd';
  if (In(kWeakAccented, lower)) return 'D';
  return '?';
}

LetterInfo Describe(char16_t c) {
  LetterInfo info;
  info.lower = LowerChar(c);
  const TextView one(&info.lower, 1);
  info.cls = ClassOfLower(one);
  info.kind = KindOfLower(one);
  info.joins_before_consonant = In(kJoinsBeforeConsonant, one);
  info.liquid = In(kLiquids, one);
  info.accented_vowel = In(kAccentedVowels, one);
  return info;
}

const char16_t kClassCodes[] = {u'v', u'c', u'n', u'o'};

}  // namespace

const LetterInfo* Latin1Letters() {
  static const std::array<LetterInfo, 256> table = [] {
    std::array<LetterInfo, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = Describe(static_cast<char16_t>(c));
    return t;
  }();
  return table.data();
}

LetterInfo InfoBeyondLatin1(char16_t c) {
  const char16_t lower = LowerChar(c);
  if (lower < 256) return Latin1Letters()[lower];
  LetterInfo other;
  other.lower = lower;
  return other;
}

Text CharacterClassCode(TextView text) { return Text(1, kClassCodes[static_cast<int>(ClassOfLower(LowerCase(text)))]); }

Text VowelKindCode(TextView text) { return Text(1, static_cast<char16_t>(KindOfLower(LowerCase(text)))); }

Text ClassPattern(TextView text) {
  Text pattern(text.size(), u'o');
  for (size_t i = 0; i < text.size(); ++i) pattern[i] = kClassCodes[static_cast<int>(InfoOf(text[i]).cls)];
  return pattern;
}

}  // namespace qor::text
