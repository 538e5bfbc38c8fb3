// Stretching.
//
// Halftone: each target pixel is the area-weighted mean of the source pixels it covers.
// On an axis of s source and d target pixels, target i covers [i·s, (i+1)·s) and source j
// covers [j·d, (j+1)·d) in units of 1/d source pixel, so every overlap is a whole number and
// the weights of one target sum to s. The filter is separable: each source row is reduced
// horizontally once (kept unnormalised, at most 255·s), the rows are summed with their
// vertical weights in 64 bits, and the total is divided by s·t exactly, halves to even.
//
// Colour-on-colour (and the two monochrome modes): target i takes source
// floor((2i + 1)·s / 2d), the source pixel under its centre; the others are dropped.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "qor/platform/raster/blit.h"
#include "qor/platform/raster/pixel_convert.h"

namespace qor::raster {

namespace {

// Every target has the same number of taps `k` (unused ones weigh 0), so the inner loop has
// no per-target bounds; the first source index is moved back where needed to stay in range.
struct Taps {
  int k = 0;
  std::vector<uint32_t> first;   // first source index of each target's taps
  std::vector<uint32_t> weight;  // k weights per target
};

// Taps for targets [i0, i1) of a `dst_len` axis over a `src_len` source axis.
Taps BoxTaps(int64_t src_len, int64_t dst_len, int i0, int i1) {
  Taps t;
  const size_t n = static_cast<size_t>(i1 - i0);
  uint64_t widest = 1;
  for (int i = i0; i < i1; ++i) {
    const uint64_t lo = static_cast<uint64_t>(i) * src_len;
    widest = std::max<uint64_t>(widest, (lo + src_len - 1) / dst_len - lo / dst_len + 1);
  }
  t.k = static_cast<int>(widest);
  t.first.resize(n);
  t.weight.assign(n * t.k, 0);
  for (int i = i0; i < i1; ++i) {
    const uint64_t lo = static_cast<uint64_t>(i) * src_len;
    const uint64_t hi = lo + src_len;
    const uint64_t j0 = lo / dst_len;
    const uint64_t j1 = (hi - 1) / dst_len;
    const uint64_t start = std::min<uint64_t>(j0, static_cast<uint64_t>(src_len) - t.k);
    const size_t at = static_cast<size_t>(i - i0);
    t.first[at] = static_cast<uint32_t>(start);
    for (uint64_t j = j0; j <= j1; ++j) {
      const uint64_t a = std::max(lo, j * dst_len);
      const uint64_t b = std::min(hi, (j + 1) * dst_len);
      t.weight[at * t.k + static_cast<size_t>(j - start)] = static_cast<uint32_t>(b - a);
    }
  }
  return t;
}

// n / d rounded to the nearest integer, an exact half to the even neighbour.
inline uint8_t RoundHalfEven(uint64_t q, uint64_t r, uint64_t d) {
  const uint64_t r2 = 2 * r;
  q += static_cast<uint64_t>(r2 > d) | (static_cast<uint64_t>(r2 == d) & q & 1);
  return static_cast<uint8_t>(q > 255 ? 255 : q);
}

// Exact division of 32-bit numbers by a fixed 32-bit divisor with one multiplication
// (M = ⌈2^64 / d⌉; q = ⌊M·n / 2^64⌋ holds for every 32-bit n).
class FixedDivisor {
 public:
  explicit FixedDivisor(uint64_t d) : d_(d), m_(d > 1 ? ~uint64_t{0} / d + 1 : 0) {}
  uint8_t Rounded(uint32_t n) const {
    const uint64_t q = d_ > 1 ? static_cast<uint64_t>((static_cast<unsigned __int128>(m_) * n) >> 64) : n;
    return RoundHalfEven(q, n - q * d_, d_);
  }
  uint8_t Rounded(uint64_t n) const { return RoundHalfEven(n / d_, n % d_, d_); }

