// Text the tool reads from files, standard input and arguments: UTF-8 when it is valid UTF-8,
// else the single-byte code page (Windows-1252), as the applications' older files are.
#pragma once

#include <string_view>

#include "qor/core/value/Text.h"

namespace qor::tool {

/// The text of `bytes`: UTF-8 without its byte-order mark, or the code page when the bytes
/// are not valid UTF-8.
Text DecodeUtf8OrCodePage(std::string_view bytes);

}  // namespace qor::tool
