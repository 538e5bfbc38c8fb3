#include "qor/params/clause_conjuncts.h"

#include <utility>

namespace qor::params {

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Letters of any script, digits and the underscore make up a word.
bool IsWordChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c >= 0x80;
}

TextView TrimSpace(TextView t) {
  while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
  return t;
}

// Keeps the trimmed text of clause[begin, end) and where it stands.
void Keep(Conjuncts& out, TextView clause, size_t begin, size_t end) {
  const TextView item = TrimSpace(clause.substr(begin, end - begin));
  out.items.emplace_back(item);
  out.spans.emplace_back(static_cast<size_t>(item.data() - clause.data()), item.size());
}

// Just past the literal that opens at `at`, a doubled mark inside it standing for itself;
// npos when it never closes.
size_t LiteralEnd(TextView s, size_t at) {
  const char16_t mark = s[at];
  for (size_t j = at + 1; j < s.size(); ++j) {
    if (s[j] != mark) continue;
    if (j + 1 < s.size() && s[j + 1] == mark) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return TextView::npos;
}

bool IsLiteralMark(char16_t c) { return c == u'\'' || c == u'"' || c == u'#'; }

bool OpensComment(TextView s, size_t at) {
  return at + 1 < s.size() && ((s[at] == u'-' && s[at + 1] == u'-') || (s[at] == u'/' && s[at + 1] == u'*'));
}

bool IsDisjunction(TextView word) {
  return EqualsNoCase(word, u"OR") || EqualsNoCase(word, u"XOR") || EqualsNoCase(word, u"EQV") ||
         EqualsNoCase(word, u"IMP");
}

}  // namespace

std::optional<Conjuncts> SplitConjuncts(TextView clause) {
  Conjuncts out;
  if (TrimSpace(clause).empty()) return out;
  std::vector<std::pair<size_t, size_t>> spans;  // [begin, end) of each conjunct
  size_t start = 0;
  size_t depth = 0;
  bool between = false;  // the next top-level AND is a BETWEEN's own
  for (size_t i = 0; i < clause.size();) {
    const char16_t c = clause[i];
    if (IsLiteralMark(c)) {
      i = LiteralEnd(clause, i);
      if (i == TextView::npos) return std::nullopt;
      continue;
    }
    if (OpensComment(clause, i)) return std::nullopt;  // it could swallow what follows it
    if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (depth == 0 && IsWordChar(c)) {
      size_t end = i;
      while (end < clause.size() && IsWordChar(clause[end])) ++end;
      const TextView word = clause.substr(i, end - i);
      if (EqualsNoCase(word, u"AND")) {
        if (between) {
          between = false;
        } else {
          spans.emplace_back(start, i);
          start = end;
        }
      } else if (EqualsNoCase(word, u"BETWEEN")) {
        between = true;
      } else if (IsDisjunction(word)) {
        out.compound = true;
      }
      i = end;
      continue;
    }
    ++i;
  }
  if (depth != 0) return std::nullopt;
  spans.emplace_back(start, clause.size());
  if (out.compound) {
    Keep(out, clause, 0, clause.size());
    return out;
  }
  for (const auto& [begin, end] : spans) {
    Keep(out, clause, begin, end);
    if (out.items.back().empty()) return std::nullopt;
  }
  return out;
}

bool HasConjunct(TextView clause, TextView piece) {
  if (piece.empty()) return false;
  const std::optional<Conjuncts> split = SplitConjuncts(clause);
  if (!split || split->compound) return false;
  for (const Text& item : split->items) {
    if (item == piece) return true;
  }
  return false;
}

std::optional<Text> PutConjunct(TextView clause, TextView previous, TextView piece, bool add) {
  const std::optional<Conjuncts> split = SplitConjuncts(clause);
  if (!split) return std::nullopt;
  std::vector<Text> items;
  bool found = false;
  if (split->compound) {
    // The caller's disjunction is kept whole, bracketed, so a joined piece filters all of it.
    items.push_back(u"(" + split->items.front() + u")");
  } else {
    for (const Text& item : split->items) {
      if (!previous.empty() && item == previous) {
        found = true;
        if (!piece.empty()) items.emplace_back(piece);
      } else {
        items.push_back(item);
      }
    }
  }
  if (!found && add && !piece.empty()) items.emplace_back(piece);
  if (!found && !(add && !piece.empty())) return Text(clause);  // nothing to change: the caller's text stays as written
  Text out;
  for (const Text& item : items) {
    if (!out.empty()) out += kJoiner;
    out += item;
  }
  return out;
}

}  // namespace qor::params