 private:
  uint64_t d_;
  uint64_t m_;
};

// Source rows of the stretch, as C-channel bytes starting at the rectangle's left edge;
// pixels outside the source read as black. Three channels are read from plain 24-bit rows,
// four from a bitmap of any format.
template <int C>
class SourceRows {
 public:
  SourceRows(const Pixels24& src, int sx, int sy, int sw) requires(C == 3)
      : plain_(src), width_(src.width), height_(src.height), sx_(sx), sy_(sy), sw_(sw) {
    direct_ = sx >= 0 && sx + static_cast<int64_t>(sw) <= src.width;
    buffer_.resize(static_cast<size_t>(sw) * C);
  }
  SourceRows(const Bitmap& src, int sx, int sy, int sw) requires(C == 4)
      : bitmap_(&src), width_(src.width), height_(src.height), sx_(sx), sy_(sy), sw_(sw) {
    buffer_.resize(static_cast<size_t>(sw) * C);
  }
  const uint8_t* Row(int j) {
    const int y = sy_ + j;
    if (y < 0 || y >= height_) {
      std::fill(buffer_.begin(), buffer_.end(), 0);
      return buffer_.data();
    }
    if (direct_) return plain_.Row(y) + static_cast<size_t>(sx_) * 3;
    std::fill(buffer_.begin(), buffer_.end(), 0);
    const int x0 = std::max(sx_, 0);
    const int x1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(sx_) + sw_, width_));
    if (x1 <= x0) return buffer_.data();
    if constexpr (C == 3) {
      std::memcpy(&buffer_[static_cast<size_t>(x0 - sx_) * 3], plain_.Row(y) + static_cast<size_t>(x0) * 3,
                  static_cast<size_t>(x1 - x0) * 3);
    } else {
      ReadBgra(*bitmap_, y, x0, x1 - x0, &buffer_[static_cast<size_t>(x0 - sx_) * 4]);
    }
    return buffer_.data();
  }

 private:
  Pixels24 plain_;
  const Bitmap* bitmap_ = nullptr;
  int width_, height_;
  int sx_, sy_, sw_;
  bool direct_ = false;
  std::vector<uint8_t> buffer_;
};

template <int C, int K>
void ReduceRowFixed(const uint8_t* in, const Taps& taps, uint32_t* out) {
  const size_t n = taps.first.size();
  const uint32_t* w = taps.weight.data();
  for (size_t t = 0; t < n; ++t, w += K) {
    const uint8_t* p = in + static_cast<size_t>(taps.first[t]) * C;
    uint32_t acc[C] = {};
    for (int k = 0; k < K; ++k) {
      for (int c = 0; c < C; ++c) acc[c] += w[k] * p[k * C + c];
    }
    for (int c = 0; c < C; ++c) out[t * C + c] = acc[c];
  }
}

template <int C>
void ReduceRow(const uint8_t* in, const Taps& taps, uint32_t* out) {
  switch (taps.k) {
    case 1:
      return ReduceRowFixed<C, 1>(in, taps, out);
    case 2:
      return ReduceRowFixed<C, 2>(in, taps, out);
    case 3:
      return ReduceRowFixed<C, 3>(in, taps, out);
    case 4:
      return ReduceRowFixed<C, 4>(in, taps, out);
    case 5:
      return ReduceRowFixed<C, 5>(in, taps, out);
    case 6:
      return ReduceRowFixed<C, 6>(in, taps, out);
    default:
      break;
  }
  const size_t n = taps.first.size();
  const int k_count = taps.k;
  const uint32_t* w = taps.weight.data();
  for (size_t t = 0; t < n; ++t, w += k_count) {
    const uint8_t* p = in + static_cast<size_t>(taps.first[t]) * C;
    uint32_t acc[C] = {};
    for (int k = 0; k < k_count; ++k, p += C) {
      for (int c = 0; c < C; ++c) acc[c] += w[k] * p[c];
    }
    for (int c = 0; c < C; ++c) out[t * C + c] = acc[c];
  }
}

// One row of targets from sums of whole source columns (the order of the sums for a tall
// source widened: each source row is read once, at its own width, instead of widened first).
template <int C, class Acc>
void ReduceSums(const Acc* in, const Taps& taps, Acc* out) {
  const size_t n = taps.first.size();
  const uint32_t* w = taps.weight.data();
  for (size_t t = 0; t < n; ++t, w += taps.k) {
    const Acc* p = in + static_cast<size_t>(taps.first[t]) * C;
    Acc acc[C] = {};
    for (int k = 0; k < taps.k; ++k, p += C) {
      for (int c = 0; c < C; ++c) acc[c] += static_cast<Acc>(w[k]) * p[c];
    }
    for (int c = 0; c < C; ++c) out[t * C + c] = acc[c];
  }
}

