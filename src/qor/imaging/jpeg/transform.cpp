// Transform stage. The one-dimensional transform takes 5 multiplications and 29 additions;
// a block is 16 of them. The fast path runs the same arithmetic over eight lanes at once
// (one lane per column, then one per row of the transposed block) with the compiler's
// vector types, so each lane performs exactly the scalar operations in the same order.
#include "qor/imaging/jpeg/transform.h"

// The vector helpers are internal: their calling convention never crosses a library boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <cmath>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/imaging/jpeg/jpeg_tables.h"
#include "qor/imaging/jpeg/simd_level.h"

namespace qor::jpeg {

namespace {

constexpr double kC4 = 0.707106781186548;     // cos(4*pi/16)
constexpr double kC6 = 0.382683432365091;     // cos(6*pi/16)
constexpr double kC2mC6 = 0.541196100146196;  // cos(2*pi/16) - cos(6*pi/16)
constexpr double kC2pC6 = 1.30656296487638;   // cos(2*pi/16) + cos(6*pi/16)

// The temporaries of one line; they live on the stack, nothing is allocated per block.
void Transform1d(float* d, ptrdiff_t step) {
  float t0 = d[0 * step] + d[7 * step];
  float t7 = d[0 * step] - d[7 * step];
  float t1 = d[1 * step] + d[6 * step];
  float t6 = d[1 * step] - d[6 * step];
  float t2 = d[2 * step] + d[5 * step];
  float t5 = d[2 * step] - d[5 * step];
  float t3 = d[3 * step] + d[4 * step];
  float t4 = d[3 * step] - d[4 * step];

  // Even part.
  float t10 = t0 + t3;
  float t13 = t0 - t3;
  float t11 = t1 + t2;
  float t12 = t1 - t2;
  d[0 * step] = t10 + t11;
  d[4 * step] = t10 - t11;
  float z1 = static_cast<float>(static_cast<double>(t12 + t13) * kC4);
  d[2 * step] = t13 + z1;
  d[6 * step] = t13 - z1;

  // Odd part.
  float p10 = t4 + t5;
  float p11 = t5 + t6;
  float p12 = t6 + t7;
  float z5 = static_cast<float>(static_cast<double>(p10 - p12) * kC6);
  float z2 = static_cast<float>(kC2mC6 * p10 + static_cast<double>(z5));
  float z4 = static_cast<float>(kC2pC6 * p12 + static_cast<double>(z5));
  float z3 = static_cast<float>(static_cast<double>(p11) * kC4);
  float z11 = t7 + z3;
  float z13 = t7 - z3;
  d[5 * step] = z13 + z2;
  d[3 * step] = z13 - z2;
  d[1 * step] = z11 + z4;
  d[7 * step] = z11 - z4;
}

// Eight lanes of floats and of doubles. The compiler maps them onto whatever vector unit
// the target has (two or four registers on SSE2, one or two on AVX). The helpers that take
// or return them are always inlined: the AVX2 clone below must never call them out of line,
// since vectors of 32 and 64 bytes are passed differently with and without AVX.
typedef float F8 __attribute__((vector_size(32)));
typedef double D8 __attribute__((vector_size(64)));
typedef int32_t I8 __attribute__((vector_size(32)));

__attribute__((always_inline)) inline F8 Load(const float* p) {
  F8 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
__attribute__((always_inline)) inline void Store(float* p, F8 v) { __builtin_memcpy(p, &v, sizeof v); }
// Sixteen lanes: two blocks side by side, for the AVX-512 build (one register of floats).
typedef float F16 __attribute__((vector_size(64)));
typedef double D16 __attribute__((vector_size(128)));
typedef int32_t I16 __attribute__((vector_size(64)));

// The vector of doubles as wide as a vector of floats.
template <class F>
struct Wide;
template <>
struct Wide<F8> {
  using type = D8;
};
template <>
struct Wide<F16> {
  using type = D16;
};

template <class F>
__attribute__((always_inline)) inline F MulD(F x, double c) {
  using D = typename Wide<F>::type;
  D wide = __builtin_convertvector(x, D) * c;
  return __builtin_convertvector(wide, F);
}
template <class F>
__attribute__((always_inline)) inline F MulAddD(double c, F x, F y) {
  using D = typename Wide<F>::type;
  D wide = c * __builtin_convertvector(x, D) + __builtin_convertvector(y, D);
  return __builtin_convertvector(wide, F);
}

// The one-dimensional transform on every lane: d[i] is input i of every lane.
template <class F>
__attribute__((always_inline)) inline void Transform1dLanes(F* d) {
  F t0 = d[0] + d[7], t7 = d[0] - d[7];
  F t1 = d[1] + d[6], t6 = d[1] - d[6];
  F t2 = d[2] + d[5], t5 = d[2] - d[5];
  F t3 = d[3] + d[4], t4 = d[3] - d[4];
  F t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
  d[0] = t10 + t11;
  d[4] = t10 - t11;
  F z1 = MulD(t12 + t13, kC4);
  d[2] = t13 + z1;
  d[6] = t13 - z1;
  F p10 = t4 + t5, p11 = t5 + t6, p12 = t6 + t7;
  F z5 = MulD(p10 - p12, kC6);
  F z2 = MulAddD(kC2mC6, p10, z5);
  F z4 = MulAddD(kC2pC6, p12, z5);
  F z3 = MulD(p11, kC4);
  F z11 = t7 + z3, z13 = t7 - z3;
  d[5] = z13 + z2;
  d[3] = z13 - z2;
  d[1] = z11 + z4;
  d[7] = z11 - z4;
}

// 8x8 transpose in registers: interleave pairs, then quads, then halves (three rounds of
// eight two-input shuffles), the classic pattern for eight lanes.
__attribute__((always_inline)) inline void Transpose(const F8* in, F8* out) {
#if defined(__GNUC__) && !defined(__clang__)
  typedef int32_t M8 __attribute__((vector_size(32)));
  F8 t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = __builtin_shuffle(in[i], in[i + 1], M8{0, 8, 1, 9, 4, 12, 5, 13});
    t[i + 1] = __builtin_shuffle(in[i], in[i + 1], M8{2, 10, 3, 11, 6, 14, 7, 15});
  }
  for (int i = 0; i < 8; i += 4) {
    for (int k = 0; k < 2; ++k) {
      u[i + k] = __builtin_shuffle(t[i + k], t[i + k + 2], M8{0, 1, 8, 9, 4, 5, 12, 13});
      u[i + k + 2] = __builtin_shuffle(t[i + k], t[i + k + 2], M8{2, 3, 10, 11, 6, 7, 14, 15});
    }
  }
  // u[0], u[2], u[1], u[3] hold columns 0, 1, 2, 3 (low halves) and 4, 5, 6, 7 (high halves).
  const int order[4] = {0, 2, 1, 3};
  for (int k = 0; k < 4; ++k) {
    const int m = order[k];
    out[k] = __builtin_shuffle(u[m], u[m + 4], M8{0, 1, 2, 3, 8, 9, 10, 11});
    out[k + 4] = __builtin_shuffle(u[m], u[m + 4], M8{4, 5, 6, 7, 12, 13, 14, 15});
  }
#else
  alignas(32) float a[64], b[64];
  for (int i = 0; i < 8; ++i) Store(a + 8 * i, in[i]);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) b[j * 8 + i] = a[i * 8 + j];
  for (int i = 0; i < 8; ++i) out[i] = Load(b + 8 * i);
#endif
}

// Zig-zag position of each transposed index v*8+u (the lane pass leaves the block transposed).
constexpr std::array<int32_t, 64> MakeTransposedZigZag() {
  std::array<int32_t, 64> t{};
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) t[v * 8 + u] = kZigZagIndex[u * 8 + v];
  return t;
}
constexpr std::array<int32_t, 64> kTransposedZigZag = MakeTransposedZigZag();

