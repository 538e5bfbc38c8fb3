// Checks the automation host makes on a raw request line before the JSON reader sees it:
// a bounded line read, the nesting depth and the UTF-8 encoding. Each is a single pass over
// the bytes, so no line, however built, can exhaust the stack or the memory of the host.
#pragma once

#include <cstddef>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

namespace qor::tool {

enum class LineRead { kLine, kTooLong, kEnd };

/// Reads the next line (its line break dropped) into `line`. A line of more than
/// `max_bytes` bytes is consumed to its end but not kept (kTooLong). kEnd: nothing left.
LineRead ReadBoundedLine(std::streambuf& in, size_t max_bytes, std::string& line);

/// Whether the arrays and objects of a JSON text nest deeper than `max_depth` levels.
/// Brackets inside strings do not count; the text need not be valid JSON.
bool NestsDeeperThan(std::string_view json_text, size_t max_depth);

/// A malformed UTF-8 sequence: where it starts and its bytes written as \xHH escapes.
struct BadUtf8 {
  size_t offset;
  std::string escaped;
};

/// The first malformed sequence of `text` (overlong forms, surrogates and code points
/// above U+10FFFF included); none when the whole text is well-formed UTF-8.
std::optional<BadUtf8> FirstBadUtf8(std::string_view text);

}  // namespace qor::tool