// Halves of 1 or 2 source pixels per target on each axis (the chroma of subsampled JPEG
// pictures). Every weight of such a target is then the same, so the weighted mean reduces to
// the plain mean of its kx × ky block, and rounding the block sum halves to even gives the
// bytes of the general path: with q = sum >> m and m = log2(kx · ky), adding 2^(m-1) - 1
// plus the parity of q before the shift rounds up exactly the remainders above a half and
// the halves of odd quotients.
template <int KX, int KY>
void BlockMeanRowScalar(const uint8_t* upper, const uint8_t* lower, int n, uint8_t* out) {
  constexpr int kShift = (KX == 2) + (KY == 2);
  constexpr uint32_t kBias = (1u << kShift) / 2 - 1;
  for (int t = 0; t < n; ++t) {
    const uint8_t* a = upper + static_cast<size_t>(t) * 3 * KX;
    const uint8_t* b = lower + static_cast<size_t>(t) * 3 * KX;
    for (int c = 0; c < 3; ++c) {
      uint32_t sum = a[c];
      if constexpr (KX == 2) sum += a[c + 3];
      if constexpr (KY == 2) sum += b[c];
      if constexpr (KX == 2 && KY == 2) sum += b[c + 3];
      out[3 * t + c] = static_cast<uint8_t>((sum + kBias + ((sum >> kShift) & 1)) >> kShift);
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four targets per step when each averages two neighbouring pixels of a row: every 16-byte
// load covers four source pixels, split by one shuffle into the even and the odd ones as
// 16-bit lanes (blue, green, red, 0), so one addition per row pairs them up. The sums never
// exceed 4 · 255 and take the scalar rounding lane by lane.
__attribute__((target("ssse3"), always_inline)) inline __m128i PairSums(const uint8_t* p) {
  const __m128i even = _mm_setr_epi8(0, -1, 1, -1, 2, -1, -1, -1, 6, -1, 7, -1, 8, -1, -1, -1);
  const __m128i odd = _mm_setr_epi8(3, -1, 4, -1, 5, -1, -1, -1, 9, -1, 10, -1, 11, -1, -1, -1);
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_add_epi16(_mm_shuffle_epi8(bytes, even), _mm_shuffle_epi8(bytes, odd));
}

// The two targets whose source pixels start at upper / lower, rounded as in the scalar path.
template <int KY>
__attribute__((target("ssse3"), always_inline)) inline __m128i TwoMeans(const uint8_t* upper, const uint8_t* lower) {
  constexpr int kShift = 1 + (KY == 2);
  __m128i sum = PairSums(upper);
  if constexpr (KY == 2) sum = _mm_add_epi16(sum, PairSums(lower));
  const __m128i parity = _mm_and_si128(_mm_srli_epi16(sum, kShift), _mm_set1_epi16(1));
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sum, _mm_set1_epi16((1 << kShift) / 2 - 1)), parity), kShift);
}

template <int KY>
__attribute__((target("ssse3"))) void BlockMeanRowSsse3(const uint8_t* upper, const uint8_t* lower, int n,
                                                        uint8_t* out) {
  const __m128i drop_fourth = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int t = 0;
  for (; t + 5 <= n; t += 4) {  // the second load reads 4 bytes past these targets' sources
    const size_t at = static_cast<size_t>(t) * 6;
    const __m128i first = TwoMeans<KY>(upper + at, lower + at);
    const __m128i second = TwoMeans<KY>(upper + at + 12, lower + at + 12);
    const __m128i packed = _mm_shuffle_epi8(_mm_packus_epi16(first, second), drop_fourth);
    uint8_t* o = out + static_cast<size_t>(t) * 3;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
    const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
    std::memcpy(o + 8, &last, 4);
  }
  const size_t done = static_cast<size_t>(t) * 6;
  BlockMeanRowScalar<2, KY>(upper + done, lower + done, n - t, out + static_cast<size_t>(t) * 3);
}

