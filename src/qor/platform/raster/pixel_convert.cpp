// Row conversion: whole rows at a time, with a fast path for every pair of equal formats.
#include "qor/platform/raster/pixel_convert.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace qor::raster {

namespace {

// Converts pixel rows between 1-, 4-, 8-, 16-, 24- and 32-bit formats, mapping colours to table
// indices where the destination is indexed. ConvertRow picks the route: a straight copy through
// Unpack, direct matching of 24- or 32-bit pixels, a 24-to-32 widening, or ReadBgra followed by
// FromBgra in small chunks. ConvertRowClipped wraps it for spans that overhang the source, and
// Pack stores unpacked pixels in a bitmap. The row functions check no bounds, so x, y and n must
// already lie inside the bitmap. A ColourMatcher copies its table at construction and must be
// rebuilt if the colours change.
constexpr size_t kCacheSlots = 1u << 15;

// Keeps the top five bits of each channel, giving 15 bits and so a slot below kCacheSlots. Colours
// that differ only in their low three bits share a slot: blue 8 and blue 15, with green and red 0,
// both land in slot 1.
inline size_t CacheSlot(uint8_t b, uint8_t g, uint8_t r) {
  return (static_cast<size_t>(r >> 3) << 10) | (static_cast<size_t>(g >> 3) << 5) | (b >> 3);
}

// Repeats the top bits of a 5-bit level in the low ones so the range ends meet: 31 becomes 248 | 7
// = 255, and 0 stays 0.
inline uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// The nearest level of the full 256-step grey ramp for 3-byte pixels: with sum = 3q + r the
// nearest level is q for r = 0 or 1 and q + 1 for r = 2, the rounded mean (sum + 1) / 3.
void RampRowScalar(const uint8_t* p, int n, uint8_t* out) {
  for (int i = 0; i < n; ++i) {
    const unsigned sum = unsigned{p[3 * i]} + p[3 * i + 1] + p[3 * i + 2];
    out[i] = static_cast<uint8_t>((sum + 1) / 3);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen pixels a step: the 48 bytes split into their three channels by byte shuffles, the
// sums taken in 16 bits, and the division by 3 a multiply (43691 / 2^17 is exact for sums
// up to 766).
__attribute__((target("ssse3"))) void RampRowSsse3(const uint8_t* p, int n, uint8_t* out) {
  // A shuffle index of -1 yields a zero byte, so the three partial results for a channel can be
  // merged with OR. The a masks pick bytes 0, 3, 6 and so on to 45 of the 48, the b masks start at
  // byte 1 and the c masks at byte 2.
  const __m128i a0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i a1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
  const __m128i a2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
  const __m128i b0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
  const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
  const __m128i c0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i c1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
  const __m128i c2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  const __m128i third = _mm_set1_epi16(static_cast<short>(43691));
  int i = 0;
  for (; i + 16 <= n; i += 16, p += 48) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i x =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, a0), _mm_shuffle_epi8(v1, a1)), _mm_shuffle_epi8(v2, a2));
    const __m128i y =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, b0), _mm_shuffle_epi8(v1, b1)), _mm_shuffle_epi8(v2, b2));
    const __m128i z =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, c0), _mm_shuffle_epi8(v1, c1)), _mm_shuffle_epi8(v2, c2));
    // The one added to the sum does the rounding. The high half of the product is a shift by 16
    // and the last shift makes it 17: sum 5 gives 6 * 43691 = 262146, then 4, then 2.
    const auto mean = [&](__m128i (*unpack)(__m128i, __m128i)) {
      const __m128i sum =
          _mm_add_epi16(_mm_add_epi16(unpack(x, zero), unpack(y, zero)), _mm_add_epi16(unpack(z, zero), one));
      return _mm_srli_epi16(_mm_mulhi_epu16(sum, third), 1);
    };
    const __m128i lo = mean([](__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); });
    const __m128i hi = mean([](__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); });
    // The low half holds pixels 0 to 7 and the high half 8 to 15, so packing restores pixel order.
    // The means never exceed 255, so saturation changes nothing.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  // The loop has already advanced p, but not out, so only out needs the offset i. This finishes
  // the 0 to 15 pixels left over.
  RampRowScalar(p, n - i, out + i);
}
#endif

void RampRow(const uint8_t* p, int n, uint8_t* out) {
#if defined(__x86_64__) && defined(__GNUC__)
  // The processor is queried once, on the first call. Both routes give identical results, so the
  // choice affects only speed.
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return RampRowSsse3(p, n, out);
#endif
  RampRowScalar(p, n, out);
}

}  // namespace

