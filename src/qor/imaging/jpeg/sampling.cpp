// Sampling stage. Colour conversion runs a row at a time straight from the surface memory, in
// double precision with one rounding to float per sample. Eight converted rows form a strip
// that the transform takes block by block; nothing is allocated per block.
#include "qor/imaging/jpeg/sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/imaging/jpeg/entropy_coder.h"
#include "qor/imaging/jpeg/simd_level.h"
#include "qor/imaging/jpeg/strips.h"
#include "qor/imaging/jpeg/transform.h"

namespace qor::jpeg {

namespace {

int32_t CheckedInt(double value) {
  if (!(value >= 0.0 && value <= 2147483647.0)) Raise(err::kOverflow);
  return static_cast<int32_t>(value);
}

int32_t RoundUp8(int32_t n) {
  int64_t r = (int64_t(n) + 7) / 8 * 8;
  if (r > INT32_MAX) Raise(err::kOverflow);
  return static_cast<int32_t>(r);
}

// One picture row of the area: `count` pixels (a multiple of 8) of blue, green, red ->
// samples. Each product of a float factor and a byte is exact in double, and so is their
// sum (it spans fewer than 53 bits), so the single rounding to float gives the same sample
// whatever the order of evaluation; the vector path below relies on that.
void ConvertRowScalar(const uint8_t* pixels, int32_t count, double kr, double kg, double kb, double offset,
                      float* out) {
  for (int32_t x = 0; x < count; ++x) {
    const uint8_t* p = pixels + 3 * x;
    out[x] = static_cast<float>(kr * p[2] + kg * p[1] + kb * p[0] + offset);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Components that share a rendering: each group of four pixels is widened once and combined
// with the factors of every component (at most three), so the surface is read once.
__attribute__((target("avx2,fma"))) void ConvertRowsAvx2(const uint8_t* pixels, int32_t count, const ComponentJob* jobs,
                                                         int32_t job_count, float* const* out) {
  const __m128i split = _mm_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
  __m256d vr[3], vg[3], vb[3], vo[3];
  for (int32_t k = 0; k < job_count; ++k) {
    vr[k] = _mm256_set1_pd(jobs[k].row->kr);
    vg[k] = _mm256_set1_pd(jobs[k].row->kg);
    vb[k] = _mm256_set1_pd(jobs[k].row->kb);
    vo[k] = _mm256_set1_pd(jobs[k].row->offset);
  }
  int32_t x = 0;
  for (; x + 5 < count; x += 4) {  // reads 16 bytes: stay two pixels clear of the row's end
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 3 * x));
    __m128i lanes = _mm_shuffle_epi8(bytes, split);  // b0..b3 g0..g3 r0..r3
    __m256d b = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(lanes));
    __m256d g = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(lanes, 4)));
    __m256d r = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(lanes, 8)));
    for (int32_t k = 0; k < job_count; ++k) {
      __m256d v = _mm256_fmadd_pd(vb[k], b, _mm256_fmadd_pd(vg[k], g, _mm256_fmadd_pd(vr[k], r, vo[k])));
      _mm_storeu_ps(out[k] + x, _mm256_cvtpd_ps(v));
    }
  }
  for (int32_t k = 0; k < job_count; ++k) {
    const ConversionRow& row = *jobs[k].row;
    ConvertRowScalar(pixels + 3 * x, count - x, row.kr, row.kg, row.kb, row.offset, out[k] + x);
  }
}

// The factors of a conversion row as integers, when they allow the exact sum in 32-bit
// lanes: each factor is K / 2^27 with |K| < 2^27 and the offset O / 2^13 with |O| < 2^23
// (true of every table of the encoder). K splits into hi * 2^14 + lo with lo in [0, 2^14), so
// both halves are 16-bit multipliers; the hi sums stay below 2^24 and the lo sums below
// 2^24 in magnitude, so each converts to float exactly, and one fused multiply-add of the
// two (hi / 2^13 + lo / 2^27) rounds the exact value once, as the double path does.
struct SplitRow {
  int32_t bg_hi, bg_lo;  // 16-bit pairs (blue, green) for pmaddwd
  int32_t r_hi, r_lo;    // (red, 0)
  int32_t offset;        // O, added to the hi sum
};

