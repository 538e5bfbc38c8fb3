// The colour under transparent pixels when the caller names none.
#pragma once

#include <cstdint>

namespace qor::platform {

/// The button face, as a system colour (resolved when used): the background of a new control.
inline constexpr uint32_t kDefaultBackground = 0x8000000F;

}  // namespace qor::platform
