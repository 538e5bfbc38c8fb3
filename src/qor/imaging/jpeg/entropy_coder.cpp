// Entropy coding stage. Counting and coding walk the blocks in the same scan order, and each
// block's symbols through the same mask walk (block_coder), so the tables hold a code for
// every symbol the coder writes; dummy blocks of interleaved scans add their DC category 0
// and their EOB to the statistics for that reason. On several threads a scan is cut into strips of MCU
// rows (block rows for a single component): each strip starts from the DC predictions left
// by the blocks before it, is counted and coded on its own, and the coded strips are joined
// in order. Nothing is allocated per block: the coder reads the stored coefficients in place,
// listing the blocks of one MCU row at a time for the block coder.
#include "qor/imaging/jpeg/entropy_coder.h"

#include <algorithm>
#include <array>
#include <vector>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/imaging/jpeg/sampling.h"
#include "qor/imaging/jpeg/strips.h"

namespace qor::jpeg {

namespace {

constexpr int kEob = 0x00;

int HuffSlot(size_t component_index) { return component_index == 0 ? 0 : 1; }

const int16_t* Block(const JpegComponent& c, int64_t index) { return c.coefficients.data() + 64 * index; }

void RequireSampled(const JpegComponent& c) {
  if (!c.sampled || c.coefficients.size() != size_t(64) * c.blocks_wide * c.blocks_high || c.coefficients.empty())
    Raise(err::kSubscriptOutOfRange);
}

// Visits an interleaved scan's positions for one component: f(block pointer or null for a dummy).
template <class F>
void ForEachMcuBlock(const JpegComponent& c, int32_t m, int32_t n, F&& f) {
  for (int32_t i = 0; i < c.v; ++i) {
    int32_t row = m * c.v + i;
    for (int32_t j = 0; j < c.h; ++j) {
      int32_t col = n * c.h + j;
      if (row < c.blocks_high && col < c.blocks_wide)
        f(Block(c, int64_t(row) * c.blocks_wide + col));
      else
        f(nullptr);
    }
  }
}

// Visits the blocks of units [first, last) of a scan in coding order: f(component index,
// block, or nullptr for a dummy block). A unit is an MCU row of an interleaved scan and a
// block row of a single-component scan.
template <class F>
void ForEachScanBlock(const EncoderState& state, const Scan& scan, RowRange units, F&& f) {
  if (!scan.Interleaved()) {
    const JpegComponent& c = state.components[scan.first];
    const int64_t end = int64_t(units.last) * c.blocks_wide;
    for (int64_t b = int64_t(units.first) * c.blocks_wide; b < end; ++b) f(scan.first, Block(c, b));
    return;
  }
  const int32_t mcu_columns = McuColumns(state);
  for (int32_t m = units.first; m < units.last; ++m) {
    for (int32_t n = 0; n < mcu_columns; ++n) {
      for (int32_t i = scan.first; i <= scan.last; ++i) {
        ForEachMcuBlock(state.components[i], m, n, [&](const int16_t* block) { f(i, block); });
      }
    }
  }
}

// The DC predictions of a scan's components at the start of unit `first`: the DC value of
// each component's last stored block before it (dummy blocks repeat the prediction), 0 at
// the start of the scan. Index 0 is the scan's first component.
std::array<int32_t, 3> PredictionsAt(const EncoderState& state, const Scan& scan, int32_t first) {
  std::array<int32_t, 3> prediction{0, 0, 0};
  std::array<bool, 3> found{false, false, false};
  int32_t missing = scan.last - scan.first + 1;
  for (int32_t u = first - 1; u >= 0 && missing > 0; --u) {
    std::array<const int16_t*, 3> last{nullptr, nullptr, nullptr};
    ForEachScanBlock(state, scan, {u, u + 1}, [&](int32_t i, const int16_t* block) {
      if (block != nullptr) last[i - scan.first] = block;
    });
    for (size_t k = 0; k < last.size(); ++k) {
      if (found[k] || last[k] == nullptr) continue;
      prediction[k] = last[k][0];
      found[k] = true;
      --missing;
    }
  }
  return prediction;
}

// Units of a scan: MCU rows when interleaved, block rows of its component otherwise.
int32_t ScanUnits(const EncoderState& state, const Scan& scan) {
  return scan.Interleaved() ? McuRows(state) : state.components[scan.first].blocks_high;
}

void RequireScanSampled(const EncoderState& state, const Scan& scan) {
  for (int32_t i = scan.first; i <= scan.last; ++i) RequireSampled(state.components[i]);
}

// Codes units [first, last) of a scan into `bits` (a BitWriter or a StripBits), a unit's
// blocks at a time.
template <class Writer>
void CodeUnits(const EncoderState& state, const Scan& scan, const SlotTables& slots, RowRange units, Writer& bits) {
  ScanTables tables = TablesOfScan(slots, scan);
  tables.prediction = PredictionsAt(state, scan, units.first);
  std::vector<ScanBlock> blocks;
  for (int32_t u = units.first; u < units.last; ++u) {
    blocks.clear();
    ForEachScanBlock(state, scan, {u, u + 1}, [&](int32_t i, const int16_t* block) {
      blocks.push_back({block, i - scan.first});
    });
    CodeBlocks(blocks.data(), blocks.size(), tables, bits);
  }
}

// Splits `units` into strips for `threads` threads: a few per thread, so that a thread that
// starts late or runs slower leaves less to wait for, of two units at least; a single strip
// on one thread.
int32_t StripCount(int32_t units, int32_t threads) {
  return threads == 1 ? 1 : std::max(1, std::min(4 * threads, units / 2));
}

}  // namespace

std::vector<Scan> PlanScans(const std::vector<JpegComponent>& components) {
  std::vector<Scan> scans;
  const int32_t count = static_cast<int32_t>(components.size());
  int32_t next = 0;
  while (next < count) {
    Scan scan{next, next};
    int32_t sum = 0;
    int32_t i = next;
    for (;;) {
      sum += components[i].h * components[i].v;
      if (sum > 10) {
        // An MCU may hold at most 10 blocks: this component starts the next group, unless it
        // is the group's first, which then stands alone.
        scan.last = (i == scan.first) ? i : i - 1;
        break;
      }
      scan.last = i;
      if (i - scan.first + 1 == 3 || i == count - 1) break;
      ++i;
    }
    scans.push_back(scan);
    next = scan.last + 1;
  }
  return scans;
}

int32_t McuColumns(const EncoderState& s) {
  return static_cast<int32_t>((int64_t(s.width) + 8 * s.hmax - 1) / (8 * s.hmax));
}
int32_t McuRows(const EncoderState& s) {
  return static_cast<int32_t>((int64_t(s.height) + 8 * s.vmax - 1) / (8 * s.vmax));
}

void CountDcSymbols(const JpegComponent& c, SymbolCounts& counts) {
  RequireSampled(c);
  int32_t previous = 0;
  const int64_t blocks = int64_t(c.blocks_wide) * c.blocks_high;
  for (int64_t b = 0; b < blocks; ++b) {
    int32_t dc = Block(c, b)[0];
    ++counts[Category(dc - previous)];
    previous = dc;
  }
}

void CountDcSymbolsInterleaved(const JpegComponent& c, int32_t mcu_columns, int32_t mcu_rows, SymbolCounts& counts) {
  RequireSampled(c);
  int32_t previous = 0;
  for (int32_t m = 0; m < mcu_rows; ++m) {
    for (int32_t n = 0; n < mcu_columns; ++n) {
      ForEachMcuBlock(c, m, n, [&](const int16_t* block) {
        if (block == nullptr) {
          ++counts[0];
          return;
        }
        ++counts[Category(block[0] - previous)];
        previous = block[0];
      });
    }
  }
}

int64_t DummyBlockCount(const JpegComponent& c, int32_t mcu_columns, int32_t mcu_rows) {
  return int64_t(mcu_columns) * mcu_rows * c.h * c.v - int64_t(c.blocks_wide) * c.blocks_high;
}

void CountAcSymbols(const JpegComponent& c, int64_t dummy_blocks, SymbolCounts& counts) {
  RequireSampled(c);
  CountBlockAcSymbols(c.coefficients.data(), int64_t(c.blocks_wide) * c.blocks_high, counts);
  counts[kEob] += dummy_blocks;
}

void CountScanSymbols(const EncoderState& state, const Scan& scan, RowRange units, SlotCounts& counts) {
  RequireScanSampled(state, scan);
  std::array<int32_t, 3> prediction = PredictionsAt(state, scan, units.first);
  ForEachScanBlock(state, scan, units, [&](int32_t i, const int16_t* block) {
    SymbolCounts& dc = counts.dc[HuffSlot(i)];
    SymbolCounts& ac = counts.ac[HuffSlot(i)];
    if (block == nullptr) {  // a dummy block: DC difference 0, then EOB
      ++dc[0];
      ++ac[kEob];
      return;
    }
    int32_t& previous = prediction[i - scan.first];
    ++dc[Category(block[0] - previous)];
    previous = block[0];
    CountBlockAcSymbols(block, 1, ac);
  });
}

namespace {

// CountScanSymbols for a scan whose stored blocks the sampler has counted: the DC categories
// in coding order, read from the DC values kept apart (a block's own first value would cost a
// cache line per block), and the EOB of each dummy block. A component's differences depend
// on its own blocks alone, so each component is walked on its own, in the order of the MCUs;
// the counts go to two tallies in turn, as the AC counts do.
void CountScanDcSymbols(const EncoderState& state, const Scan& scan, RowRange units, SlotCounts& counts) {
  const std::array<int32_t, 3> start = PredictionsAt(state, scan, units.first);
  const int32_t mcu_columns = scan.Interleaved() ? McuColumns(state) : 1;
  for (int32_t i = scan.first; i <= scan.last; ++i) {
    const JpegComponent& c = state.components[i];
    // Blocks per MCU across and down (a single component's unit is a block row of it).
    const int32_t h = scan.Interleaved() ? c.h : c.blocks_wide, v = scan.Interleaved() ? c.v : 1;
    const int16_t* dc = c.dc_values.data();
    int32_t previous = start[i - scan.first];
    int64_t tally[2][17] = {};
    int64_t dummies = 0;
    // MCU columns whose blocks are all stored; the last ones may hold dummy blocks.
    const int32_t whole_columns = std::min(mcu_columns, c.blocks_wide / h);
    auto count = [&](int32_t value, int32_t col) {
      ++tally[col & 1][Category(value - previous)];
      previous = value;
    };
    for (int32_t m = units.first; m < units.last; ++m) {
      const int32_t rows = std::clamp(c.blocks_high - m * v, 0, v);  // stored block rows of the unit
      dummies += int64_t(v - rows) * h * mcu_columns;
      const int16_t* unit = dc + int64_t(m) * v * c.blocks_wide;
      for (int32_t n = 0; n < whole_columns; ++n)
        for (int32_t r = 0; r < rows; ++r)
          for (int32_t q = 0; q < h; ++q) count(unit[int64_t(r) * c.blocks_wide + n * h + q], n * h + q);
      for (int32_t n = whole_columns; n < mcu_columns; ++n) {
        for (int32_t r = 0; r < rows; ++r) {
          for (int32_t q = 0; q < h; ++q) {
            const int32_t col = n * h + q;
            if (col < c.blocks_wide)
              count(unit[int64_t(r) * c.blocks_wide + col], col);
            else
              ++dummies;
          }
        }
      }
    }
    SymbolCounts& out = counts.dc[HuffSlot(i)];
    for (size_t s = 0; s < 17; ++s) out[s] += tally[0][s] + tally[1][s];
    out[0] += dummies;
    counts.ac[HuffSlot(i)][kEob] += dummies;
  }
}

bool SymbolsCounted(const EncoderState& state, const Scan& scan) {
  for (int32_t i = scan.first; i <= scan.last; ++i) {
    const JpegComponent& c = state.components[i];
    if (!c.counted || c.dc_values.size() != size_t(c.blocks_wide) * c.blocks_high) return false;
  }
  return true;
}

}  // namespace

void AddCounts(const SymbolCounts& part, SymbolCounts& total) {
  for (size_t s = 0; s < total.size(); ++s) total[s] += part[s];
}

namespace {

// Blocks that belong to another image size than the one recorded (a SampleHDC that failed
// after an earlier one succeeded) would make a file whose frame disagrees with its scans.
void RequireBlocksOfRecordedSize(const EncoderState& state) {
  for (const JpegComponent& c : state.components) {
    RequireSampled(c);
    if (state.width <= 0 || state.height <= 0) Raise(err::kSubscriptOutOfRange);
    const ComponentGeometry g = ComputeGeometry(state.width, state.height, c.h, c.v, state.hmax, state.vmax);
    if (c.blocks_wide != g.cwp / 8 || c.blocks_high != g.chp / 8) Raise(err::kSubscriptOutOfRange);
  }
}

// The symbol statistics of every scan, counted in strips on `threads` threads and summed.
SlotCounts CountAllSymbols(const EncoderState& state, int32_t threads) {
  SlotCounts total{};
  for (const Scan& scan : PlanScans(state.components)) {
    const int32_t units = ScanUnits(state, scan);
    const int32_t strips = StripCount(units, threads);
    std::vector<SlotCounts> parts(static_cast<size_t>(strips));
    RequireScanSampled(state, scan);
    const bool counted = SymbolsCounted(state, scan);
    RunTasks(strips, threads, [&](int32_t p) {
      const RowRange range = StripRange(units, strips, p);
      if (counted)
        CountScanDcSymbols(state, scan, range, parts[p]);
      else
        CountScanSymbols(state, scan, range, parts[p]);
    });
    for (const SlotCounts& part : parts) {
      for (size_t slot = 0; slot < total.dc.size(); ++slot) {
        AddCounts(part.dc[slot], total.dc[slot]);
        AddCounts(part.ac[slot], total.ac[slot]);
      }
    }
    if (counted)
      for (int32_t i = scan.first; i <= scan.last; ++i) AddCounts(state.components[i].ac_counts, total.ac[HuffSlot(i)]);
  }
  return total;
}

// Bits of the coded data that `counts` make with `table`: code plus extra bits of each symbol.
int64_t CodedBits(const SymbolCounts& counts, const HuffTable& table, bool ac) {
  int64_t bits = 0;
  for (int s = 0; s < 256; ++s)
    if (counts[s] > 0) bits += counts[s] * (table.length[s] + (ac ? s % 16 : s));
  return bits;
}

}  // namespace

int32_t OptimizeTables(EncoderState& state, int32_t threads) {
  RequireBlocksOfRecordedSize(state);
  return BuildTables(state, CountAllSymbols(state, threads));
}

int32_t BuildTables(EncoderState& state, const SlotCounts& counts) {
  int64_t total_bits = 0;
  for (int slot = 0; slot < 2; ++slot) {
    bool used = false;
    for (size_t i = 0; i < state.components.size(); ++i) used = used || HuffSlot(i) == slot;
    if (!used) continue;
    GenerateOptimalTable(counts.dc[slot], state.dc[slot]);
    BuildCodeTable(state.dc[slot], 11);
    total_bits += CodedBits(counts.dc[slot], state.dc[slot], false);
    GenerateOptimalTable(counts.ac[slot], state.ac[slot]);
    BuildCodeTable(state.ac[slot], 255);
    total_bits += CodedBits(counts.ac[slot], state.ac[slot], true);
  }
  int64_t bytes = total_bits / 8 + (total_bits % 8 != 0 ? 1 : 0);
  if (bytes > INT32_MAX) Raise(err::kOverflow);
  return static_cast<int32_t>(bytes);
}

SlotTables MakeSlotTables(const EncoderState& state) {
  SlotTables t;
  for (size_t slot = 0; slot < t.dc.size(); ++slot) {
    t.dc[slot] = MakeCodingTable(state.dc[slot], false);
    t.ac[slot] = MakeCodingTable(state.ac[slot], true);
  }
  return t;
}

ScanTables TablesOfScan(const SlotTables& slots, const Scan& scan) {
  ScanTables tables;
  for (int32_t i = scan.first; i <= scan.last; ++i) {
    tables.dc[i - scan.first] = &slots.dc[HuffSlot(i)];
    tables.ac[i - scan.first] = &slots.ac[HuffSlot(i)];
  }
  return tables;
}

void EncodeScan(const EncoderState& state, const Scan& scan, BitWriter& bits, int32_t threads) {
  bits.Reset();
  RequireScanSampled(state, scan);
  const int32_t units = ScanUnits(state, scan);
  const int32_t strips = StripCount(units, threads);
  const SlotTables tables = MakeSlotTables(state);
  if (strips == 1) {
    CodeUnits(state, scan, tables, {0, units}, bits);
    bits.Flush();
    return;
  }
  // Each strip is coded on its own from the predictions at its start, then joined in order.
  // A strip is coded into a writer of the task's own (neighbouring strips' writers would
  // share cache lines), then moved into place.
  std::vector<StripBits> parts(static_cast<size_t>(strips));
  RunTasks(strips, threads, [&](int32_t p) {
    StripBits strip;
    CodeUnits(state, scan, tables, StripRange(units, strips, p), strip);
    parts[p] = std::move(strip);
  });
  bits.AppendStripsAndFlush(parts, threads);
}

}  // namespace qor::jpeg
