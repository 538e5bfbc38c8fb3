// Block coding. A block is walked through a mask with bit k set when zig-zag value k is
// nonzero: counting the trailing zeros of the mask gives each run of zeros at once, so only
// the nonzero values are visited. The mask comes from vector compares (AVX-512, AVX2 or
// SSE2); the walk is the same code on every level, compiled for each with the bit
// instructions it allows (tzcnt, lzcnt, bzhi). The writer's state is held in registers for a
// whole run of blocks (bit_writer.h).
#include "qor/imaging/jpeg/block_coder.h"

#include <algorithm>
#include <bit>

#if defined(__x86_64__)
#include <cpuid.h>
#if !defined(__clang__)
// GCC 12 warns about the undefined vectors inside its own AVX-512 conversion intrinsics.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

#include "qor/imaging/jpeg/simd_level.h"

namespace qor::jpeg {

namespace {

constexpr int32_t kEob = 0x00;
constexpr int32_t kZrl = 0xF0;

// The extra bits of a value of category n: the low n bits of x, or of x - 1 when x < 0.
inline uint32_t ExtraBits(int32_t x, int32_t n) {
  return static_cast<uint32_t>(x + (x >> 31)) & ((uint32_t{1} << n) - 1u);
}

// Bit k set when value k of the block is nonzero.
__attribute__((always_inline)) inline uint64_t NonzeroMaskSse2(const int16_t* block) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
    const __m128i packed = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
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

uint64_t NonzeroMask(const int16_t* block) { return NonzeroMaskSse2(block); }

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define QOR_HAS_LEVELS 1
// The AVX2 and AVX-512 levels also use the bit instructions every such processor has.
#define QOR_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,lzcnt")))
#define QOR_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512cd,avx2,bmi,bmi2,lzcnt")))

QOR_TARGET_AVX2 __attribute__((always_inline)) inline uint64_t NonzeroMaskAvx2(const int16_t* block) {
  const __m256i zero = _mm256_setzero_si256();
  uint64_t mask = 0;
  for (int i = 0; i < 2; ++i) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * i + 16));
    // packs works within 128-bit lanes: put the four quarters back in order.
    const __m256i packed =
        _mm256_permute4x64_epi64(_mm256_packs_epi16(_mm256_cmpeq_epi16(a, zero), _mm256_cmpeq_epi16(b, zero)), 0xD8);
    mask |= uint64_t(~static_cast<uint32_t>(_mm256_movemask_epi8(packed))) << (32 * i);
  }
  return mask;
}

QOR_TARGET_AVX512 __attribute__((always_inline)) inline uint64_t NonzeroMaskAvx512(const int16_t* block) {
  const __m512i low = _mm512_loadu_si512(block);
  const __m512i high = _mm512_loadu_si512(block + 32);
  return uint64_t(_mm512_test_epi16_mask(low, low)) | (uint64_t(_mm512_test_epi16_mask(high, high)) << 32);
}
#endif

// The size and extra bits of each AC value, worked out as the walk reaches it.
struct ValuesAsRead {
  const int16_t* block;
  __attribute__((always_inline)) int32_t Size(int32_t k) const { return Category(block[k]); }
  __attribute__((always_inline)) uint32_t Bits(int32_t k, int32_t size) const { return ExtraBits(block[k], size); }
};

// The sizes and extra bits of all 64 values, worked out beforehand with vector instructions.
struct alignas(64) PreparedValues {
  uint16_t bits[64];
  uint8_t size[64];
  __attribute__((always_inline)) int32_t Size(int32_t k) const { return size[k]; }
  __attribute__((always_inline)) uint32_t Bits(int32_t k, int32_t) const { return bits[k]; }
};

// Codes one stored block whose nonzero values are `nonzero`.
template <class Values, class Writer>
__attribute__((always_inline)) inline void CodeBlock(const int16_t* block, const Values& values, uint64_t nonzero,
                                                     int32_t& prediction, const CodingTable& dc, const CodingTable& ac,
                                                     BitCursor& c, Writer& w) {
  const int32_t diff = block[0] - prediction;
  prediction = block[0];
  const int32_t dc_size = Category(diff);
  PutBits(c, dc.code[dc_size] | ExtraBits(diff, dc_size), dc.length[dc_size], w);
  uint64_t rest = nonzero >> 1;  // bit i: value i + 1
  int32_t k = 1;                 // the next value's position
  while (rest != 0) {
    int32_t run = std::countr_zero(rest);
    k += run;
    rest = (rest >> run) >> 1;
    for (; run > 15; run -= 16) PutBits(c, ac.code[kZrl], ac.length[kZrl], w);
    const int32_t size = values.Size(k);
    const int32_t symbol = run * 16 + size;
    PutBits(c, ac.code[symbol] | values.Bits(k, size), ac.length[symbol], w);
    ++k;
  }
  if (k < 64) PutBits(c, ac.code[kEob], ac.length[kEob], w);
}