// Sorts the table into one of three cases up front: the full grey ramp, any other grey table, or a
// general one. Only the structures for that case are filled, and Nearest and MatchRow rely on
// these flags to know which exist. Results are bytes, so the table should hold at most 256
// entries.
ColourMatcher::ColourMatcher(const std::vector<Rgb>& table) : table_(table) {
  // Guarantees at least one entry, so a lookup against an empty table still returns index 0.
  if (table_.empty()) table_.push_back(Rgb{});
  grey_ = true;
  for (const Rgb& c : table_) {
    if (c.red != c.green || c.green != c.blue) {
      grey_ = false;
      break;
    }
  }
  if (grey_ && table_.size() == 256) {
    ramp_ = true;
    for (size_t i = 0; i < 256; ++i) ramp_ = ramp_ && table_[i].red == i;
  }
  if (grey_) {
    // For a grey entry i the distance to (b, g, r) is 3·(mean − i)² plus a term that does not
    // depend on i, so the nearest entry is the one nearest the mean: compare |3i − sum|.
    by_sum_.resize(766);
    for (int sum = 0; sum <= 765; ++sum) {
      int best = 0;
      int best_d = std::numeric_limits<int>::max();
      for (size_t i = 0; i < table_.size(); ++i) {
        int d = 3 * table_[i].red - sum;
        if (d < 0) d = -d;
        // The strict comparison keeps the lowest index on a tie. With entries 0 and 255, sum 382
        // is 382 away from the first and 383 from the second, so it takes the first; sum 383 takes
        // the second.
        if (d < best_d) {
          best_d = d;
          best = static_cast<int>(i);
        }
      }
      by_sum_[sum] = static_cast<uint8_t>(best);
    }
  } else {
    cache_.assign(kCacheSlots, 0);
    cache_valid_.assign(kCacheSlots, 0);
  }
}

uint8_t ColourMatcher::Search(uint8_t blue, uint8_t green, uint8_t red) const {
  int best = 0;
  int best_d = std::numeric_limits<int>::max();
  for (size_t i = 0; i < table_.size(); ++i) {
    const int db = table_[i].blue - blue;
    const int dg = table_[i].green - green;
    const int dr = table_[i].red - red;
    const int d = db * db + dg * dg + dr * dr;
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(i);
      // An exact match cannot be beaten, and being the first one found it also has the lowest
      // index, so stopping early keeps the tie rule.
      if (d == 0) break;
    }
  }
  return static_cast<uint8_t>(best);
}

