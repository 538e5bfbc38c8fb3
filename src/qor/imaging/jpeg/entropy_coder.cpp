// Entropy coding stage. Counting and coding walk the blocks in exactly the same order, so the
// tables hold a code for every symbol the coder writes; dummy blocks of interleaved scans add
// their DC category 0 and their EOB to the statistics for that reason. Nothing is allocated
// per block: the coder reads the stored coefficients in place.
#include "qor/imaging/jpeg/entropy_coder.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qor/core/ErrorInfo.h"
#include "qor/imaging/jpeg/sampling.h"

namespace qor::jpeg {

namespace {

constexpr int kEob = 0x00;
constexpr int kZrl = 0xF0;

int HuffSlot(size_t component_index) { return component_index == 0 ? 0 : 1; }

const int16_t* Block(const JpegComponent& c, int64_t index) { return c.coefficients.data() + 64 * index; }

void RequireSampled(const JpegComponent& c) {
  if (!c.sampled || c.coefficients.size() != size_t(64) * c.blocks_wide * c.blocks_high || c.coefficients.empty())
    Raise(err::kSubscriptOutOfRange);
}

// Extra bits of a value of category n: the low n bits of x, or of x - 1 when x < 0.
inline uint32_t ExtraBits(int32_t x) { return static_cast<uint32_t>(x < 0 ? x - 1 : x); }

inline void WriteSymbol(const HuffTable& t, int symbol, BitWriter& bits) { bits.Write(t.code[symbol], t.length[symbol]); }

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

const int16_t kZeroBlock[64] = {};

// Bit k set when coefficient k (zig-zag order) is nonzero. Finding the runs from this mask
// visits only the nonzero values, and the comparison vectorises.
inline uint64_t NonzeroMask(const int16_t* block) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int i = 0; i < 4; ++i) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
    __m128i packed = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    zeros |= uint64_t(static_cast<uint16_t>(_mm_movemask_epi8(packed))) << (16 * i);
  }
  return ~zeros;
#else
  uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) mask |= uint64_t(block[k] != 0) << k;
  return mask;
#endif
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

int32_t McuColumns(const EncoderState& s) { return static_cast<int32_t>((int64_t(s.width) + 8 * s.hmax - 1) / (8 * s.hmax)); }
int32_t McuRows(const EncoderState& s) { return static_cast<int32_t>((int64_t(s.height) + 8 * s.vmax - 1) / (8 * s.vmax)); }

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

namespace {

// The AC symbols of one stored block (zig-zag positions 1 to 63).
inline void CountAcBlock(const int16_t* block, SymbolCounts& counts) {
  uint64_t ac = NonzeroMask(block) & ~uint64_t{1};
  int last = 0;  // position of the previous nonzero value (or the DC)
  while (ac != 0) {
    int k = std::countr_zero(ac);
    ac &= ac - 1;
    int run = k - last - 1;
    last = k;
    counts[kZrl] += run >> 4;
    ++counts[(run & 15) * 16 + Category(block[k])];
  }
  if (last < 63) ++counts[kEob];
}

}  // namespace

void CountAcSymbols(const JpegComponent& c, int64_t dummy_blocks, SymbolCounts& counts) {
  RequireSampled(c);
  const int64_t blocks = int64_t(c.blocks_wide) * c.blocks_high;
  for (int64_t b = 0; b < blocks; ++b) CountAcBlock(Block(c, b), counts);
  counts[kEob] += dummy_blocks;
}

void CountComponentSymbols(const JpegComponent& c, bool interleaved, int32_t mcu_columns, int32_t mcu_rows,
                           SymbolCounts& dc, SymbolCounts& ac) {
  RequireSampled(c);
  int32_t previous = 0;
  auto count_block = [&](const int16_t* block) {
    if (block == nullptr) {  // a dummy block: DC difference 0, then EOB
      ++dc[0];
      ++ac[kEob];
      return;
    }
    ++dc[Category(block[0] - previous)];
    previous = block[0];
    CountAcBlock(block, ac);
  };
  if (!interleaved) {
    const int64_t blocks = int64_t(c.blocks_wide) * c.blocks_high;
    for (int64_t b = 0; b < blocks; ++b) count_block(Block(c, b));
    return;
  }
  for (int32_t m = 0; m < mcu_rows; ++m)
    for (int32_t n = 0; n < mcu_columns; ++n) ForEachMcuBlock(c, m, n, count_block);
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

}  // namespace

