// Entropy coding stage: the grouping of components into scans, the symbol statistics that the
// optimal tables are built from, and the Huffman coding of the blocks (T.81 F.1.2).
// An interleaved scan visits MCUs row by row; where a component has no stored block at an MCU
// position it codes a dummy block (DC difference 0, then EOB).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qor/imaging/jpeg/bit_writer.h"
#include "qor/imaging/jpeg/block_coder.h"
#include "qor/imaging/jpeg/huffman.h"
#include "qor/imaging/jpeg/settings.h"
#include "qor/imaging/jpeg/strips.h"

namespace qor::jpeg {

/// A run of consecutive components coded together; interleaved when it holds more than one.
struct Scan {
  int32_t first = 0, last = 0;
  bool Interleaved() const { return last > first; }
};

/// Groups components so that no interleaved scan holds more than 10 blocks per MCU.
std::vector<Scan> PlanScans(const std::vector<JpegComponent>& components);

/// MCU grid of an interleaved scan: ceil(width / (8 Hmax)) by ceil(height / (8 Vmax)).
int32_t McuColumns(const EncoderState& state);
int32_t McuRows(const EncoderState& state);

void CountDcSymbols(const JpegComponent& c, SymbolCounts& counts);
void CountDcSymbolsInterleaved(const JpegComponent& c, int32_t mcu_columns, int32_t mcu_rows, SymbolCounts& counts);
/// AC symbols of every stored block, plus one EOB for each dummy block the component codes
/// (`dummy_blocks`; 0 for a scan of its own).
void CountAcSymbols(const JpegComponent& c, int64_t dummy_blocks, SymbolCounts& counts);
/// Adds every count of `part` to `total`.
void AddCounts(const SymbolCounts& part, SymbolCounts& total);
/// Dummy blocks a component codes in an interleaved scan.
int64_t DummyBlockCount(const JpegComponent& c, int32_t mcu_columns, int32_t mcu_rows);

/// DC and AC statistics of each Huffman slot (0 for component 0, 1 for the others).
struct SlotCounts {
  std::array<SymbolCounts, 2> dc{}, ac{};
};

/// Adds the symbols of units [first, last) of a scan to `counts`, in the order the coder
/// writes them: units are MCU rows of an interleaved scan (each dummy block counting DC
/// category 0 and one EOB) and block rows of a single-component scan. The predictions at
/// the first unit come from the blocks before it, so strips counted apart add up to the
/// whole scan's statistics.
void CountScanSymbols(const EncoderState& state, const Scan& scan, RowRange units, SlotCounts& counts);

/// Builds every Huffman table in use (DC and AC slot 0 for component 0, slot 1 for the
/// others), counting on `threads` threads, and returns the estimated size of the coded data
/// in bytes. A component never sampled fails with error 9.
int32_t OptimizeTables(EncoderState& state, int32_t threads = 1);

/// Builds the Huffman tables in use from the statistics of the whole image (OptimizeTables
/// once they are counted) and returns the estimated size of the coded data in bytes.
int32_t BuildTables(EncoderState& state, const SlotCounts& counts);

/// The coding tables of the two Huffman slots (0 for component 0, 1 for the others), made
/// once the tables are built.
struct SlotTables {
  std::array<CodingTable, 2> dc, ac;
};
SlotTables MakeSlotTables(const EncoderState& state);

/// The tables of a scan's components, its predictions 0 (the start of the scan).
ScanTables TablesOfScan(const SlotTables& slots, const Scan& scan);

/// Codes a whole scan with the tables of `state`, from ResetBits to FlushBits. With more than
/// one thread, strips of units are coded apart and joined: the bytes are the same.
void EncodeScan(const EncoderState& state, const Scan& scan, BitWriter& bits, int32_t threads = 1);

}  // namespace qor::jpeg
