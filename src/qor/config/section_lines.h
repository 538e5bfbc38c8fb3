// Reading a section body: lines at CR LF, entries "key = value", and the column names of
// the DEFCMP entry. Pure functions over the text; the class decides what to keep.
#pragma once

#include <optional>
#include <vector>

#include "qor/core/value/Text.h"

namespace qor::config {

/// The column separator inside a value.
inline constexpr char16_t kColumnSeparator = u'\u00AC';  // "¬"
/// The key whose value names the columns (compared in upper case).
inline constexpr TextView kColumnHeaderKey = u"DEFCMP";
/// Counts held in 16 bits overflow above this.
inline constexpr size_t kMaxCount = 32767;

/// A line of the body: its position and length in the text.
struct LineSpan {
  size_t start;
  size_t length;
};

/// The lines of `text`, cut at every CR LF (a lone CR or LF is data). The empty text has none.
std::vector<LineSpan> SplitLines(TextView text);

struct Entry {
  Text key;
  Text value;
};

/// The number of parts a line falls into when cut at every "=".
size_t PartCount(TextView line);

/// The entry a line stands for: key before the first "=", value after it, both without blanks
/// at their ends; none for a line without "=". Blanks are U+0020 only, so a tab is data.
std::optional<Entry> ParseEntry(TextView line);

/// The text cut at every "¬", untrimmed; empty pieces count.
std::vector<Text> SplitColumns(TextView value);

}  // namespace qor::config
