// Texts the PNG decoder shows to the user, quoted as the library has always shown them.
#pragma once

#include "qor/core/value/Text.h"

namespace qor::png::messages {

// Shown when a file to load does not exist; the path follows the colon and space.
inline constexpr char16_t kFileNotFound[] = u"No se ha encontrado el archivo: ";
// Shown when a compressed stream's Huffman code cannot be built. The English wording is the
// library's own, kept as users have always seen it.
inline constexpr char16_t kTreeCreationError[] = u"Error in tree creation (Static)";

}  // namespace qor::png::messages
