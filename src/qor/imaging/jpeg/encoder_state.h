// The state behind a cJpeg object, for the library's own tests and benchmarks.
#pragma once

#include "qor/imaging/jpeg/cJpeg.h"
#include "qor/imaging/jpeg/settings.h"

namespace qor::jpeg {

EncoderState& StateOf(cJpeg& encoder);

}  // namespace qor::jpeg