// A dummy block: DC difference 0, then EOB.
template <class Writer>
__attribute__((always_inline)) inline void CodeDummyBlock(const CodingTable& dc, const CodingTable& ac, BitCursor& c,
                                                          Writer& w) {
  PutBits(c, dc.code[0], dc.length[0], w);
  PutBits(c, ac.code[kEob], ac.length[kEob], w);
}

// AC counts of up to kTallyBlocks blocks, in two tallies taken block by block in turn, so
// that a symbol common to neighbouring blocks does not wait on its own count in memory.
constexpr int64_t kTallyBlocks = int64_t{1} << 20;  // at most 2^26 symbols: no 32-bit count overflows
struct Tally {
  alignas(64) uint32_t counts[2][272] = {};
  void AddTo(SymbolCounts& total) const {
    for (size_t s = 0; s < 257; ++s) total[s] += int64_t(counts[0][s]) + counts[1][s];
  }
};

// Adds the AC symbols of one block whose nonzero values are `nonzero`.
__attribute__((always_inline)) inline void CountBlock(const int16_t* block, uint64_t nonzero, uint32_t* counts) {
  uint64_t rest = nonzero >> 1;
  int32_t k = 1;
  while (rest != 0) {
    const int32_t run = std::countr_zero(rest);
    k += run;
    rest = (rest >> run) >> 1;
    if (run > 15) counts[kZrl] += static_cast<uint32_t>(run >> 4);
    ++counts[(run & 15) * 16 + Category(block[k++])];
  }
  if (k < 64) ++counts[kEob];
}

// The levels that walk every block as it is read.
__attribute__((always_inline)) inline void PrepareNothing(const int16_t*, PreparedValues&) {}

#if QOR_HAS_LEVELS
// Sixteen values at a time in 32-bit lanes: size = 32 - leading zeros of |x|, extra bits =
// (x, or x - 1 when negative) under a mask of `size` ones.
QOR_TARGET_AVX512 __attribute__((always_inline)) inline void PrepareAvx512(const int16_t* block, PreparedValues& p) {
  const __m512i ones = _mm512_set1_epi32(-1);
  for (int q = 0; q < 4; ++q) {
    const __m512i v = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 16 * q)));
    const __m512i zeros = _mm512_lzcnt_epi32(_mm512_abs_epi32(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.size + 16 * q),
                     _mm512_cvtepi32_epi8(_mm512_sub_epi32(_mm512_set1_epi32(32), zeros)));
    const __m512i extra = _mm512_add_epi32(v, _mm512_srai_epi32(v, 31));
    const __m512i bits = _mm512_and_si512(extra, _mm512_srlv_epi32(ones, zeros));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.bits + 16 * q), _mm512_cvtepi32_epi16(bits));
  }
}
#endif

// The blocks of a scan are read from several rows at once (an MCU's rows of each component),
// more streams than the processor follows on its own: the coder asks for the values of the
// block kAhead places on while it codes this one.
constexpr size_t kAhead = 8;
__attribute__((always_inline)) inline void Prefetch(const int16_t* block) {
  if (block == nullptr) return;
  __builtin_prefetch(block);
  __builtin_prefetch(block + 32);
}