// Eight targets per step where the processor has AVX2: each 128-bit half of a register does
// the work of one TwoMeans, so one step is two of them.
__attribute__((target("avx2"), always_inline)) inline __m256i PairSums(const uint8_t* p, const uint8_t* q) {
  const __m256i even =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, -1, 1, -1, 2, -1, -1, -1, 6, -1, 7, -1, 8, -1, -1, -1));
  const __m256i odd =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(3, -1, 4, -1, 5, -1, -1, -1, 9, -1, 10, -1, 11, -1, -1, -1));
  const __m256i bytes =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), 1);
  return _mm256_add_epi16(_mm256_shuffle_epi8(bytes, even), _mm256_shuffle_epi8(bytes, odd));
}

// Targets t..t+3 of the sources at upper / lower (t's at offset 0), rounded as in the scalar
// path: targets t, t+1 in the low half, t+2, t+3 in the high half.
template <int KY>
__attribute__((target("avx2"), always_inline)) inline __m256i FourMeans(const uint8_t* upper, const uint8_t* lower) {
  constexpr int kShift = 1 + (KY == 2);
  __m256i sum = PairSums(upper, upper + 12);
  if constexpr (KY == 2) sum = _mm256_add_epi16(sum, PairSums(lower, lower + 12));
  const __m256i parity = _mm256_and_si256(_mm256_srli_epi16(sum, kShift), _mm256_set1_epi16(1));
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16((1 << kShift) / 2 - 1)), parity),
                           kShift);
}

template <int KY>
__attribute__((target("avx2"))) void BlockMeanRowAvx2(const uint8_t* upper, const uint8_t* lower, int n, uint8_t* out) {
  const __m256i drop_fourth =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
  int t = 0;
  for (; t + 9 <= n; t += 8) {  // the last load reads 4 bytes past these targets' sources
    const size_t at = static_cast<size_t>(t) * 6;
    const __m256i first = FourMeans<KY>(upper + at, lower + at);             // t..t+3
    const __m256i second = FourMeans<KY>(upper + at + 24, lower + at + 24);  // t+4..t+7
    // Packed, the 8-byte quarters hold targets (t, t+1), (t+4, t+5), (t+2, t+3), (t+6, t+7).
    const __m256i ordered = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
    const __m256i packed = _mm256_shuffle_epi8(ordered, drop_fourth);
    uint8_t* o = out + static_cast<size_t>(t) * 3;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed));  // 12 bytes kept
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 12), high);
    const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(high, 8)));
    std::memcpy(o + 20, &last, 4);
  }
  const size_t done = static_cast<size_t>(t) * 6;
  BlockMeanRowSsse3<KY>(upper + done, lower + done, n - t, out + static_cast<size_t>(t) * 3);
}

// Sixteen targets per step with AVX-512 BW: each 128-bit quarter of a register does the work
// of one TwoMeans. (The masked forms keep every lane; GCC 12 warns about the unmasked forms'
// headers.)
__attribute__((target("avx512f,avx512bw,avx2"), always_inline)) inline __m512i PairSums(const uint8_t* p, __m512i even,
                                                                                        __m512i odd) {
  const __m256i low =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
  const __m256i high =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 24))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 36)), 1);
  const __m512i bytes =
      _mm512_mask_inserti64x4(_mm512_castsi256_si512(low), 0xFF, _mm512_castsi256_si512(low), high, 1);
  return _mm512_add_epi16(_mm512_shuffle_epi8(bytes, even), _mm512_shuffle_epi8(bytes, odd));
}

template <int KY>
__attribute__((target("avx512f,avx512bw,avx2"), always_inline)) inline __m512i EightMeans(const uint8_t* upper,
                                                                                          const uint8_t* lower) {
  constexpr int kShift = 1 + (KY == 2);
  const __m512i even =
      _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(0, -1, 1, -1, 2, -1, -1, -1, 6, -1, 7, -1, 8, -1, -1, -1));
  const __m512i odd =
      _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(3, -1, 4, -1, 5, -1, -1, -1, 9, -1, 10, -1, 11, -1, -1, -1));
  __m512i sum = PairSums(upper, even, odd);
  if constexpr (KY == 2) sum = _mm512_add_epi16(sum, PairSums(lower, even, odd));
  const __m512i parity = _mm512_and_si512(_mm512_srli_epi16(sum, kShift), _mm512_set1_epi16(1));
  return _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(sum, _mm512_set1_epi16((1 << kShift) / 2 - 1)), parity),
                           kShift);
}

