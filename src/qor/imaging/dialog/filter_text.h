// The dialog's filter list from the enumFILTER flags, and the small text helpers of the
// image dialog.
#pragma once

#include <cstdint>

#include "qor/core/value/Text.h"

namespace qor::dialog {

/// "label NUL pattern" pairs joined by NUL, in the table's order (not the flags' values);
/// the all-files flag alone when set; empty text for no flag. The caller appends the NUL
/// that, with the string's end, closes the list.
Text BuildFilterText(int32_t filter);

/// The text before the first NUL (all of it when there is none).
Text TrimAtNull(TextView text);

}  // namespace qor::dialog
