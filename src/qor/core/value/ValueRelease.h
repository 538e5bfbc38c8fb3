// Freeing the values an object holds without recursion. Objects that hold values (a
// collection's items, a variable's value) can be chained, each holding the next, as long as a
// script likes, one request at a time; freeing the head of such a chain would otherwise
// recurse once per link and overflow the stack. Here an object freed while another is being
// freed on the same thread hands its values over, and the outermost release frees them one
// after another.
#pragma once

#include "qor/core/value/Variant.h"

namespace qor {

/// Empties `value`, freeing what it held now, or after the release already under way on this
/// thread when there is one. Values that hold no object and no array are left to their own
/// destructor.
void ReleaseValue(Variant& value) noexcept;

}  // namespace qor
