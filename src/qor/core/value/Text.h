// Text: counted 16-bit strings, the UTF-8 boundary, blanks and the platform's case mapping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qor/core/runtime/Export.h"

QOR_API_BEGIN

namespace qor {

/// The library's text: counted 16-bit characters, so positions, lengths and the
/// 16-bit overflow limits behave as callers of the original component expect.
using Text = std::u16string;
using TextView = std::u16string_view;

/// UTF-8 -> UTF-16. Invalid sequences become U+FFFD.
Text FromUtf8(std::string_view utf8);
/// UTF-16 -> UTF-8. Unpaired surrogates become U+FFFD.
std::string ToUtf8(TextView text);

/// Blanks are U+0020 only: tabs and line breaks are data.
Text Trim(TextView text);
Text LTrim(TextView text);
Text RTrim(TextView text);

/// Simple (one-to-one) case mapping of the platform's UTF-8 locale.
char16_t UpperChar(char16_t c);
char16_t LowerChar(char16_t c);
Text UpperCase(TextView text);
Text LowerCase(TextView text);

/// Comparison and search that ignore letter case (simple upper-case folding).
bool EqualsNoCase(TextView a, TextView b);
/// Position of `needle` in `haystack` at or after `from`, ignoring case; npos when absent.
size_t FindNoCase(TextView haystack, TextView needle, size_t from = 0);
/// `haystack.find(needle, from)`, in time linear in both lengths whatever they repeat.
size_t FindText(TextView haystack, TextView needle, size_t from = 0);

/// The single-byte system code page (Windows-1252 by default).
/// `ok` is set false when a character has no byte in it (the byte becomes '?').
std::string ToCodePage(TextView text, bool* ok = nullptr);
Text FromCodePage(std::string_view bytes);

/// Decimal text of an integer, used by the messages "…error N: …".
Text NumberText(int64_t value);

}  // namespace qor

QOR_API_END
