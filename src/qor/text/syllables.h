// The syllable splitter: one pass over a word, deciding at each character from the classes
// of the previous, current and next characters whether it closes the syllable being built,
// joins it or starts a new one. Pure: no prompts, no limits, no allocation per character.
#pragma once

#include <cstdint>
#include <vector>

#include "qor/core/value/Text.h"

namespace qor::text {

/// One syllable: `length` characters of the word from `start` (0-based).
struct SyllableSpan {
  uint32_t start;
  uint32_t length;
  friend bool operator==(const SyllableSpan&, const SyllableSpan&) = default;
};

/// Appends the syllables of `word` to `out`, in word order. Words of 2 characters or fewer
/// are one syllable as they stand. A space the rules drop belongs to no syllable, so the
/// spans need not cover the word.
void SplitSyllables(TextView word, std::vector<SyllableSpan>& out);

}  // namespace qor::text
