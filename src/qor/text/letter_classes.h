// Letter classes of Spanish text: the character class ("v", "c", "n", "o") and the vowel
// kind ("f", "F", "d", "D", "?"), with a per-character table for the syllable splitter.
#pragma once

#include <cstdint>

#include "qor/core/value/Text.h"

namespace qor::text {

enum class CharClass : uint8_t { kVowel, kConsonant, kDigit, kOther };

/// Everything the splitter asks about one character, looked up on its lower-case form.
struct LetterInfo {
  CharClass cls = CharClass::kOther;
  char kind = '?';                      // vowel kind: f strong, F accented strong, d weak, D accented weak
  bool joins_before_consonant = false;  // r l n m s z g k x: stays with the vowel before it
  bool liquid = false;                  // r l: closes a pair with the consonant before it
  bool accented_vowel = false;          // á é í ó ú
  char16_t lower = 0;                   // the lower-case character
};

/// The facts about every Latin-1 character, where all members of the sets lie.
const LetterInfo* Latin1Letters();
/// The facts about a character beyond Latin-1 (a letter only if it lower-cases into it).
LetterInfo InfoBeyondLatin1(char16_t c);

/// The facts about `c`, through the core's case mapping (so 'Ñ' is a consonant).
/// `latin1` is Latin1Letters(), fetched once by a caller that looks up many characters.
inline LetterInfo InfoOf(char16_t c, const LetterInfo* latin1 = Latin1Letters()) {
  return c < 256 ? latin1[c] : InfoBeyondLatin1(c);
}

inline constexpr TextView kVowels = u"aeiouáéíóú";
inline constexpr TextView kConsonants = u"bcdfghjklmnñpqrstvwxyz";
inline constexpr TextView kDigits = u"0123456789";

/// The class code of a text: its lower-case form is looked up as a contiguous part of
/// each set in turn; a longer text is classified as a whole and the empty text is "v".
Text CharacterClassCode(TextView text);
/// The vowel kind code of a text, with the same whole-text rule ("" is "f").
Text VowelKindCode(TextView text);
/// The class codes of the characters of `text`, concatenated.
Text ClassPattern(TextView text);

}  // namespace qor::text
