// Section bodies. Every search ignores letter case, the removal of end markers inside a
// body included. The clean-up works on indices into the text and copies the body once.
#include "qor/text/sections.h"

namespace qor::text {

namespace {

Text Header(TextView name) {
  Text header;
  header.reserve(name.size() + 2);
  header.push_back(u'[');
  header.append(name);
  header.push_back(u']');
  return header;
}

bool IsLineBreakOrTab(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r'; }

// Spaces off both ends; then tabs and line breaks off both ends, one from each end per
// round, until neither end has one (a space uncovered this way stops the round); then
// spaces off both ends again.
TextView CleanBody(TextView body) {
  size_t b = 0;
  size_t e = body.size();
  auto trim_spaces = [&] {
    while (b < e && body[b] == u' ') ++b;
    while (e > b && body[e - 1] == u' ') --e;
  };
  trim_spaces();
  while (b < e) {
    bool removed = false;
    if (IsLineBreakOrTab(body[b])) {
      ++b;
      removed = true;
    }
    if (b < e && IsLineBreakOrTab(body[e - 1])) {
      --e;
      removed = true;
    }
    if (!removed) break;
  }
  trim_spaces();
  return body.substr(b, e - b);
}

// `body` with every end marker taken out, in one left-to-right pass.
Text WithoutEndMarkers(TextView body) {
  Text out;
  out.reserve(body.size());
  size_t from = 0;
  for (size_t at = FindNoCase(body, kSectionEndMarker, 0); at != TextView::npos;
       at = FindNoCase(body, kSectionEndMarker, from)) {
    out.append(body.substr(from, at - from));
    from = at + kSectionEndMarker.size();
  }
  out.append(body.substr(from));
  return out;
}

// The body from `start` up to the end marker, or to the end of the text.
TextView BodyToEndMarker(TextView text, size_t start) {
  const size_t marker = FindNoCase(text, kSectionEndMarker, start);
  return text.substr(start, marker == TextView::npos ? TextView::npos : marker - start);
}

}  // namespace

Text SectionBody(TextView text, TextView section, TextView next_section) {
  const Text header = Header(section);
  const size_t at = FindNoCase(text, header, 0);
  if (at == TextView::npos) return Text();
  // The one character after "]" (normally the CR of the line break) is not part of the body.
  const size_t start = at + header.size() + 1;
  if (start >= text.size()) return Text();

  if (next_section.empty()) return Text(CleanBody(BodyToEndMarker(text, start)));
  const size_t next = FindNoCase(text, Header(next_section), start);
  if (next == TextView::npos) return Text(CleanBody(BodyToEndMarker(text, start)));
  const Text body = WithoutEndMarkers(text.substr(start, next - start));
  return Text(CleanBody(body));
}

}  // namespace qor::text
