// Huffman tables built for each image: code lengths from the symbol counts (T.81 Annex K.2),
// limited to 16 bits (K.3), then the canonical codes (Annex C). A reserved pseudo-symbol takes
// part in the construction, so no real symbol receives the all-ones code.
#pragma once

#include <array>
#include <cstdint>

#include "qor/imaging/jpeg/settings.h"

namespace qor::jpeg {

/// Fills BITS and HUFFVAL of `table` from `counts`. Between equal frequencies the larger
/// symbol is merged first.
void GenerateOptimalTable(SymbolCounts counts, HuffTable& table);

/// Derives the code and length of every symbol from BITS and HUFFVAL. Fails with error 1
/// "Bad Huffman Table" for more than 256 codes, a symbol above `largest_symbol`, a symbol
/// listed twice, codes that overflow their length (the all-ones code included) or no code.
void BuildCodeTable(HuffTable& table, int32_t largest_symbol);

}  // namespace qor::jpeg