// Writes to the cache for non-grey tables, so one matcher must not be used from several threads at
// once without locking.
uint8_t ColourMatcher::Nearest(uint8_t blue, uint8_t green, uint8_t red) {
  if (grey_) return by_sum_[blue + green + red];
  const size_t slot = CacheSlot(blue, green, red);
  const uint32_t key = (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
  // The full 24-bit colour is compared because many colours share a slot. The separate valid flag
  // is needed since an untouched zero word would otherwise pass for black with index 0.
  if (cache_valid_[slot] && (cache_[slot] >> 8) == key) return static_cast<uint8_t>(cache_[slot] & 0xFF);
  const uint8_t index = Search(blue, green, red);
  // Replaces whatever colour held the slot; a displaced colour is simply searched again when it
  // next appears.
  cache_[slot] = (key << 8) | index;
  cache_valid_[slot] = 1;
  return index;
}

void ColourMatcher::MatchRow(const uint8_t* p, int bytes, int n, uint8_t* out) {
  // The ramp code handles 3-byte pixels only. 4-byte pixels of a ramp table use the sum table
  // below, which gives the same indices; their fourth byte is skipped.
  if (ramp_ && bytes == 3) return RampRow(p, n, out);
  if (grey_) {
    const uint8_t* by_sum = by_sum_.data();
    for (int i = 0; i < n; ++i, p += bytes) out[i] = by_sum[p[0] + p[1] + p[2]];
    return;
  }
  for (int i = 0; i < n; ++i, p += bytes) out[i] = Nearest(p[0], p[1], p[2]);
}

bool SameColours(const Bitmap& a, const Bitmap& b) {
  // Equal depth is required as well as equal colours, since callers then copy indices unchanged.
  // Tables of different lengths count as different.
  if (!a.Indexed() || !b.Indexed() || a.bpp != b.bpp) return false;
  return a.colours == b.colours;
}

void Unpack(const Bitmap& b, int y, int x, int n, uint8_t* out) {
  const uint8_t* row = b.RowPtr(y);
  switch (b.bpp) {
    case 1:
      for (int i = 0; i < n; ++i) {
        const int px = x + i;
        // The leftmost pixel sits in the highest bit: pixel 10 is in byte 1, shifted down by 5.
        out[i] = (row[px >> 3] >> (7 - (px & 7))) & 1;
      }
      break;
    case 4:
      for (int i = 0; i < n; ++i) {
        const int px = x + i;
        out[i] = (px & 1) ? (row[px >> 1] & 0x0F) : (row[px >> 1] >> 4);
      }
      break;
    default: {
      const int bytes = b.bpp / 8;
      std::memcpy(out, row + static_cast<size_t>(x) * bytes, static_cast<size_t>(n) * bytes);
    }
  }
}

// At 1 and 4 bits several pixels share a byte, so each write keeps its neighbours' bits. Writing
// 0x1C to an odd 4-bit pixel in a byte holding 0xAB leaves 0xAC.
void Pack(Bitmap& b, int y, int x, int n, const uint8_t* in) {
  uint8_t* row = b.RowPtr(y);
  switch (b.bpp) {
    case 1:
      for (int i = 0; i < n; ++i) {
        const int px = x + i;
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (px & 7));
        if (in[i] & 1) {
          row[px >> 3] |= bit;
        } else {
          row[px >> 3] &= static_cast<uint8_t>(~bit);
        }
      }
      break;
    case 4:
      for (int i = 0; i < n; ++i) {
        const int px = x + i;
        uint8_t& cell = row[px >> 1];
        cell = (px & 1) ? static_cast<uint8_t>((cell & 0xF0) | (in[i] & 0x0F))
                        : static_cast<uint8_t>((cell & 0x0F) | (in[i] << 4));
      }
      break;
    default: {
      const int bytes = b.bpp / 8;
      std::memcpy(row + static_cast<size_t>(x) * bytes, in, static_cast<size_t>(n) * bytes);
    }
  }
}

void ReadBgra(const Bitmap& b, int y, int x, int n, uint8_t* out) {
  const uint8_t* row = b.RowPtr(y);
  switch (b.bpp) {
    case 1:
    case 4:
    case 8: {
      const size_t table = b.colours.size();
      for (int i = 0; i < n; ++i) {
        const int px = x + i;
        uint32_t index;
        if (b.bpp == 8) {
          index = row[px];
        } else if (b.bpp == 4) {
          index = (px & 1) ? (row[px >> 1] & 0x0F) : (row[px >> 1] >> 4);
        } else {
          index = (row[px >> 3] >> (7 - (px & 7))) & 1;
        }
        // An index past the end of a short table reads as a default Rgb instead of running off the
        // vector.
        const Rgb c = index < table ? b.colours[index] : Rgb{};
        out[4 * i] = c.blue;
        out[4 * i + 1] = c.green;
        out[4 * i + 2] = c.red;
        out[4 * i + 3] = 0;
      }
      break;
    }
    case 16:
      for (int i = 0; i < n; ++i) {
        // The two bytes are low byte first, with blue in the lowest five bits, then green, then
        // red. The top bit is ignored.
        const uint32_t v = row[2 * (x + i)] | (uint32_t{row[2 * (x + i) + 1]} << 8);
        out[4 * i] = Expand5(v & 0x1F);
        out[4 * i + 1] = Expand5((v >> 5) & 0x1F);
        out[4 * i + 2] = Expand5((v >> 10) & 0x1F);
        out[4 * i + 3] = 0;
      }
      break;
    case 24: {
      const uint8_t* p = row + static_cast<size_t>(x) * 3;
      for (int i = 0; i < n; ++i, p += 3) {
        out[4 * i] = p[0];
        out[4 * i + 1] = p[1];
        out[4 * i + 2] = p[2];
        out[4 * i + 3] = 0;
      }
      break;
    }
    default:
      std::memcpy(out, row + static_cast<size_t>(x) * 4, static_cast<size_t>(n) * 4);
  }
}

