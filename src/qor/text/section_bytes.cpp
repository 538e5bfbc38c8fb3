#include "qor/text/section_bytes.h"

#include <algorithm>
#include <cstring>

#include "qor/core/value/Text.h"

namespace qor::text {
namespace {

constexpr std::string_view kEndMarker = "[FINSECCION]";

bool PrintableAscii(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

constexpr size_t kReportEvery = size_t{8} << 20;

// Tells `passed` of the search's progress at most once per kReportEvery bytes.
struct Progress {
  const std::function<void(size_t)>& passed;
  size_t next = kReportEvery;
  void At(size_t offset) {
    if (!passed || offset < next) return;
    passed(offset);
    next = offset + kReportEvery;
  }
};

// The first "[" at or after `from`. A long stretch without one (a large value) is searched a
// report's length at a time, so the bytes it passes are given back as they are passed.
size_t FindOpening(std::string_view bytes, size_t from, Progress& progress) {
  while (from < bytes.size()) {
    const size_t stop = from + std::min(bytes.size() - from, kReportEvery);
    if (const void* at = std::memchr(bytes.data() + from, '[', stop - from)) {
      return static_cast<size_t>(static_cast<const char*>(at) - bytes.data());
    }
    progress.At(stop);
    from = stop;
  }
  return std::string_view::npos;
}

// The first "[…]" text `wanted` at or after `from`, ASCII letters in either case.
size_t FindBracketed(std::string_view bytes, std::string_view wanted, size_t from, Progress& progress) {
  for (size_t at = FindOpening(bytes, from, progress); at != std::string_view::npos;
       at = FindOpening(bytes, at + 1, progress)) {
    progress.At(at);
    if (bytes.size() - at < wanted.size()) return std::string_view::npos;
    if (SameNoCase(bytes.substr(at, wanted.size()), wanted)) return at;
  }
  return std::string_view::npos;
}

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// The end of the first line after the one holding `at` that starts with "[" and has a "]"
// (a section header line); npos when there is none, or when it is "[]", which names none.
size_t NextHeaderLineEnd(std::string_view bytes, size_t at, Progress& progress) {
  size_t lineBreak = at;
  while (lineBreak < bytes.size() && !IsBreak(bytes[lineBreak])) ++lineBreak;
  for (size_t open = bytes.find('[', lineBreak); open != std::string_view::npos; open = bytes.find('[', open + 1)) {
    progress.At(open);
    if (!IsBreak(bytes[open - 1])) continue;  // not at the start of a line
    size_t end = open + 1;
    while (end < bytes.size() && !IsBreak(bytes[end]) && bytes[end] != ']') ++end;
    if (end < bytes.size() && bytes[end] == ']') {
      if (end == open + 1) return std::string_view::npos;  // "[]" names no section: none ends this one
      while (end < bytes.size() && !IsBreak(bytes[end])) ++end;
      return end;
    }
    open = end - 1;  // the rest of this line holds no header
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> SectionBytes(std::string_view file, const std::string& name, const std::string& next,
                                             const std::function<void(size_t)>& passed) {
  if (!PrintableAscii(name) || !PrintableAscii(next)) return std::nullopt;
  const std::string header = "[" + name + "]";
  Progress progress{passed};
  const size_t start = FindBracketed(file, header, 0, progress);
  if (start == std::string_view::npos) return std::string_view();
  // The body starts one character after the header (the reader skips it), so an end found
  // sooner is no end.
  const size_t bodyStart = std::min(start + header.size() + 1, file.size());
  size_t end = std::string_view::npos;
  static const std::function<void(size_t)> kNothing;
  Progress inSection{kNothing};  // the section's bytes are read again: they are not given up
  if (next.empty()) {
    end = NextHeaderLineEnd(file, start, inSection);
  } else if (const size_t at = FindBracketed(file, "[" + next + "]", bodyStart, inSection);
             at != std::string_view::npos) {
    end = at + next.size() + 2;
  }
  if (end == std::string_view::npos) {
    const size_t marker = FindBracketed(file, kEndMarker, bodyStart, inSection);
    end = marker == std::string_view::npos ? file.size() : marker + kEndMarker.size();
  }
  return file.substr(start, end - start);
}

// Every line ending (LF, CR LF or a lone CR) as the CR LF the library reads.
Text WithCrLf(const Text& text) {
  Text out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      out += u"\r\n";
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The name of the first section header line after the header of `name`; empty when none.
Text NextHeaderName(const Text& text, const Text& name) {
  const size_t at = FindNoCase(text, u"[" + name + u"]");  // in linear time, as the body is found
  if (at == Text::npos) return Text();
  for (size_t line = text.find(u"\r\n", at); line != Text::npos; line = text.find(u"\r\n", line + 2)) {
    const size_t start = line + 2;
    if (start >= text.size() || text[start] != u'[') continue;
    // The "]" is looked for on this line only, so lines of "[" cost their own length.
    const TextView header = TextView(text).substr(start, text.find(u"\r\n", start) - start);
    const size_t close = header.find(u']');
    if (close != TextView::npos) return Text(header.substr(1, close - 1));
  }
  return Text();
}

}  // namespace qor::text