int32_t OptimizeTables(EncoderState& state) {
  RequireBlocksOfRecordedSize(state);
  const std::vector<Scan> scans = PlanScans(state.components);
  const size_t count = state.components.size();
  std::vector<bool> interleaved(count, false);
  for (const Scan& s : scans)
    for (int32_t i = s.first; i <= s.last; ++i) interleaved[i] = s.Interleaved();
  const int32_t mcu_columns = McuColumns(state);
  const int32_t mcu_rows = McuRows(state);

  int64_t total_bits = 0;
  for (int slot = 0; slot < 4; ++slot) {
    bool used = false;
    for (size_t i = 0; i < count; ++i) used = used || HuffSlot(i) == slot;
    if (!used) continue;

    // One pass per component counts its DC and AC symbols together; AC counts do not depend
    // on the order, so they come out as a pass in storage order would give them.
    SymbolCounts dc{}, ac{};
    for (size_t i = 0; i < count; ++i)
      if (HuffSlot(i) == slot) CountComponentSymbols(state.components[i], interleaved[i], mcu_columns, mcu_rows, dc, ac);

    const SymbolCounts dc_counted = dc;
    GenerateOptimalTable(dc, state.dc[slot]);
    BuildCodeTable(state.dc[slot], 11);
    for (int l = 0; l < 16; ++l)
      if (dc_counted[l] > 0) total_bits += dc_counted[l] * (state.dc[slot].length[l] + l);

    const SymbolCounts ac_counted = ac;
    GenerateOptimalTable(ac, state.ac[slot]);
    BuildCodeTable(state.ac[slot], 255);
    for (int s = 0; s < 256; ++s)
      if (ac_counted[s] > 0) total_bits += ac_counted[s] * (state.ac[slot].length[s] + (s % 16));
  }
  int64_t bytes = total_bits / 8 + (total_bits % 8 != 0 ? 1 : 0);
  if (bytes > INT32_MAX) Raise(err::kOverflow);
  return static_cast<int32_t>(bytes);
}

void EncodeBlock(const int16_t* block, int32_t& previous_dc, const HuffTable& dc, const HuffTable& ac, BitWriter& bits) {
  int32_t diff = block[0] - previous_dc;
  previous_dc = block[0];
  int32_t n = Category(diff);
  bits.Write((uint32_t(dc.code[n]) << n) | (ExtraBits(diff) & ((1u << n) - 1u)), dc.length[n] + n);

  uint64_t nonzero = NonzeroMask(block) & ~uint64_t{1};
  int last = 0;  // position of the previous nonzero value (or the DC)
  while (nonzero != 0) {
    int k = std::countr_zero(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    last = k;
    for (; run > 15; run -= 16) WriteSymbol(ac, kZrl, bits);
    int32_t value = block[k];
    int32_t size = Category(value);
    int symbol = run * 16 + size;
    bits.Write((uint32_t(ac.code[symbol]) << size) | (ExtraBits(value) & ((1u << size) - 1u)), ac.length[symbol] + size);
  }
  if (last < 63) WriteSymbol(ac, kEob, bits);
}

void EncodeScan(const EncoderState& state, const Scan& scan, BitWriter& bits) {
  bits.Reset();
  if (!scan.Interleaved()) {
    const JpegComponent& c = state.components[scan.first];
    RequireSampled(c);
    const HuffTable& dc = state.dc[HuffSlot(scan.first)];
    const HuffTable& ac = state.ac[HuffSlot(scan.first)];
    int32_t previous = 0;
    const int64_t blocks = int64_t(c.blocks_wide) * c.blocks_high;
    for (int64_t b = 0; b < blocks; ++b) EncodeBlock(Block(c, b), previous, dc, ac, bits);
    bits.Flush();
    return;
  }
  int32_t previous[3] = {0, 0, 0};
  const int32_t mcu_columns = McuColumns(state);
  const int32_t mcu_rows = McuRows(state);
  for (int32_t i = scan.first; i <= scan.last; ++i) RequireSampled(state.components[i]);
  for (int32_t m = 0; m < mcu_rows; ++m) {
    for (int32_t n = 0; n < mcu_columns; ++n) {
      for (int32_t i = scan.first; i <= scan.last; ++i) {
        const JpegComponent& c = state.components[i];
        const HuffTable& dc = state.dc[HuffSlot(i)];
        const HuffTable& ac = state.ac[HuffSlot(i)];
        int32_t& prev = previous[i];
        ForEachMcuBlock(c, m, n, [&](const int16_t* block) {
          if (block != nullptr) {
            EncodeBlock(block, prev, dc, ac, bits);
          } else {
            // A dummy block repeats the previous DC value and has no AC energy.
            int16_t dummy[64];
            __builtin_memcpy(dummy, kZeroBlock, sizeof dummy);
            dummy[0] = static_cast<int16_t>(prev);
            EncodeBlock(dummy, prev, dc, ac, bits);
          }
        });
      }
    }
  }
  bits.Flush();
}

}  // namespace qor::jpeg
