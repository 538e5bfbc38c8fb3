// Named sections of a configuration text: "[" name "]", a line break, the body, and then
// the end marker "[FINSECCION]", the header of a following section, or the end of the text.
#pragma once

#include "qor/core/value/Text.h"

namespace qor::text {

inline constexpr TextView kSectionEndMarker = u"[FINSECCION]";

/// The body of the first section named `section` (letter case ignored), cleaned of spaces,
/// tabs and line breaks at its ends; empty when there is no such section. When `next_section`
/// is not empty, the body ends at that section's header and loses every end marker inside it.
Text SectionBody(TextView text, TextView section, TextView next_section);

}  // namespace qor::text
