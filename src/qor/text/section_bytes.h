// Finding a section in the bytes of a configuration file, so that only the section found is
// converted to text: the search costs a pass over the bytes before it (a memchr for "["),
// whatever the file's length, and memory only for the section.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qor/core/value/Text.h"

namespace qor::text {

/// The bytes of `file` from the first header "[name]" (ASCII letters in either case) up to
/// where the section ends as the section command ends it: the line of the next section header
/// (or, with `next` given, the first "[next]"), else the first "[FINSECCION]", else the end of
/// the file. Empty when the header is not there. Nothing when a name holds anything but
/// printable ASCII: the whole file must then be converted and searched as text.
/// `passed` (when given) is told, every few megabytes, that the search has left the bytes
/// before an offset behind, and will not read them again unless they are in the section.
std::optional<std::string_view> SectionBytes(std::string_view file, const std::string& name, const std::string& next,
                                             const std::function<void(size_t)>& passed = {});

/// Every line ending (LF, CR LF or a lone CR) as the CR LF the library reads.
Text WithCrLf(const Text& text);
/// The name of the first section header line after the header of `name`; empty when none.
Text NextHeaderName(const Text& text, const Text& name);

}  // namespace qor::text
