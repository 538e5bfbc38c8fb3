// Words and delimiters. Both scans are single passes; the delimiter test of the splitter
// uses a bit table for Latin-1 so a long delimiter list costs nothing per character.
#include "qor/text/words.h"

#include <bitset>

#include "qor/core/runtime/ErrorInfo.h"

namespace qor::text {

namespace {

bool IsAtoZ(char16_t c) {
  const char16_t upper = UpperChar(c);
  return upper >= u'A' && upper <= u'Z';
}

// A 1-based position that no longer fits the 16-bit counters.
void CheckPosition(size_t zero_based) {
  if (zero_based + 1 > kMaxPosition) Raise(err::kOverflow);
}

class DelimiterSet {
 public:
  explicit DelimiterSet(TextView delimiters) : delimiters_(delimiters) {
    for (char16_t c : delimiters) {
      if (c < 256) latin1_.set(c);
    }
  }
  bool Contains(char16_t c) const { return c < 256 ? latin1_.test(c) : delimiters_.find(c) != TextView::npos; }

 private:
  TextView delimiters_;
  std::bitset<256> latin1_;
};

}  // namespace

Text FirstWord(TextView text) {
  if (text.find_first_not_of(u' ') == TextView::npos) return Text();
  size_t start = 0;
  while (true) {
    if (start == text.size()) Raise(err::kInvalidArgument);
    CheckPosition(start);
    if (IsAtoZ(text[start])) break;
    ++start;
  }
  const size_t space = text.find(u' ', start);
  if (space != TextView::npos) CheckPosition(space);
  const size_t end = space == TextView::npos ? text.size() : space;
  return UpperCase(Trim(text.substr(start, end - start)));
}

bool IsDelimiterOf(TextView character, TextView delimiters) {
  return !delimiters.empty() && FindText(delimiters, character) != TextView::npos;
}

std::vector<Text> SplitAtDelimiters(TextView input, TextView delimiters, bool include_delimiter) {
  if (input.size() >= kMaxPosition) Raise(err::kOverflow);
  const DelimiterSet set(delimiters);
  std::vector<Text> words(1);
  size_t word_start = 0;   // the pending word is input[word_start, pos)
  bool word_blank = true;  // it holds spaces only (or nothing)
  for (size_t pos = 0; pos < input.size(); ++pos) {
    const char16_t c = input[pos];
    if (!set.Contains(c)) {
      word_blank = word_blank && c == u' ';
      continue;
    }
    if (!word_blank) {
      words.back().assign(input.substr(word_start, pos - word_start));
      words.emplace_back();
    }
    if (include_delimiter) {
      words.back().assign(1, c);
      words.emplace_back();
    }
    word_start = pos + 1;
    word_blank = true;
  }
  if (!word_blank) words.back().assign(input.substr(word_start));
  return words;
}

}  // namespace qor::text