// The inverse: for each zig-zag position, its index in the transposed block.
constexpr std::array<uint8_t, 64> MakeZigZagToTransposed() {
  std::array<uint8_t, 64> t{};
  for (int n = 0; n < 64; ++n) t[kTransposedZigZag[n]] = static_cast<uint8_t>(n);
  return t;
}
constexpr std::array<uint8_t, 64> kZigZagToTransposed = MakeZigZagToTransposed();

[[noreturn]] void QuantOverflow() { Raise(err::kOverflow); }

// Rounds to nearest, ties to even, for |x| < 2^51: adding and removing 1.5 * 2^52 leaves no
// fraction bits, and the default rounding mode breaks ties to even. Unlike a call to
// nearbyint it vectorises on every target.
constexpr double kRoundingBias = 6755399441055744.0;
template <class D>
__attribute__((always_inline)) inline D RoundHalfEven(D x) {
  return (x + kRoundingBias) - kRoundingBias;
}

}  // namespace

void ForwardDct(float* block) {
  for (int c = 0; c < 8; ++c) Transform1d(block + c, 8);
  for (int r = 0; r < 8; ++r) Transform1d(block + 8 * r, 1);
}

void QuantizeBlock(const float* block, const float* divisors, int16_t* out) {
  for (int n = 0; n < 64; ++n) {
    int z = kZigZagIndex[n];
    double q = std::nearbyint(static_cast<double>(divisors[z]) * static_cast<double>(block[n]));
    if (q < -32768.0 || q > 32767.0) QuantOverflow();
    out[z] = static_cast<int16_t>(q);
  }
}

