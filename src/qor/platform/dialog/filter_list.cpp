/*
 * Splits a dialog's NUL-separated filter text into labelled pattern lists, taking a label and its
 * patterns per turn from one position that NextPiece moves on, and tests file names against an
 * entry's patterns.
 */
#include "qor/platform/dialog/filter_list.h"

#include "qor/platform/fs/Wildcard.h"

namespace qor::platform {

namespace {

// The next NUL-terminated piece from `pos`; npos for `pos` when the text ran out unterminated.
TextView NextPiece(TextView text, size_t& pos) {
  if (pos >= text.size()) {
    pos = TextView::npos;
    return {};
  }
  const size_t end = text.find(u'\0', pos);
  TextView piece = text.substr(pos, end == TextView::npos ? TextView::npos : end - pos);
  pos = end == TextView::npos ? text.size() : end + 1;
  return piece;
}

}  // namespace

std::vector<FilterEntry> ParseFilterText(TextView filter) {
  std::vector<FilterEntry> entries;
  size_t pos = 0;
  while (pos != TextView::npos && pos < filter.size()) {
    const TextView label = NextPiece(filter, pos);
    // A position already at the end means no pattern text follows the label, so the incomplete
    // pair is dropped.
    if (label.empty() || pos == TextView::npos || pos >= filter.size()) break;
    const TextView patterns = NextPiece(filter, pos);
    if (patterns.empty()) break;
    FilterEntry entry{Text(label), {}};
    size_t start = 0;
    // With "<=", "*.png;" yields a last empty piece, which is dropped; start then becomes 7, past
    // the size 6, and the loop ends.
    while (start <= patterns.size()) {
      size_t semi = patterns.find(u';', start);
      if (semi == TextView::npos) semi = patterns.size();
      Text one = Trim(patterns.substr(start, semi - start));
      if (!one.empty()) entry.patterns.push_back(std::move(one));
      start = semi + 1;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool MatchesFilter(const FilterEntry& entry, TextView name) {
  for (const Text& pattern : entry.patterns) {
    if (WildcardMatch(pattern, name)) return true;
  }
  return false;
}

}  // namespace qor::platform
