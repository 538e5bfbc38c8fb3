// How the picture calls report a failure about a named file.
#pragma once

#include <cstdint>

#include "qor/core/value/Text.h"

namespace qor::io {

/// Raises `number` with its standard description, then ": " and the file's name, then what was
/// found in brackets when `detail` is not empty.
[[noreturn]] void RaiseAboutFile(int32_t number, const Text& name, const Text& detail = Text());

}  // namespace qor::io