bool SplitFactor(float factor, int32_t& hi, int32_t& lo) {
  const double k = double(factor) * 134217728.0;  // 2^27, exact
  if (!(std::fabs(k) < 134217728.0) || k != std::trunc(k)) return false;
  const auto whole = static_cast<int32_t>(k);
  hi = whole >> 14;  // floor, so lo is in [0, 2^14)
  lo = whole - hi * 16384;
  return true;
}

bool SplitConversion(const ConversionRow& row, SplitRow& out) {
  int32_t rh, rl, gh, gl, bh, bl;
  if (!SplitFactor(row.kr, rh, rl) || !SplitFactor(row.kg, gh, gl) || !SplitFactor(row.kb, bh, bl)) return false;
  const double o = double(row.offset) * 8192.0;  // 2^13
  if (!(std::fabs(o) < 8388608.0) || o != std::trunc(o)) return false;
  auto pair = [](int32_t low, int32_t high) {
    return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFFu));
  };
  out = {pair(bh, gh), pair(bl, gl), pair(rh, 0), pair(rl, 0), static_cast<int32_t>(o)};
  return true;
}

// Eight pixels per step in integer lanes (see SplitRow): each 128-bit half takes four pixels,
// split by one shuffle into (blue, green) and (red, 0) 16-bit pairs, so each half of each
// component's sum is two multiply-adds. The component count is fixed per build of the loop,
// so every factor stays in a register.
template <int32_t kJobs>
__attribute__((target("avx2,fma"))) void ConvertRowsSplitAvx2(const uint8_t* pixels, int32_t count,
                                                              const ComponentJob* jobs, const SplitRow* split,
                                                              float* const* out) {
  const __m256i bg_bytes =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1));
  const __m256i r_bytes =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1));
  const __m256 hi_scale = _mm256_set1_ps(1.0f / 8192.0f), lo_scale = _mm256_set1_ps(1.0f / 134217728.0f);
  __m256i bg_hi[kJobs], bg_lo[kJobs], r_hi[kJobs], r_lo[kJobs], offset[kJobs];
  float* rows[kJobs];
  for (int32_t k = 0; k < kJobs; ++k) {
    bg_hi[k] = _mm256_set1_epi32(split[k].bg_hi);
    bg_lo[k] = _mm256_set1_epi32(split[k].bg_lo);
    r_hi[k] = _mm256_set1_epi32(split[k].r_hi);
    r_lo[k] = _mm256_set1_epi32(split[k].r_lo);
    offset[k] = _mm256_set1_epi32(split[k].offset);
    rows[k] = out[k];
  }
  int32_t x = 0;
  for (; x + 9 < count; x += 8) {  // the second load ends 16 bytes past pixel x + 4
    const uint8_t* p = pixels + 3 * x;
    const __m256i bytes =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    const __m256i bg = _mm256_shuffle_epi8(bytes, bg_bytes);
    const __m256i r = _mm256_shuffle_epi8(bytes, r_bytes);
    for (int32_t k = 0; k < kJobs; ++k) {
      const __m256i hi =
          _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(bg, bg_hi[k]), _mm256_madd_epi16(r, r_hi[k])), offset[k]);
      const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(bg, bg_lo[k]), _mm256_madd_epi16(r, r_lo[k]));
      const __m256 v =
          _mm256_fmadd_ps(_mm256_cvtepi32_ps(hi), hi_scale, _mm256_mul_ps(_mm256_cvtepi32_ps(lo), lo_scale));
      _mm256_storeu_ps(rows[k] + x, v);
    }
  }
  float* rest[kMaxJobs];
  for (int32_t k = 0; k < kJobs; ++k) rest[k] = out[k] + x;
  ConvertRowsAvx2(pixels + 3 * x, count - x, jobs, kJobs, rest);
}

