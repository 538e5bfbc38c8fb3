// Section body reading. The body is trusted to be text only: nothing here allocates per
// character, and every function is one pass over its input, so a body of the largest size
// the 16-bit counts allow is read in linear time.
#include "qor/config/section_lines.h"

#include <algorithm>

namespace qor::config {

std::vector<LineSpan> SplitLines(TextView text) {
  std::vector<LineSpan> lines;
  if (text.empty()) return lines;
  size_t start = 0;
  while (true) {
    size_t end = text.find(u"\r\n", start);
    if (end == TextView::npos) {
      lines.push_back({start, text.size() - start});
      return lines;
    }
    lines.push_back({start, end - start});
    start = end + 2;
  }
}

size_t PartCount(TextView line) { return static_cast<size_t>(std::count(line.begin(), line.end(), u'=')) + 1; }

std::optional<Entry> ParseEntry(TextView line) {
  const size_t equals = line.find(u'=');
  if (equals == TextView::npos) return std::nullopt;
  // Everything after the first "=" is the value, further "=" signs included.
  return Entry{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

std::vector<Text> SplitColumns(TextView value) {
  std::vector<Text> columns;
  size_t start = 0;
  while (true) {
    size_t end = value.find(kColumnSeparator, start);
    if (end == TextView::npos) {
      columns.emplace_back(value.substr(start));
      return columns;
    }
    columns.emplace_back(value.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace qor::config
