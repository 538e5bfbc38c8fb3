// Text: counted 16-bit strings, the UTF-8 boundary, blanks and the platform's case mapping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qor/core/runtime/Export.h"

namespace qor {

/// The library's text: counted 16-bit characters, so positions, lengths and the
/// 16-bit overflow limits behave as the library's callers expect.
using Text = std::u16string;
/// A view of text the callee reads and does not keep.
using TextView = std::u16string_view;

/// UTF-8 -> UTF-16. Invalid sequences become U+FFFD.
QOR_API Text FromUtf8(std::string_view utf8);
/// UTF-16 -> UTF-8. Unpaired surrogates become U+FFFD.
QOR_API std::string ToUtf8(TextView text);

/// The text without blanks at both ends. Blanks are U+0020 only: tabs and line breaks are data.
QOR_API Text Trim(TextView text);
/// The text without blanks (U+0020) at its start.
QOR_API Text LTrim(TextView text);
/// The text without blanks (U+0020) at its end.
QOR_API Text RTrim(TextView text);

/// The upper case of a character: simple (one-to-one) Unicode case mapping.
QOR_API char16_t UpperChar(char16_t c);
/// The lower case of a character (simple case mapping).
QOR_API char16_t LowerChar(char16_t c);
/// The text in upper case, character by character (simple case mapping).
QOR_API Text UpperCase(TextView text);
/// The text in lower case, character by character (simple case mapping).
QOR_API Text LowerCase(TextView text);

/// Comparison and search that ignore letter case (simple upper-case folding).
QOR_API bool EqualsNoCase(TextView a, TextView b);
/// Position of `needle` in `haystack` at or after `from`, ignoring case; npos when absent.
QOR_API size_t FindNoCase(TextView haystack, TextView needle, size_t from = 0);
/// `haystack.find(needle, from)`, in time linear in both lengths whatever they repeat.
QOR_API size_t FindText(TextView haystack, TextView needle, size_t from = 0);

/// The text in the single-byte system code page (Windows-1252 by default).
/// `ok` is set false when a character has no byte in it (the byte becomes '?').
QOR_API std::string ToCodePage(TextView text, bool* ok = nullptr);
/// Bytes of the system code page as text.
QOR_API Text FromCodePage(std::string_view bytes);

/// Decimal text of an integer, used by the messages "…error N: …".
QOR_API Text NumberText(int64_t value);

}  // namespace qor
