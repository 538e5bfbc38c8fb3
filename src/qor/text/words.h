// Words and delimiters: the first word of a text and the splitting of a text at delimiter
// characters. Failures are raised (error 5 for a text without a letter, 6 for positions
// past the 16-bit limit).
#pragma once

#include <vector>

#include "qor/core/value/Text.h"

namespace qor::text {

/// Positions in these operations are signed 16-bit: this is the highest one.
inline constexpr size_t kMaxPosition = 32767;

/// The delimiters of SplitWords: punctuation, brackets, space, the line breaks and TAB.
inline constexpr TextView kWordDelimiters = u" _-,;.[]{}()/¿?<>*\r\n\r\n\t";

/// The first word that starts with a letter A-Z (either case), up to the next space, upper-cased.
Text FirstWord(TextView text);
/// True when `character` occurs, as a whole and exactly, in a non-empty `delimiters`.
bool IsDelimiterOf(TextView character, TextView delimiters);
/// The words between delimiters (each character of `delimiters` is one), optionally with
/// the delimiters as elements of their own; never empty.
std::vector<Text> SplitAtDelimiters(TextView input, TextView delimiters, bool include_delimiter);

}  // namespace qor::text