// Sixteen pixels per step where the processor has AVX-512 (BW for the byte shuffle):
// four 128-bit quarters of four pixels each, otherwise as ConvertRowsSplitAvx2. (The masked
// forms keep every lane; GCC 12 warns about the unmasked forms' headers.)
template <int32_t kJobs>
__attribute__((target("avx512f,avx512bw,avx2,fma"))) void ConvertRowsSplitAvx512(const uint8_t* pixels, int32_t count,
                                                                                 const ComponentJob* jobs,
                                                                                 const SplitRow* split,
                                                                                 float* const* out) {
  const __m512i bg_bytes =
      _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1));
  const __m512i r_bytes =
      _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1));
  const __m512 hi_scale = _mm512_set1_ps(1.0f / 8192.0f), lo_scale = _mm512_set1_ps(1.0f / 134217728.0f);
  __m512i bg_hi[kJobs], bg_lo[kJobs], r_hi[kJobs], r_lo[kJobs], offset[kJobs];
  float* rows[kJobs];
  for (int32_t k = 0; k < kJobs; ++k) {
    bg_hi[k] = _mm512_set1_epi32(split[k].bg_hi);
    bg_lo[k] = _mm512_set1_epi32(split[k].bg_lo);
    r_hi[k] = _mm512_set1_epi32(split[k].r_hi);
    r_lo[k] = _mm512_set1_epi32(split[k].r_lo);
    offset[k] = _mm512_set1_epi32(split[k].offset);
    rows[k] = out[k];
  }
  int32_t x = 0;
  for (; x + 17 < count; x += 16) {  // the last load ends 16 bytes past pixel x + 12
    const uint8_t* p = pixels + 3 * x;
    auto quarter = [p](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12 * i)); };
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(quarter(0)), quarter(1), 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(quarter(2)), quarter(3), 1);
    const __m512i bytes =
        _mm512_mask_inserti64x4(_mm512_castsi256_si512(low), 0xFF, _mm512_castsi256_si512(low), high, 1);
    const __m512i bg = _mm512_shuffle_epi8(bytes, bg_bytes);
    const __m512i r = _mm512_shuffle_epi8(bytes, r_bytes);
    for (int32_t k = 0; k < kJobs; ++k) {
      const __m512i hi =
          _mm512_add_epi32(_mm512_add_epi32(_mm512_madd_epi16(bg, bg_hi[k]), _mm512_madd_epi16(r, r_hi[k])), offset[k]);
      const __m512i lo = _mm512_add_epi32(_mm512_madd_epi16(bg, bg_lo[k]), _mm512_madd_epi16(r, r_lo[k]));
      const __m512 v = _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, hi), hi_scale,
                                       _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, lo), lo_scale));
      _mm512_storeu_ps(rows[k] + x, v);
    }
  }
  float* rest[kMaxJobs];
  for (int32_t k = 0; k < kJobs; ++k) rest[k] = out[k] + x;
  ConvertRowsSplitAvx2<kJobs>(pixels + 3 * x, count - x, jobs, split, rest);
}