namespace {

// The strip's work, built below for processors with AVX-512 (the eight doubles of a D8 in one
// register), with AVX2 and for the x86-64 baseline; all run the same IEEE operations in the
// same order, none contracts a multiply and an add into one rounding, so their results are
// identical.
#if defined(__clang__)
#define QOR_NO_CONTRACTION  // clang builds only the baseline here, which has no fused multiply-add
#else
#define QOR_NO_CONTRACTION optimize("fp-contract=off")
#endif
#if defined(__GNUC__) && !defined(__clang__)  // the AVX-512 build, GCC only (as below)
// The quantized block, transposed, into zig-zag order as 16-bit values: two permutations of
// 32 lanes drawn from all 64 (an instruction each on AVX-512), once the range is checked.
typedef int16_t S32 __attribute__((vector_size(64)));
typedef int16_t S64 __attribute__((vector_size(128)));
typedef int32_t I64 __attribute__((vector_size(256)));

constexpr std::array<int16_t, 64> MakeZigZagLanes() {
  std::array<int16_t, 64> p{};
  for (int z = 0; z < 64; ++z) p[z] = static_cast<int16_t>(kZigZagToTransposed[z]);
  return p;
}
constexpr std::array<int16_t, 64> kZigZagLanes = MakeZigZagLanes();

// The OR of the 64 lanes, folding halves together (each fold a vector instruction or two).
__attribute__((always_inline)) inline int32_t AnyLane(I64 v) {
  typedef int32_t I16 __attribute__((vector_size(64)));
  typedef int32_t I4 __attribute__((vector_size(16)));
  I16 q[4];
  __builtin_memcpy(q, &v, sizeof q);
  const I16 sixteen = (q[0] | q[1]) | (q[2] | q[3]);
  I8 h[2];
  __builtin_memcpy(h, &sixteen, sizeof h);
  const I8 eight = h[0] | h[1];
  I4 f[2];
  __builtin_memcpy(f, &eight, sizeof f);
  const I4 four = f[0] | f[1];
  return (four[0] | four[1]) | (four[2] | four[3]);
}

__attribute__((always_inline)) inline void ZigZagPermute(const int32_t* q, int16_t* out) {
  S32 lanes[2];
  __builtin_memcpy(lanes, kZigZagLanes.data(), sizeof lanes);
  I64 all;
  __builtin_memcpy(&all, q, sizeof all);
  if (AnyLane((all + 32768) >> 16) != 0) QuantOverflow();  // a value outside -32768..32767
  const S64 narrow = __builtin_convertvector(all, S64);
  S32 low, high;
  __builtin_memcpy(&low, &narrow, sizeof low);
  __builtin_memcpy(&high, reinterpret_cast<const char*>(&narrow) + sizeof low, sizeof high);
  const S32 first = __builtin_shuffle(low, high, lanes[0]);
  const S32 second = __builtin_shuffle(low, high, lanes[1]);
  __builtin_memcpy(out, &first, sizeof first);
  __builtin_memcpy(out + 32, &second, sizeof second);
}

// Two 8x8 transposes at once, one block in lanes 0-7 and the next in lanes 8-15: the
// shuffles of Transpose, each applied to both halves.
__attribute__((always_inline)) inline void TransposePairs(const F16* in, F16* out) {
  typedef int32_t M16 __attribute__((vector_size(64)));
  F16 t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = __builtin_shuffle(in[i], in[i + 1], M16{0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29});
    t[i + 1] = __builtin_shuffle(in[i], in[i + 1], M16{2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31});
  }
  for (int i = 0; i < 8; i += 4) {
    for (int k = 0; k < 2; ++k) {
      u[i + k] =
          __builtin_shuffle(t[i + k], t[i + k + 2], M16{0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29});
      u[i + k + 2] =
          __builtin_shuffle(t[i + k], t[i + k + 2], M16{2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31});
    }
  }
  const int order[4] = {0, 2, 1, 3};
  for (int k = 0; k < 4; ++k) {
    const int m = order[k];
    out[k] = __builtin_shuffle(u[m], u[m + 4], M16{0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27});
    out[k + 4] = __builtin_shuffle(u[m], u[m + 4], M16{4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31});
  }
}

