/*
 * Builds the one-line description of a failure about a named file and raises it.
 */
#include "qor/imaging/io/file_error.h"

#include "qor/core/runtime/ErrorInfo.h"

namespace qor::io {

void RaiseAboutFile(int32_t number, const Text& name, const Text& detail) {
  Raise(number, StandardDescription(number) + u": " + name + (detail.empty() ? Text() : u" (" + detail + u")"));
}

}  // namespace qor::io
