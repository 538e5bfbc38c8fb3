// Byte buffers of the PNG decoder: growth leaves new bytes uninitialised, so the large
// image buffers are not zeroed before every byte is overwritten anyway.
#pragma once

#include <cstdint>

#include "qor/platform/memory/UninitialisedVector.h"

namespace qor::png {

using Bytes = UninitialisedVector<uint8_t>;

}  // namespace qor::png