// Eight pixels per step where the processor has AVX-512: two groups of four are split as in
// the AVX2 path and their blue, green and red bytes paired up, so each component takes
// three fused multiply-adds on eight doubles. The sums are exact, so the samples are those
// of the other paths. The last pixels go through the AVX2 path. (The masked conversions
// are the plain ones with every lane kept; GCC 12 warns about the unmasked forms' headers.)
__attribute__((target("avx512f,avx2,fma"))) void ConvertRowsAvx512(const uint8_t* pixels, int32_t count,
                                                                   const ComponentJob* jobs, int32_t job_count,
                                                                   float* const* out) {
  const __m128i split = _mm_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
  __m512d vr[3], vg[3], vb[3], vo[3];
  for (int32_t k = 0; k < job_count; ++k) {
    vr[k] = _mm512_set1_pd(jobs[k].row->kr);
    vg[k] = _mm512_set1_pd(jobs[k].row->kg);
    vb[k] = _mm512_set1_pd(jobs[k].row->kb);
    vo[k] = _mm512_set1_pd(jobs[k].row->offset);
  }
  int32_t x = 0;
  for (; x + 9 < count; x += 8) {  // the second load ends 16 bytes past pixel x + 4
    const uint8_t* p = pixels + 3 * x;
    __m128i first = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), split);
    __m128i second = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), split);
    __m128i bg = _mm_unpacklo_epi32(first, second);  // b0..b7 g0..g7
    __m128i rr = _mm_unpackhi_epi32(first, second);  // r0..r7, zeros
    __m512d b = _mm512_maskz_cvtepi32_pd(0xFF, _mm256_cvtepu8_epi32(bg));
    __m512d g = _mm512_maskz_cvtepi32_pd(0xFF, _mm256_cvtepu8_epi32(_mm_srli_si128(bg, 8)));
    __m512d r = _mm512_maskz_cvtepi32_pd(0xFF, _mm256_cvtepu8_epi32(rr));
    for (int32_t k = 0; k < job_count; ++k) {
      __m512d v = _mm512_fmadd_pd(vb[k], b, _mm512_fmadd_pd(vg[k], g, _mm512_fmadd_pd(vr[k], r, vo[k])));
      _mm256_storeu_ps(out[k] + x, _mm512_maskz_cvtpd_ps(0xFF, v));
    }
  }
  float* rest[kMaxJobs];
  for (int32_t k = 0; k < job_count; ++k) rest[k] = out[k] + x;
  ConvertRowsAvx2(pixels + 3 * x, count - x, jobs, job_count, rest);
}
#endif

// One picture row into the strips of every component of the group.
void ConvertRows(const uint8_t* pixels, int32_t count, const ComponentJob* jobs, int32_t job_count, float* const* out) {
#if defined(__x86_64__) && defined(__GNUC__)
  const SimdLevel level = ActiveSimdLevel();
  if (level != SimdLevel::kBaseline) {
    SplitRow split[kMaxJobs];
    bool exact = true;
    for (int32_t k = 0; k < job_count && exact; ++k) exact = SplitConversion(*jobs[k].row, split[k]);
    if (exact && level == SimdLevel::kAvx512) {  // the level includes AVX-512 BW
      if (job_count == 1) return ConvertRowsSplitAvx512<1>(pixels, count, jobs, split, out);
      if (job_count == 2) return ConvertRowsSplitAvx512<2>(pixels, count, jobs, split, out);
      if (job_count == 3) return ConvertRowsSplitAvx512<3>(pixels, count, jobs, split, out);
    }
    if (exact && job_count == 1) return ConvertRowsSplitAvx2<1>(pixels, count, jobs, split, out);
    if (exact && job_count == 2) return ConvertRowsSplitAvx2<2>(pixels, count, jobs, split, out);
    if (exact && job_count == 3) return ConvertRowsSplitAvx2<3>(pixels, count, jobs, split, out);
  }
  switch (level) {
    case SimdLevel::kAvx512:
      return ConvertRowsAvx512(pixels, count, jobs, job_count, out);
    case SimdLevel::kAvx2:
      return ConvertRowsAvx2(pixels, count, jobs, job_count, out);
    case SimdLevel::kBaseline:
      break;
  }
#endif
  for (int32_t k = 0; k < job_count; ++k) {
    const ConversionRow& row = *jobs[k].row;
    ConvertRowScalar(pixels, count, row.kr, row.kg, row.kb, row.offset, out[k]);
  }
}

}  // namespace