// The loops of one level, compiled for its instructions: MASK gives a block's nonzero
// values; where PREPARES, PREPARE fills PreparedValues for coding. A block of a few values
// (DC and up to three AC values, as most chroma blocks of a photograph) is walked as it is
// read: preparing all 64 would cost more than it saves.
#define QOR_BLOCK_LOOPS(Level, TARGET, MASK, PREPARES, PREPARE)                                                       \
  template <class Writer>                                                                                             \
  TARGET void CodeBlocks##Level(const ScanBlock* blocks, size_t count, ScanTables& tables, Writer& w) {               \
    BitCursor c = w.Cursor();                                                                                         \
    PreparedValues values;                                                                                            \
    for (size_t i = 0; i < count; ++i) {                                                                              \
      const ScanBlock& b = blocks[i];                                                                                 \
      if (i + kAhead < count) Prefetch(blocks[i + kAhead].values);                                                    \
      const CodingTable& dc = *tables.dc[b.component];                                                                \
      const CodingTable& ac = *tables.ac[b.component];                                                                \
      if (b.values == nullptr) {                                                                                      \
        CodeDummyBlock(dc, ac, c, w);                                                                                 \
      } else {                                                                                                        \
        const uint64_t nonzero = MASK(b.values);                                                                      \
        if (!(PREPARES) || std::popcount(nonzero) <= 4) {                                                             \
          CodeBlock(b.values, ValuesAsRead{b.values}, nonzero, tables.prediction[b.component], dc, ac, c, w);         \
        } else {                                                                                                      \
          PREPARE(b.values, values);                                                                                  \
          CodeBlock(b.values, values, nonzero, tables.prediction[b.component], dc, ac, c, w);                         \
        }                                                                                                             \
      }                                                                                                               \
    }                                                                                                                 \
    w.Cursor() = c;                                                                                                   \
  }                                                                                                                   \
  TARGET void CountBlocks##Level(const int16_t* blocks, int64_t count, SymbolCounts& counts) {                        \
    for (int64_t first = 0; first < count; first += kTallyBlocks) {                                                   \
      Tally tally;                                                                                                    \
      const int64_t last = std::min(count, first + kTallyBlocks);                                                     \
      for (int64_t b = first; b < last; ++b) CountBlock(blocks + 64 * b, MASK(blocks + 64 * b), tally.counts[b & 1]); \
      tally.AddTo(counts);                                                                                            \
    }                                                                                                                 \
  }

QOR_BLOCK_LOOPS(Baseline, , NonzeroMaskSse2, false, PrepareNothing)
#if QOR_HAS_LEVELS
QOR_BLOCK_LOOPS(Avx2, QOR_TARGET_AVX2, NonzeroMaskAvx2, false, PrepareNothing)
QOR_BLOCK_LOOPS(Avx512, QOR_TARGET_AVX512, NonzeroMaskAvx512, true, PrepareAvx512)

// The bit instructions the AVX2 and AVX-512 loops use: BMI1 and BMI2 (CPUID 7, EBX bits 3
// and 8) and LZCNT (CPUID 0x80000001, ECX bit 5).
bool HasBitInstructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0 || (b & (1u << 3)) == 0 || (b & (1u << 8)) == 0) return false;
  return __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0 && (c & (1u << 5)) != 0;
}

// The active level, lowered to the baseline on a processor that lacks the bit instructions.
SimdLevel KernelLevel() {
  static const bool bits = HasBitInstructions();
  return bits ? ActiveSimdLevel() : SimdLevel::kBaseline;
}
#endif

template <class Writer>
void CodeBlocksAtLevel(const ScanBlock* blocks, size_t count, ScanTables& tables, Writer& w) {
#if QOR_HAS_LEVELS
  switch (KernelLevel()) {
    case SimdLevel::kAvx512:
      return CodeBlocksAvx512(blocks, count, tables, w);
    case SimdLevel::kAvx2:
      return CodeBlocksAvx2(blocks, count, tables, w);
    case SimdLevel::kBaseline:
      break;
  }
#endif
  CodeBlocksBaseline(blocks, count, tables, w);
}

}  // namespace

CodingTable MakeCodingTable(const HuffTable& table, bool ac) {
  CodingTable t;
  for (int s = 0; s < 256; ++s) {
    if (table.length[s] == 0) continue;
    const int extra = ac ? s % 16 : s;
    t.code[s] = static_cast<uint32_t>(table.code[s]) << extra;
    t.length[s] = static_cast<uint8_t>(table.length[s] + extra);
  }
  return t;
}

void CodeBlocks(const ScanBlock* blocks, size_t count, ScanTables& tables, BitWriter& bits) {
  CodeBlocksAtLevel(blocks, count, tables, bits);
}
void CodeBlocks(const ScanBlock* blocks, size_t count, ScanTables& tables, StripBits& bits) {
  CodeBlocksAtLevel(blocks, count, tables, bits);
}

void CountBlockAcSymbols(const int16_t* blocks, int64_t count, SymbolCounts& counts) {
#if QOR_HAS_LEVELS
  switch (KernelLevel()) {
    case SimdLevel::kAvx512:
      return CountBlocksAvx512(blocks, count, counts);
    case SimdLevel::kAvx2:
      return CountBlocksAvx2(blocks, count, counts);
    case SimdLevel::kBaseline:
      break;
  }
#endif
  CountBlocksBaseline(blocks, count, counts);
}

}  // namespace qor::jpeg
