// Block coding. A block is walked through a mask with bit k set when zig-zag value k is
// nonzero: counting the trailing zeros of the mask gives each run of zeros at once, so only
// the nonzero values are visited. The mask comes from vector compares (AVX-512, AVX2 or
// SSE2); the walk is the same code on every level, compiled for each with the bit
// instructions it allows (tzcnt, lzcnt, bzhi). The writer's state is held in registers for a
// whole run of blocks (bit_writer.h).
#include "qor/imaging/jpeg/block_coder.h"

#include <bit>

#if defined(__x86_64__)
#include <cpuid.h>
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
#define QOR_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi,bmi2,lzcnt")))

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

// Codes one stored block whose nonzero values are `nonzero`.
template <class Writer>
__attribute__((always_inline)) inline void CodeBlock(const int16_t* block, uint64_t nonzero, int32_t& prediction,
                                                     const CodingTable& dc, const CodingTable& ac, BitCursor& c,
                                                     Writer& w) {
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
    const int32_t value = block[k++];
    const int32_t size = Category(value);
    const int32_t symbol = run * 16 + size;
    PutBits(c, ac.code[symbol] | ExtraBits(value, size), ac.length[symbol], w);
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

// Adds the AC symbols of one block whose nonzero values are `nonzero`.
__attribute__((always_inline)) inline void CountBlock(const int16_t* block, uint64_t nonzero, int64_t* counts) {
  uint64_t rest = nonzero >> 1;
  int32_t k = 1;
  while (rest != 0) {
    const int32_t run = std::countr_zero(rest);
    k += run;
    rest = (rest >> run) >> 1;
    if (run > 15) counts[kZrl] += run >> 4;
    ++counts[(run & 15) * 16 + Category(block[k++])];
  }
  if (k < 64) ++counts[kEob];
}

// The loops of one level: the same walk, with that level's mask, compiled for its instructions.
#define QOR_BLOCK_LOOPS(Level, TARGET, MASK)                                                               \
  template <class Writer>                                                                                  \
  TARGET void CodeBlocks##Level(const ScanBlock* blocks, size_t count, ScanTables& tables, Writer& w) {    \
    BitCursor c = w.Cursor();                                                                              \
    for (size_t i = 0; i < count; ++i) {                                                                   \
      const ScanBlock& b = blocks[i];                                                                      \
      const CodingTable& dc = *tables.dc[b.component];                                                     \
      const CodingTable& ac = *tables.ac[b.component];                                                     \
      if (b.values == nullptr)                                                                             \
        CodeDummyBlock(dc, ac, c, w);                                                                      \
      else                                                                                                 \
        CodeBlock(b.values, MASK(b.values), tables.prediction[b.component], dc, ac, c, w);                 \
    }                                                                                                      \
    w.Cursor() = c;                                                                                        \
  }                                                                                                        \
  TARGET void CountBlocks##Level(const int16_t* blocks, int64_t count, SymbolCounts& counts) {             \
    for (int64_t b = 0; b < count; ++b) CountBlock(blocks + 64 * b, MASK(blocks + 64 * b), counts.data()); \
  }

QOR_BLOCK_LOOPS(Baseline, , NonzeroMaskSse2)
#if QOR_HAS_LEVELS
QOR_BLOCK_LOOPS(Avx2, QOR_TARGET_AVX2, NonzeroMaskAvx2)
QOR_BLOCK_LOOPS(Avx512, QOR_TARGET_AVX512, NonzeroMaskAvx512)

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
