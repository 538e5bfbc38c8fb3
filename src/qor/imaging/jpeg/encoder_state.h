// The state behind a cJpeg object, for the library's own tests and benchmarks.
#pragma once

#include "qor/imaging/jpeg/cJpeg.h"
#include "qor/imaging/jpeg/settings.h"

namespace qor {

/// The encoder's state behind a cJpeg object (hidden: not part of the shared library's exports).
jpeg::EncoderState& StateOf(cJpeg& encoder);

}  // namespace qor
