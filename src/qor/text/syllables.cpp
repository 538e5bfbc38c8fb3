// The syllable splitter.
//
// The syllable being built is always a contiguous run of the word, so it is held as two
// indices instead of a text: every character that enters it is the current one, and a run
// that starts over starts at the current one. The only spaces that ever enter it do so
// alone (a space joins only an empty syllable, and closes any other), so dropping spaces
// at its ends leaves either the whole run or nothing. Its class pattern is needed only to
// ask whether it is one consonant, which is a length and one lookup.
#include "qor/text/syllables.h"

#include "qor/text/letter_classes.h"

namespace qor::text {

namespace {

bool IsLetter(CharClass c) { return c == CharClass::kVowel || c == CharClass::kConsonant; }

// Two vowels that stay in separate syllables: two strong ones, accented or not; a plain
// strong one before an accented weak one; an accented weak one before a plain strong one.
bool IsHiatus(char before, char after) {
  const bool strong_before = before == 'f' || before == 'F';
  const bool strong_after = after == 'f' || after == 'F';
  return (strong_before && strong_after) || (before == 'f' && after == 'D') || (before == 'D' && after == 'f');
}

class Splitter {
 public:
  Splitter(TextView word, std::vector<SyllableSpan>& out) : word_(word), out_(out), latin1_(Latin1Letters()) {}

  void Run() {
    const size_t n = word_.size();
    for (size_t pos = 0; pos < n; ++pos) Step(pos, pos + 1 == n);
    if (!Empty()) Close();
  }

 private:
  bool Empty() const { return start_ == end_; }
  void Join(size_t pos) {
    if (Empty()) start_ = pos;
    end_ = pos + 1;
  }
  void Close() {
    out_.push_back({static_cast<uint32_t>(start_), static_cast<uint32_t>(end_ - start_)});
    start_ = end_;
  }
  // Closes the syllable and starts the next one with the current character.
  void SplitAt(size_t pos) {
    Close();
    start_ = pos;
    end_ = pos + 1;
  }
  void DropBlanks() {
    while (start_ < end_ && word_[start_] == u' ') ++start_;
    while (end_ > start_ && word_[end_ - 1] == u' ') --end_;
  }

  void Step(size_t pos, bool last) {
    // The previous character is the last one of the syllable, read before blanks go;
    // without one, its class matches no rule.
    const LetterInfo previous = Empty() ? LetterInfo{} : Info(end_ - 1);
    const CharClass before = previous.cls;
    const LetterInfo current = Info(pos);
    DropBlanks();

    if (!IsLetter(current.cls)) {
      // Digits, punctuation and spaces start an empty syllable or close the one being built.
      const bool was_empty = Empty();
      Join(pos);
      if (!was_empty) Close();
      return;
    }
    if (Empty()) {
      Join(pos);
      if (last) Close();
      return;
    }
    if (last) {
      if (before != CharClass::kConsonant && current.accented_vowel) {
        Close();
        Join(pos);
      } else {
        Join(pos);
      }
      Close();
      return;
    }
    const LetterInfo next = Info(pos + 1);
    if (current.cls == CharClass::kVowel) {
      if (before == CharClass::kVowel && IsHiatus(previous.kind, current.kind)) {
        SplitAt(pos);
      } else {
        Join(pos);
      }
      return;
    }
    ConsonantStep(pos, before, current, next);
  }

  void ConsonantStep(size_t pos, CharClass before, const LetterInfo& current, const LetterInfo& next) {
    // A lone consonant takes the next one: the pairs 'bl', 'tr', 'ch', 'll' form here.
    if (end_ - start_ == 1 && Info(start_).cls == CharClass::kConsonant) {
      Join(pos);
      return;
    }
    const CharClass after = next.cls;
    bool split = true;
    if (before == CharClass::kVowel && after == CharClass::kConsonant) {
      const bool double_l = current.lower == u'l' && next.lower == u'l';
      split = double_l || !current.joins_before_consonant;
    } else if (before == CharClass::kConsonant && after == CharClass::kConsonant) {
      split = next.liquid;
    }
    if (split) {
      SplitAt(pos);
    } else {
      Join(pos);
    }
  }

  LetterInfo Info(size_t pos) const { return InfoOf(word_[pos], latin1_); }

  TextView word_;
  std::vector<SyllableSpan>& out_;
  const LetterInfo* latin1_;
  size_t start_ = 0;  // the syllable being built is word_[start_, end_)
  size_t end_ = 0;
};

}  // namespace

void SplitSyllables(TextView word, std::vector<SyllableSpan>& out) {
  if (word.size() <= 2) {
    out.push_back({0, static_cast<uint32_t>(word.size())});
    return;
  }
  Splitter(word, out).Run();
}

}  // namespace qor::text