template <int KY>
__attribute__((target("avx512f,avx512bw,avx2"))) void BlockMeanRowAvx512(const uint8_t* upper, const uint8_t* lower,
                                                                         int n, uint8_t* out) {
  const __m512i drop_fourth =
      _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
  // After the pack, 8-byte units hold targets (0, 1), (8, 9), (2, 3), (10, 11), (4, 5),
  // (12, 13), (6, 7), (14, 15): put back in order.
  const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  int t = 0;
  for (; t + 17 <= n; t += 16) {  // the last load reads 4 bytes past these targets' sources
    const size_t at = static_cast<size_t>(t) * 6;
    const __m512i first = EightMeans<KY>(upper + at, lower + at);             // t..t+7
    const __m512i second = EightMeans<KY>(upper + at + 48, lower + at + 48);  // t+8..t+15
    const __m512i ordered = _mm512_maskz_permutexvar_epi64(0xFF, order, _mm512_packus_epi16(first, second));
    const __m512i packed = _mm512_shuffle_epi8(ordered, drop_fourth);
    uint8_t* o = out + static_cast<size_t>(t) * 3;
    alignas(64) uint8_t quarters[64];
    _mm512_store_si512(reinterpret_cast<__m512i*>(quarters), packed);
    for (int i = 0; i < 4; ++i) std::memcpy(o + 12 * i, quarters + 16 * i, 12);
  }
  const size_t done = static_cast<size_t>(t) * 6;
  BlockMeanRowAvx2<KY>(upper + done, lower + done, n - t, out + static_cast<size_t>(t) * 3);
}
#endif

template <int KX, int KY>
void BlockMeanRow(const uint8_t* upper, const uint8_t* lower, int n, uint8_t* out) {
#if defined(__x86_64__) && defined(__GNUC__)
  if constexpr (KX == 2) {
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx512) return BlockMeanRowAvx512<KY>(upper, lower, n, out);
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (avx2) return BlockMeanRowAvx2<KY>(upper, lower, n, out);
    if (ssse3) return BlockMeanRowSsse3<KY>(upper, lower, n, out);
  }
#endif
  BlockMeanRowScalar<KX, KY>(upper, lower, n, out);
}

// The block-mean fast path when the ratio is one of 2:1 / 1:2 / 2:2 and every source pixel
// that targets [i0, i1) x [r0, r1) read lies inside the source; nullptr otherwise.
using BlockMeanFn = void (*)(const uint8_t*, const uint8_t*, int, uint8_t*);
BlockMeanFn PickBlockMean(const Pixels24& src, int w, int h, int sx, int sy, int sw, int sh, int i0, int i1, int r0,
                          int r1) {
  const int kx = sw == w ? 1 : sw == 2 * static_cast<int64_t>(w) ? 2 : 0;
  const int ky = sh == h ? 1 : sh == 2 * static_cast<int64_t>(h) ? 2 : 0;
  if (kx == 0 || ky == 0) return nullptr;
  if (int64_t{sx} + int64_t{i0} * kx < 0 || int64_t{sx} + int64_t{i1} * kx > src.width ||
      int64_t{sy} + int64_t{r0} * ky < 0 || int64_t{sy} + int64_t{r1} * ky > src.height) {
    return nullptr;
  }
  if (kx == 2 && ky == 2) return BlockMeanRow<2, 2>;
  if (kx == 2 && ky == 1) return BlockMeanRow<2, 1>;
  if (kx == 1 && ky == 2) return BlockMeanRow<1, 2>;
  return nullptr;
}

