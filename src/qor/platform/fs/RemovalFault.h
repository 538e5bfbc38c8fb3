// A fault the tests inject into DeleteFolder; private to the library (not exported).
#pragma once

#include <cstddef>

namespace qor::platform::testing {

/// Makes the removal of an entry in DeleteFolder on this thread fail with `errnum` after
/// `removals` entries went, as a busy or immutable file would. errnum 0 clears it.
void FailRemovalAfter(size_t removals, int errnum);

}  // namespace qor::platform::testing