ComponentGeometry ComputeGeometry(int32_t width, int32_t height, int32_t h, int32_t v, int32_t hmax, int32_t vmax) {
  ComponentGeometry g;
  g.cw = CheckedInt(std::ceil(double(h) * width / hmax));
  g.ch = CheckedInt(std::ceil(double(v) * height / vmax));
  g.cwp = RoundUp8(g.cw);
  g.chp = RoundUp8(g.ch);
  // Integer ceilings; exact for the usual integral ratios Hmax / H.
  g.ew = CheckedInt(std::ceil(double(g.cw) * hmax / h));
  g.eh = CheckedInt(std::ceil(double(g.ch) * vmax / v));
  if (g.ew < width) g.ew = width;
  if (g.eh < height) g.eh = height;
  if (int64_t(g.cwp) * g.chp > INT32_MAX) Raise(err::kOverflow);
  return g;
}

void PadComponentArea(const WorkSurface& s, const ComponentGeometry& g) {
  const int32_t top = s.height - g.chp;
  if (g.cw > 0 && g.cw < g.cwp) {
    for (int32_t y = top; y < top + g.ch; ++y) {
      uint8_t* row = s.Row(y);
      const uint8_t* last = row + 3 * (g.cw - 1);
      for (int32_t x = g.cw; x < g.cwp; ++x) std::memcpy(row + 3 * x, last, 3);
    }
  }
  if (g.ch > 0) {
    for (int32_t y = top + g.ch; y < top + g.chp; ++y) std::memcpy(s.Row(y), s.Row(y - 1), size_t(3) * g.cwp);
  }
}

void ExtendEdges(const WorkSurface& s, int32_t width, int32_t height, int32_t ew, int32_t eh) {
  if (width <= 0 || height <= 0) return;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = s.Row(y);
    const uint8_t* last = row + 3 * (width - 1);
    for (int32_t x = width; x < ew; ++x) std::memcpy(row + 3 * x, last, 3);
  }
  for (int32_t y = height; y < eh; ++y) std::memcpy(s.Row(y), s.Row(y - 1), size_t(3) * ew);
}

void TransformBlockRow(const AreaRows& area, const SampleGroup& group, int32_t by, float* samples,
                       int16_t* const* out) {
  const ComponentGeometry& g = group.g;
  const int32_t width = group.width, height = group.height;
  float* rows[kMaxJobs];
  const int32_t blocks_wide = g.cwp / 8;
  for (int32_t j = 0; j < 8; ++j) {
    for (int32_t k = 0; k < group.job_count; ++k) rows[k] = samples + (size_t(k) * 8 + j) * g.cwp;
    const int32_t y = std::min(8 * by + j, height - 1);
    ConvertRows(area.surface.Row(area.top + y) + size_t(3) * area.left, width, group.jobs, group.job_count, rows);
    for (int32_t k = 0; k < group.job_count; ++k) std::fill(rows[k] + width, rows[k] + g.cwp, rows[k][width - 1]);
  }
  for (int32_t k = 0; k < group.job_count; ++k)
    TransformStrip(samples + size_t(k) * 8 * g.cwp, g.cwp, blocks_wide, group.jobs[k].table->divisors.data(), out[k]);
}

size_t SampleScratchFloats(const SampleGroup& group) { return size_t(group.job_count) * 8 * group.g.cwp; }

