// The per-block work of the entropy coder: the Huffman coding of a block's symbols (T.81
// F.1.2) and the counting of its AC symbols for the optimal tables. Each is built for every
// instruction set of simd_level; all give the same bits and counts.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "qor/imaging/jpeg/bit_writer.h"
#include "qor/imaging/jpeg/settings.h"

namespace qor::jpeg {

/// Magnitude category of a value: 0 for 0, else the number of bits of |x| (T.81 F.1.2.1).
inline int32_t Category(int32_t x) {
  return static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(x < 0 ? -x : x)));
}

/// A Huffman table ready for coding: each symbol's code already shifted left by the number of
/// extra bits that follow it (the symbol itself for DC, its low four bits for AC), and the
/// length of both. Index 256 and the symbols without a code have length 0.
struct CodingTable {
  std::array<uint32_t, 257> code{};
  std::array<uint8_t, 257> length{};
};

/// The coding table of a DC (`ac` false) or AC table whose codes are built.
CodingTable MakeCodingTable(const HuffTable& table, bool ac);

/// One block of a scan in coding order: its 64 values in zig-zag order, or null for a dummy
/// block of an interleaved scan (DC difference 0, then EOB), and the position of its
/// component in the scan (0 to 2).
struct ScanBlock {
  const int16_t* values = nullptr;
  int32_t component = 0;
};

/// The tables of each component of a scan and its previous DC value, which coding updates.
struct ScanTables {
  std::array<const CodingTable*, 3> dc{}, ac{};
  std::array<int32_t, 3> prediction{};
};

/// Codes `count` blocks in order: each symbol's code followed by its extra bits.
void CodeBlocks(const ScanBlock* blocks, size_t count, ScanTables& tables, BitWriter& bits);
void CodeBlocks(const ScanBlock* blocks, size_t count, ScanTables& tables, StripBits& bits);

/// Bit k set when value k of the block (64 values) is nonzero.
uint64_t NonzeroMask(const int16_t* block);

/// Adds the AC symbols of `count` consecutive blocks (64 values each) to `counts`: a ZRL for
/// every 16 zeros before a value, a run/size symbol for each nonzero value, an EOB when a
/// block ends in zeros.
void CountBlockAcSymbols(const int16_t* blocks, int64_t count, SymbolCounts& counts);

}  // namespace qor::jpeg