// Target rows [r0, r1), columns [i0, i1) of the stretch of the source rectangle onto w x h
// targets: store(r, pixels) takes each row as C-channel bytes (which it may overwrite).
// `plain` is the source's rows when C is 3, for the block-mean path. `Acc` is 32 bits when
// 255 · sw · sh fits, so the row sums vectorise; 64 bits otherwise.
template <int C, class Acc, class Store>
void Halftone(SourceRows<C>& source, const Pixels24* plain, int w, int h, int sx, int sy, int sw, int sh, int i0,
              int i1, int r0, int r1, Store&& store) {
  const BlockMeanFn block_mean =
      plain != nullptr ? PickBlockMean(*plain, w, h, sx, sy, sw, sh, i0, i1, r0, r1) : nullptr;
  const int kx = sw / w, ky = sh / h;  // used by block_mean only
  // The block means need no taps (a band of a large stretch would spend a good part of its
  // time making them).
  const Taps cols = block_mean != nullptr ? Taps{} : BoxTaps(sw, w, i0, i1);
  const Taps rows = block_mean != nullptr ? Taps{} : BoxTaps(sh, h, r0, r1);
  const int n = i1 - i0;

  // Two reduced rows are kept: while reducing, a source row serves at most two targets. The
  // block means need neither them nor the sums (a band of a few rows would spend more time
  // zero-filling them than drawing).
  const bool rows_first = sh > h && w > sw;
  const size_t sums = block_mean != nullptr && !rows_first ? 0 : static_cast<size_t>(n) * C;
  std::vector<uint32_t> cache[2] = {std::vector<uint32_t>(sums), std::vector<uint32_t>(sums)};
  int64_t cached[2] = {-1, -1};
  int next_slot = 0;
  auto reduced = [&](int j) -> const uint32_t* {
    for (int s = 0; s < 2; ++s) {
      if (cached[s] == j) return cache[s].data();
    }
    const int s = next_slot;
    next_slot ^= 1;
    ReduceRow<C>(source.Row(j), cols, cache[s].data());
    cached[s] = j;
    return cache[s].data();
  };

  const FixedDivisor divisor(static_cast<uint64_t>(sw) * static_cast<uint64_t>(sh));
  std::vector<Acc> acc(sums);
  std::vector<uint8_t> pixels(static_cast<size_t>(n) * C);

  // Rows reduced and columns widened: widening each source row first would cost source
  // rows × target width, so the rows of a target are summed first (at most 255 · sh each,
  // which fits 32 bits) and the sums widened once per target row. The totals are the same
  // integers, so are the bytes.
  std::vector<Acc> column_sums(rows_first ? static_cast<size_t>(sw) * C : 0);

  for (int r = r0; r < r1; ++r) {
    if (rows_first) {
      const size_t k = static_cast<size_t>(r - r0);
      const uint32_t* wy = &rows.weight[k * rows.k];
      std::fill(column_sums.begin(), column_sums.end(), 0);
      for (int tap = 0; tap < rows.k; ++tap) {
        const Acc weight = wy[tap];
        if (weight == 0) continue;  // padding taps
        const uint8_t* line = source.Row(static_cast<int>(rows.first[k]) + tap);
        for (size_t i = 0; i < column_sums.size(); ++i) column_sums[i] += weight * line[i];
      }
      ReduceSums<C, Acc>(column_sums.data(), cols, acc.data());
      for (size_t i = 0; i < acc.size(); ++i) pixels[i] = divisor.Rounded(acc[i]);
    } else if (block_mean != nullptr) {
      const size_t left = (static_cast<size_t>(sx) + static_cast<size_t>(i0) * kx) * 3;
      block_mean(plain->Row(sy + r * ky) + left, plain->Row(sy + r * ky + ky - 1) + left, n, pixels.data());
    } else {
      const size_t k = static_cast<size_t>(r - r0);
      const uint32_t* wy = &rows.weight[k * rows.k];
      const size_t count = acc.size();
      Acc* a = acc.data();
      std::fill(acc.begin(), acc.end(), 0);
      for (int tap = 0; tap < rows.k; ++tap) {
        const Acc weight = wy[tap];
        if (weight == 0) continue;  // padding taps
        const uint32_t* line = reduced(static_cast<int>(rows.first[k]) + tap);
        for (size_t i = 0; i < count; ++i) a[i] += weight * static_cast<Acc>(line[i]);
      }
      for (size_t i = 0; i < count; ++i) pixels[i] = divisor.Rounded(a[i]);
    }
    store(r, pixels.data());
  }
}