namespace {

// Block rows [first, last) of a group, from the rows its source made readable, into the
// components' coefficient arrays. The AC symbols of each job's new blocks are added to
// counts[job], and their DC values stored apart, while the blocks are in cache.
void SampleBlockRows(const AreaRows& area, const SampleGroup& group, RowRange blocks, SymbolCounts* counts) {
  UninitialisedVector<float> samples(SampleScratchFloats(group));
  const int32_t blocks_wide = group.g.cwp / 8;
  for (int32_t by = blocks.first; by < blocks.last; ++by) {
    int16_t* out[kMaxJobs];
    for (int32_t k = 0; k < group.job_count; ++k)
      out[k] = group.jobs[k].component->coefficients.data() + size_t(64) * by * blocks_wide;
    TransformBlockRow(area, group, by, samples.data(), out);
    for (int32_t k = 0; k < group.job_count; ++k) {
      CountBlockAcSymbols(out[k], blocks_wide, counts[k]);
      int16_t* dc = group.jobs[k].component->dc_values.data() + size_t(by) * blocks_wide;
      for (int32_t b = 0; b < blocks_wide; ++b) dc[b] = out[k][64 * b];
    }
  }
}

// Sizes the coefficient arrays of a group for the padded area; every value is written later.
void PrepareComponents(const ComponentGeometry& g, const ComponentJob* jobs, int32_t job_count) {
  if (job_count < 1 || job_count > kMaxJobs) Raise(err::kSubscriptOutOfRange);
  for (int32_t k = 0; k < job_count; ++k) {
    JpegComponent& c = *jobs[k].component;
    c.blocks_wide = g.cwp / 8;
    c.blocks_high = g.chp / 8;
    c.coefficients.resize(size_t(g.cwp) * g.chp);
    c.dc_values.resize(size_t(c.blocks_wide) * c.blocks_high);
    c.ac_counts = {};
    c.counted = false;
  }
}

// Per job, the symbol counts of a whole area.
using JobCounts = std::array<SymbolCounts, kMaxJobs>;

void MarkSampled(const ComponentJob* jobs, int32_t job_count, const JobCounts& counts) {
  for (int32_t k = 0; k < job_count; ++k) {
    jobs[k].component->sampled = true;
    jobs[k].component->ac_counts = counts[k];
    jobs[k].component->counted = true;
  }
}

// Strips of one group: a few per thread, so threads that start late or run slower still
// find work, and none taller than the group's bands.
int32_t StripsOf(const SampleGroup& group, int32_t threads) {
  const int32_t block_rows = group.g.chp / 8;
  int32_t strips = threads == 1 ? 1 : std::min(block_rows, 4 * threads);
  if (group.band_blocks > 0) strips = std::max(strips, (block_rows + group.band_blocks - 1) / group.band_blocks);
  return strips;
}

}  // namespace

PictureRows PictureInMemory(const WorkSurface& picture, int32_t left, int32_t top) {
  return [picture, left, top](int32_t from, int32_t to, BandMemory&) {
    WorkSurface rows = picture;
    rows.height = to - from;
    rows.width = picture.width - left;
    rows.bits = picture.Row(top + to - 1) + size_t(3) * left;  // the window's bottom row
    return rows;
  };
}

RowSource RowsOf(const PictureRows& picture) {
  return [picture](int32_t first, int32_t last, BandMemory& memory) {
    return AreaRows{picture(first, last, memory), 0, -first};
  };
}

RowSource RowsInMemory(const WorkSurface& surface, int32_t left, int32_t top) {
  return [surface, left, top](int32_t, int32_t, BandMemory&) { return AreaRows{surface, left, top}; };
}

