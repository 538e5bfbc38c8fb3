#include "AutomationHostInput.h"

#include <cstdint>

namespace qor::tool {

LineRead ReadBoundedLine(std::streambuf& in, size_t max_bytes, std::string& line) {
  line.clear();
  bool any = false;
  bool too_long = false;
  for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
    any = true;
    if (c == '\n') return too_long ? LineRead::kTooLong : LineRead::kLine;
    if (too_long) continue;
    if (line.size() == max_bytes) {
      // Dropped at once: the rest of the line is only counted past, never stored.
      too_long = true;
      std::string().swap(line);
      continue;
    }
    line.push_back(static_cast<char>(c));
  }
  if (!any) return LineRead::kEnd;
  return too_long ? LineRead::kTooLong : LineRead::kLine;
}

bool NestsDeeperThan(std::string_view json_text, size_t max_depth) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < json_text.size(); ++i) {
    const char c = json_text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped character cannot end the string
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

namespace {

// The range the second byte of a sequence must lie in, by its lead byte; the bytes after
// it are always 0x80 to 0xBF. Narrow ranges rule out overlong forms, surrogates and code
// points above U+10FFFF.
struct Lead {
  size_t length;
  uint8_t second_min, second_max;
};

std::optional<Lead> LeadOf(uint8_t b) {
  if (b < 0x80) return Lead{1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return Lead{2, 0x80, 0xBF};
  if (b == 0xE0) return Lead{3, 0xA0, 0xBF};
  if (b == 0xED) return Lead{3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return Lead{3, 0x80, 0xBF};
  if (b == 0xF0) return Lead{4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return Lead{4, 0x80, 0xBF};
  if (b == 0xF4) return Lead{4, 0x80, 0x8F};
  return std::nullopt;
}

std::string Escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

}  // namespace

std::optional<BadUtf8> FirstBadUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const std::optional<Lead> lead = LeadOf(static_cast<uint8_t>(text[i]));
    if (!lead) return BadUtf8{i, Escaped(text.substr(i, 1))};
    // Bytes [i, i + k) are a valid start of the sequence; the first one that is not ends it.
    size_t k = 1;
    for (; k < lead->length; ++k) {
      if (i + k >= text.size()) return BadUtf8{i, Escaped(text.substr(i))};
      const auto b = static_cast<uint8_t>(text[i + k]);
      const bool ok = k == 1 ? b >= lead->second_min && b <= lead->second_max : b >= 0x80 && b <= 0xBF;
      if (!ok) return BadUtf8{i, Escaped(text.substr(i, k + 1))};
    }
    i += k;
  }
  return std::nullopt;
}

}  // namespace qor::tool