// Halftone onto a bitmap of any format, combined with it by `rop`.
template <int C, class Acc>
void HalftoneOnto(Bitmap& dst, int x, int y, int w, int h, const Bitmap& src, int sx, int sy, int sw, int sh, int i0,
                  int i1, int r0, int r1, uint32_t rop) {
  const int n = i1 - i0;
  std::vector<uint8_t> bgra(static_cast<size_t>(n) * 4);
  std::vector<uint8_t> out(static_cast<size_t>(n) * UnpackedBytes(dst.bpp));
  std::vector<uint8_t> scratch;
  std::optional<ColourMatcher> matcher;
  if (dst.Indexed()) matcher.emplace(dst.colours);
  auto store = [&](int r, uint8_t* pixels) {
    uint8_t* row = pixels;
    if (C != 3 || dst.bpp != 24) {
      if constexpr (C == 3) {
        for (int i = 0; i < n; ++i) {
          bgra[4 * i] = pixels[3 * i];
          bgra[4 * i + 1] = pixels[3 * i + 1];
          bgra[4 * i + 2] = pixels[3 * i + 2];
          bgra[4 * i + 3] = 0;
        }
      } else {
        std::memcpy(bgra.data(), pixels, static_cast<size_t>(n) * 4);
      }
      FromBgra(bgra.data(), n, dst, matcher ? &*matcher : nullptr, out.data());
      row = out.data();
    }
    StoreRow(dst, y + r, x + i0, n, row, rop, scratch);
  };
  if constexpr (C == 3) {
    const Pixels24 plain = PixelsOf(src);
    SourceRows<3> source(plain, sx, sy, sw);
    Halftone<3, Acc>(source, &plain, w, h, sx, sy, sw, sh, i0, i1, r0, r1, store);
  } else {
    SourceRows<4> source(src, sx, sy, sw);
    Halftone<4, Acc>(source, nullptr, w, h, sx, sy, sw, sh, i0, i1, r0, r1, store);
  }
}

void Nearest(Bitmap& dst, int x, int y, int w, int h, const Bitmap& src, int sx, int sy, int sw, int sh, int i0, int i1,
             int r0, int r1, uint32_t rop) {
  const int bytes = UnpackedBytes(dst.bpp);
  const int n = i1 - i0;
  std::optional<ColourMatcher> matcher;
  if (dst.Indexed() && !SameColours(src, dst)) matcher.emplace(dst.colours);

  // The source row span in the target's form, with black outside the source bitmap.
  uint8_t black[4];
  UnpackedColour(dst, 0, black);
  std::vector<uint8_t> line(static_cast<size_t>(sw) * bytes);
  int64_t line_row = -1;
  auto fetch = [&](int j) {
    if (line_row == j) return;
    line_row = j;
    ConvertRowClipped(src, sy + j, sx, sw, dst, matcher ? &*matcher : nullptr, black, line.data());
  };

  std::vector<uint32_t> column(static_cast<size_t>(n));
  for (int i = i0; i < i1; ++i) {
    column[static_cast<size_t>(i - i0)] =
        static_cast<uint32_t>((2 * static_cast<int64_t>(i) + 1) * sw / (2 * static_cast<int64_t>(w)));
  }
  std::vector<uint8_t> row(static_cast<size_t>(n) * bytes);
  std::vector<uint8_t> scratch;
  for (int r = r0; r < r1; ++r) {
    fetch(static_cast<int>((2 * static_cast<int64_t>(r) + 1) * sh / (2 * static_cast<int64_t>(h))));
    for (int i = 0; i < n; ++i) {
      std::memcpy(&row[static_cast<size_t>(i) * bytes],
                  &line[static_cast<size_t>(column[static_cast<size_t>(i)]) * bytes], bytes);
    }
    StoreRow(dst, y + r, x + i0, n, row.data(), rop, scratch);
  }
}

}  // namespace