void SampleGroups(const std::vector<SampleGroup>& groups, int32_t threads) {
  struct Strip {
    size_t group;
    RowRange blocks;
  };
  // Every group is cut into as many strips (as far as it has block rows), and the strips are
  // taken in step down the picture: strips of different groups over the same source rows
  // run one after the other (or at about the same time), so the rows come from memory once
  // and from the cache for the others.
  int32_t count = 1;
  for (const SampleGroup& group : groups) count = std::max(count, StripsOf(group, threads));
  std::vector<Strip> strips;
  for (size_t k = 0; k < groups.size(); ++k) {
    const SampleGroup& group = groups[k];
    if (group.width <= 0 || group.height <= 0) Raise(err::kSubscriptOutOfRange);
    PrepareComponents(group.g, group.jobs, group.job_count);
    const int32_t block_rows = group.g.chp / 8;
    const int32_t cut = std::min(count, block_rows);
    for (int32_t part = 0; part < cut; ++part) strips.push_back({k, StripRange(block_rows, cut, part)});
  }
  std::stable_sort(strips.begin(), strips.end(), [&](const Strip& a, const Strip& b) {
    return int64_t(a.blocks.first) * groups[b.group].g.chp < int64_t(b.blocks.first) * groups[a.group].g.chp;
  });
  std::vector<JobCounts> parts(strips.size(), JobCounts{});
  RunTasks(static_cast<int32_t>(strips.size()), threads, [&](int32_t n) {
    const Strip& strip = strips[static_cast<size_t>(n)];
    const SampleGroup& group = groups[strip.group];
    const int32_t first = 8 * strip.blocks.first;
    BandMemory memory;
    const AreaRows area = group.rows(first, std::min(8 * strip.blocks.last, group.height), memory);
    SampleBlockRows(area, group, strip.blocks, parts[static_cast<size_t>(n)].data());
  });
  std::vector<JobCounts> totals(groups.size(), JobCounts{});
  for (size_t n = 0; n < strips.size(); ++n) {
    const size_t k = strips[n].group;
    for (int32_t c = 0; c < groups[k].job_count; ++c) AddCounts(parts[n][c], totals[k][c]);
  }
  for (size_t k = 0; k < groups.size(); ++k) MarkSampled(groups[k].jobs, groups[k].job_count, totals[k]);
}

void SampleComponents(const WorkSurface& s, const ComponentGeometry& g, const ComponentJob* jobs, int32_t job_count,
                      int32_t threads) {
  SampleGroups({SampleGroup{g, jobs, job_count, g.cwp, g.chp, 0, RowsInMemory(s, 0, s.height - g.chp)}}, threads);
}

void SampleComponent(const WorkSurface& s, const ComponentGeometry& g, const ConversionRow& row,
                     const QuantTable& table, JpegComponent& c) {
  const ComponentJob job{&row, &table, &c};
  SampleComponents(s, g, &job, 1);
}

void ConvertRow(const uint8_t* pixels, int32_t count, const ConversionRow* rows, int32_t row_count, float* const* out) {
  if (row_count < 1 || row_count > kMaxJobs) Raise(err::kSubscriptOutOfRange);
  ComponentJob jobs[kMaxJobs];
  for (int32_t k = 0; k < row_count; ++k) jobs[k].row = rows + k;
  ConvertRows(pixels, count, jobs, row_count, out);
}

void SampleComponentReference(const WorkSurface& s, const ComponentGeometry& g, const ConversionRow& row,
                              const QuantTable& table, JpegComponent& c) {
  c.blocks_wide = g.cwp / 8;
  c.blocks_high = g.chp / 8;
  c.coefficients.assign(size_t(g.cwp) * g.chp, 0);
  c.counted = false;
  const int32_t top = s.height - g.chp;
  size_t position = 0;
  for (int32_t by = 0; by < c.blocks_high; ++by) {
    for (int32_t bx = 0; bx < c.blocks_wide; ++bx) {
      float block[64];
      for (int j = 0; j < 8; ++j) {
        const uint8_t* p = s.Row(top + 8 * by + j) + 3 * (8 * bx);
        for (int k = 0; k < 8; ++k, p += 3) {
          double value = double(row.kr) * float(p[2]) + double(row.kg) * float(p[1]) + double(row.kb) * float(p[0]) +
                         double(row.offset);
          block[j * 8 + k] = static_cast<float>(value);
        }
      }
      ForwardDct(block);
      QuantizeBlock(block, table.divisors.data(), c.coefficients.data() + position);
      position += 64;
    }
  }
  c.sampled = true;
}

}  // namespace qor::jpeg
