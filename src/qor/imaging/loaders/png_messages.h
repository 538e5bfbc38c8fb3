// Texts LoadPng shows to the user.
#pragma once

#include "qor/core/value/Text.h"

namespace qor::png::messages {

// Shown when a file to load does not exist; the path follows the colon and space.
inline constexpr char16_t kFileNotFound[] = u"No se ha encontrado el archivo: ";
// Shown once for each compressed stream of a load whose Huffman code could not be built (the
// load goes on with the data as it came). The one English text.
inline constexpr char16_t kTreeCreationError[] = u"Error in tree creation (Static)";

}  // namespace qor::png::messages