// Two neighbouring blocks transformed and quantized side by side in sixteen lanes.
__attribute__((always_inline)) inline void TransformPair(const float* samples, ptrdiff_t stride, const D16* divisors,
                                                         int16_t* out) {
  F16 rows[8], cols[8];
  for (int i = 0; i < 8; ++i) __builtin_memcpy(&rows[i], samples + i * stride, sizeof rows[i]);
  Transform1dLanes(rows);
  TransposePairs(rows, cols);
  Transform1dLanes(cols);
  alignas(64) int32_t q[2][64];
  for (int v = 0; v < 8; ++v) {
    const D16 product = divisors[v] * __builtin_convertvector(cols[v], D16);
    const I16 as_int = __builtin_convertvector(RoundHalfEven(product), I16);
    __builtin_memcpy(q[0] + 8 * v, &as_int, sizeof(I8));
    __builtin_memcpy(q[1] + 8 * v, reinterpret_cast<const char*>(&as_int) + sizeof(I8), sizeof(I8));
  }
  ZigZagPermute(q[0], out);
  ZigZagPermute(q[1], out + 64);
}
#endif

// kPairs: two blocks side by side in sixteen lanes (AVX-512, one register); kPermute: the
// zig-zag order by permutation (AVX-512 and AVX2, where GCC builds the shuffles well).
template <bool kPairs, bool kPermute>
__attribute__((always_inline, QOR_NO_CONTRACTION)) inline void TransformStripBody(const float* samples,
                                                                                  ptrdiff_t stride, int32_t count,
                                                                                  const float* divisors, int16_t* out) {
  // Divisors in transposed natural order, so quantization reads both operands linearly,
  // widened to double once per strip.
  D8 div_t[8];
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) div_t[v][u] = divisors[kTransposedZigZag[v * 8 + u]];
  int32_t b = 0;
  if constexpr (kPairs) {
#if defined(__GNUC__) && !defined(__clang__)
    D16 div_pair[8];
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 8; ++u) div_pair[v][u] = div_pair[v][u + 8] = div_t[v][u];
    for (; b + 2 <= count; b += 2)
      TransformPair(samples + 8 * b, stride, div_pair, out + 64 * static_cast<ptrdiff_t>(b));
#endif
  }
  for (; b < count; ++b) {
    F8 rows[8], cols[8];
    for (int i = 0; i < 8; ++i) rows[i] = Load(samples + i * stride + 8 * b);
    Transform1dLanes(rows);  // every column at once
    Transpose(rows, cols);
    Transform1dLanes(cols);  // every row at once; cols[v] lane u = coefficient (u, v)
    int16_t* block_out = out + 64 * static_cast<ptrdiff_t>(b);
    alignas(32) int32_t q[64];
    for (int v = 0; v < 8; ++v) {
      D8 product = div_t[v] * __builtin_convertvector(cols[v], D8);
      I8 as_int = __builtin_convertvector(RoundHalfEven(product), I8);
      __builtin_memcpy(q + 8 * v, &as_int, sizeof as_int);
    }
    if constexpr (kPermute) {
#if defined(__GNUC__) && !defined(__clang__)
      ZigZagPermute(q, block_out);
#endif
    } else {
      uint32_t outside = 0;  // any value outside -32768..32767 sets bits above 15
      for (int z = 0; z < 64; ++z) {
        int32_t value = q[kZigZagToTransposed[z]];
        outside |= static_cast<uint32_t>(value + 32768);
        block_out[z] = static_cast<int16_t>(value);
      }
      if (outside >> 16) QuantOverflow();
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("arch=x86-64-v4"), optimize("fp-contract=off"))) void TransformStripAvx512(
    const float* samples, ptrdiff_t stride, int32_t count, const float* divisors, int16_t* out) {
  TransformStripBody<true, true>(samples, stride, count, divisors, out);
}
__attribute__((target("avx2"), optimize("fp-contract=off"))) void TransformStripAvx2(const float* samples,
                                                                                     ptrdiff_t stride, int32_t count,
                                                                                     const float* divisors,
                                                                                     int16_t* out) {
  TransformStripBody<false, true>(samples, stride, count, divisors, out);
}
#endif

}  // namespace

void TransformStrip(const float* samples, ptrdiff_t stride, int32_t count, const float* divisors, int16_t* out) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  switch (ActiveSimdLevel()) {
    case SimdLevel::kAvx512:
      return TransformStripAvx512(samples, stride, count, divisors, out);
    case SimdLevel::kAvx2:
      return TransformStripAvx2(samples, stride, count, divisors, out);
    case SimdLevel::kBaseline:
      break;
  }
#endif
  TransformStripBody<false, false>(samples, stride, count, divisors, out);
}

}  // namespace qor::jpeg