bool Stretch(Bitmap& dst, int x, int y, int w, int h, const Bitmap& src, int sx, int sy, int sw, int sh, uint32_t rop,
             int mode) {
  if (!RopSupported(rop)) return false;
  if (w < 0 || h < 0 || sw < 0 || sh < 0) return false;
  if (w == 0 || h == 0) return true;
  if (sw == 0 || sh == 0) return false;
  if (w == sw && h == sh) return Blit(dst, x, y, w, h, &src, sx, sy, rop);
  if (!RopReadsSource(rop)) return Blit(dst, x, y, w, h, nullptr, 0, 0, rop);
  // Reduced rows are held in 32 bits: at most 255 × source width.
  if (sw > (1 << 24) || sh > (1 << 24)) return false;

  // Only the targets inside the destination bitmap are computed.
  const int i0 = std::max(0, -x);
  const int i1 = static_cast<int>(std::min<int64_t>(w, static_cast<int64_t>(dst.width) - x));
  const int r0 = std::max(0, -y);
  const int r1 = static_cast<int>(std::min<int64_t>(h, static_cast<int64_t>(dst.height) - y));
  if (i1 <= i0 || r1 <= r0) return true;

  if (mode == kHalftone) {
    const bool narrow = 255ull * static_cast<uint64_t>(sw) * static_cast<uint64_t>(sh) <= UINT32_MAX;
    if (src.bpp == 24) {
      if (narrow) {
        HalftoneOnto<3, uint32_t>(dst, x, y, w, h, src, sx, sy, sw, sh, i0, i1, r0, r1, rop);
      } else {
        HalftoneOnto<3, uint64_t>(dst, x, y, w, h, src, sx, sy, sw, sh, i0, i1, r0, r1, rop);
      }
    } else if (narrow) {
      HalftoneOnto<4, uint32_t>(dst, x, y, w, h, src, sx, sy, sw, sh, i0, i1, r0, r1, rop);
    } else {
      HalftoneOnto<4, uint64_t>(dst, x, y, w, h, src, sx, sy, sw, sh, i0, i1, r0, r1, rop);
    }
  } else {
    Nearest(dst, x, y, w, h, src, sx, sy, sw, sh, i0, i1, r0, r1, rop);
  }
  return true;
}

Pixels24 PixelsOf(const Bitmap& b) { return {b.TopRow(), b.Pitch(), b.width, b.height}; }

bool HalftoneRows(const Pixels24& src, int sx, int sy, int sw, int sh, int w, int h, int first, int last, uint8_t* out,
                  ptrdiff_t out_pitch) {
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || sw > (1 << 24) || sh > (1 << 24)) return false;
  first = std::max(first, 0);
  last = std::min(last, h);
  if (last <= first) return true;
  auto store = [&](int r, uint8_t* pixels) {
    std::memcpy(out + static_cast<ptrdiff_t>(r - first) * out_pitch, pixels, static_cast<size_t>(w) * 3);
  };
  SourceRows<3> source(src, sx, sy, sw);
  if (255ull * static_cast<uint64_t>(sw) * static_cast<uint64_t>(sh) <= UINT32_MAX) {
    Halftone<3, uint32_t>(source, &src, w, h, sx, sy, sw, sh, 0, w, first, last, store);
  } else {
    Halftone<3, uint64_t>(source, &src, w, h, sx, sy, sw, sh, 0, w, first, last, store);
  }
  return true;
}

std::pair<int, int> HalftoneSourceRows(int sh, int h, int first, int last) {
  if (h <= 0 || last <= first) return {0, 0};
  return {static_cast<int>(int64_t{first} * sh / h), static_cast<int>((int64_t{last} * sh - 1) / h + 1)};
}

IconPtr ScaleIcon(const Icon& icon, int w, int h) {
  if (w <= 0 || h <= 0 || icon.width <= 0 || icon.height <= 0) return nullptr;
  BitmapPtr from = MakeBitmap(icon.width, icon.height, 32, true, BitmapKind::kDibSection);
  BitmapPtr to = MakeBitmap(w, h, 32, true, BitmapKind::kDibSection);
  if (!from || !to) return nullptr;
  // Premultiplied while averaging, so fully transparent pixels add no colour.
  for (size_t i = 0; i < icon.bgra.size(); i += 4) {
    const uint32_t a = icon.bgra[i + 3];
    for (int c = 0; c < 3; ++c) from->pixels[i + c] = static_cast<uint8_t>((icon.bgra[i + c] * a + 127) / 255);
    from->pixels[i + 3] = static_cast<uint8_t>(a);
  }
  Stretch(*to, 0, 0, w, h, *from, 0, 0, icon.width, icon.height, rop::kSrcCopy, kHalftone);
  auto out = std::make_shared<Icon>();
  out->width = w;
  out->height = h;
  out->bgra.assign(std::as_const(*to).pixels.begin(), std::as_const(*to).pixels.end());
  for (size_t i = 0; i < out->bgra.size(); i += 4) {
    const uint32_t a = out->bgra[i + 3];
    for (int c = 0; c < 3; ++c) {
      out->bgra[i + c] =
          a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (out->bgra[i + c] * 255 + a / 2) / a));
    }
  }
  return out;
}

}  // namespace qor::raster