void FromBgra(const uint8_t* bgra, int n, const Bitmap& dst, ColourMatcher* matcher, uint8_t* out) {
  switch (dst.bpp) {
    case 1:
    case 4:
    case 8:
      // The matcher is dereferenced here, so it may be null only when dst is not indexed.
      for (int i = 0; i < n; ++i) out[i] = matcher->Nearest(bgra[4 * i], bgra[4 * i + 1], bgra[4 * i + 2]);
      break;
    case 16:
      for (int i = 0; i < n; ++i) {
        // Drops the low three bits of each channel without rounding, so a level widened by Expand5
        // returns unchanged. Red 255, green 0, blue 8 becomes 0x7C01, stored as 01 then 7C.
        const uint32_t v = (uint32_t{bgra[4 * i + 2]} >> 3) << 10 | (uint32_t{bgra[4 * i + 1]} >> 3) << 5 |
                           (uint32_t{bgra[4 * i]} >> 3);
        out[2 * i] = static_cast<uint8_t>(v);
        out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
      break;
    case 24:
      for (int i = 0; i < n; ++i) {
        out[3 * i] = bgra[4 * i];
        out[3 * i + 1] = bgra[4 * i + 1];
        out[3 * i + 2] = bgra[4 * i + 2];
      }
      break;
    default:
      std::memcpy(out, bgra, static_cast<size_t>(n) * 4);
  }
}

// Reads only the depth and colours of dst; the pixels go to out, which needs n times
// UnpackedBytes(dst.bpp) bytes.
void ConvertRow(const Bitmap& src, int y, int x, int n, const Bitmap& dst, ColourMatcher* matcher, uint8_t* out) {
  // Must come first: it keeps the indices of matching tables instead of re-matching them, which
  // could merge duplicate colours, and it keeps 16- and 32-bit pixels bit for bit.
  if (src.bpp == dst.bpp && (!dst.Indexed() || SameColours(src, dst))) {
    Unpack(src, y, x, n, out);
    return;
  }
  if ((src.bpp == 24 || src.bpp == 32) && dst.Indexed()) {
    matcher->MatchRow(src.RowPtr(y) + static_cast<size_t>(x) * (src.bpp / 8), src.bpp / 8, n, out);
    return;
  }
  if (src.bpp == 24 && dst.bpp == 32) {
    const uint8_t* p = src.RowPtr(y) + static_cast<size_t>(x) * 3;
    for (int i = 0; i < n; ++i, p += 3) {
      out[4 * i] = p[0];
      out[4 * i + 1] = p[1];
      out[4 * i + 2] = p[2];
      out[4 * i + 3] = 0;
    }
    return;
  }
  // Through blue, green, red, alpha in chunks, so the scratch stays on the stack.
  constexpr int kChunk = 256;
  uint8_t bgra[kChunk * 4];
  const int out_bytes = UnpackedBytes(dst.bpp);
  for (int done = 0; done < n; done += kChunk) {
    // The last chunk takes what remains: 600 pixels go as 256, 256 and 88.
    const int m = n - done < kChunk ? n - done : kChunk;
    ReadBgra(src, y, x + done, m, bgra);
    FromBgra(bgra, m, dst, matcher, out + static_cast<size_t>(done) * out_bytes);
  }
}

// Writes only as many bytes of out as one unpacked pixel takes. An indexed dst costs a fresh
// matcher on each call, so convert a colour once and reuse it across a fill.
void UnpackedColour(const Bitmap& dst, uint32_t colour, uint8_t out[4]) {
  const uint8_t bgra[4] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                           static_cast<uint8_t>(colour), 0};
  std::optional<ColourMatcher> matcher;
  if (dst.Indexed()) matcher.emplace(dst.colours);
  FromBgra(bgra, 1, dst, matcher ? &*matcher : nullptr, out);
}

void ConvertRowClipped(const Bitmap& src, int y, int x, int n, const Bitmap& dst, ColourMatcher* matcher,
                       const uint8_t* outside, uint8_t* out) {
  const int bytes = UnpackedBytes(dst.bpp);
  const int x0 = std::max(x, 0);
  // The sum is taken in 64 bits so a large x plus n cannot overflow before it is limited to the
  // width.
  const int x1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(x) + n, src.width));
  const auto fill = [&](int from, int to) {
    for (int i = from; i < to; ++i) std::memcpy(out + static_cast<size_t>(i) * bytes, outside, bytes);
  };
  if (y < 0 || y >= src.height || x1 <= x0) return fill(0, n);
  // Output positions are relative to x. With x = -3, n = 10 and width 5, pixels 0 to 2 take the
  // outside value, 3 to 7 come from columns 0 to 4, and 8 and 9 are outside again.
  fill(0, x0 - x);
  ConvertRow(src, y, x0, x1 - x0, dst, matcher, out + static_cast<size_t>(x0 - x) * bytes);
  fill(x1 - x, n);
}

}  // namespace qor::raster
