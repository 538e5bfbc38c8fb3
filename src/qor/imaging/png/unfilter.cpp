// Unfiltering, row by row in place.
//
// Each row is reconstructed where it lies in the inflated buffer, against the previous
// reconstructed row, then moved down over the filter bytes, so the packed image takes no
// second buffer. The serial filters (Sub, Average, Paeth) are specialised on the pixel step
// so the compiler keeps the step-back bytes in registers.
#include "qor/imaging/png/unfilter.h"

#include <cstdlib>
#include <cstring>

#include "qor/imaging/png/png_constants.h"

namespace qor::png {
namespace {

inline uint8_t Paeth(int a, int b, int c) {
  // ISO/IEC 15948 §9.4: the predictor nearest to a + b − c, ties to a, then b. Written as two
  // conditional moves rather than branches.
  const int p = b - c;
  const int q = a - c;
  int best = std::abs(p);
  const int pb = std::abs(q);
  const int pc = std::abs(p + q);
  int pred = a;
  if (pb < best) {
    best = pb;
    pred = b;
  }
  if (pc < best) pred = c;
  return static_cast<uint8_t>(pred);
}

// `row` receives the reconstruction of `src` (the same bytes, for a row unfiltered in place).
template <int kStep>
void UnfilterSerial(uint8_t* row, const uint8_t* src, const uint8_t* prev, size_t n, uint8_t type, int runtime_step) {
  const size_t step = kStep != 0 ? kStep : static_cast<size_t>(runtime_step);
  const size_t head = step < n ? step : n;
  switch (static_cast<FilterType>(type)) {
    case FilterType::kSub:
      for (size_t i = 0; i < head; ++i) row[i] = src[i];
      for (size_t i = step; i < n; ++i) row[i] = static_cast<uint8_t>(src[i] + row[i - step]);
      break;
    case FilterType::kAverage:
      for (size_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(src[i] + (prev[i] >> 1));
      for (size_t i = step; i < n; ++i) row[i] = static_cast<uint8_t>(src[i] + ((row[i - step] + prev[i]) >> 1));
      break;
    case FilterType::kPaeth:
      // With a and c zero the predictor is b.
      for (size_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(src[i] + prev[i]);
      for (size_t i = step; i < n; ++i) {
        row[i] = static_cast<uint8_t>(src[i] + Paeth(row[i - step], prev[i], prev[i - step]));
      }
      break;
    default:
      break;
  }
}

}  // namespace

void UnfilterRowFrom(std::span<uint8_t> row, const uint8_t* source, uint8_t filter_type,
                     std::span<const uint8_t> previous, int step) {
  uint8_t* r = row.data();
  const uint8_t* s = source;
  const uint8_t* p = previous.data();
  const size_t n = row.size();
  switch (static_cast<FilterType>(filter_type)) {
    case FilterType::kUp:
      for (size_t i = 0; i < n; ++i) r[i] = static_cast<uint8_t>(s[i] + p[i]);
      return;
    case FilterType::kSub:
    case FilterType::kAverage:
    case FilterType::kPaeth:
      switch (step) {
        case 1:
          UnfilterSerial<1>(r, s, p, n, filter_type, step);
          return;
        case 2:
          UnfilterSerial<2>(r, s, p, n, filter_type, step);
          return;
        case 3:
          UnfilterSerial<3>(r, s, p, n, filter_type, step);
          return;
        case 4:
          UnfilterSerial<4>(r, s, p, n, filter_type, step);
          return;
        case 6:
          UnfilterSerial<6>(r, s, p, n, filter_type, step);
          return;
        case 8:
          UnfilterSerial<8>(r, s, p, n, filter_type, step);
          return;
        default:
          UnfilterSerial<0>(r, s, p, n, filter_type, step);
          return;
      }
    default:
      // None, and the undefined types 5..255, leave the row as it is.
      if (r != s && n != 0) std::memcpy(r, s, n);
      return;
  }
}

void UnfilterRow(std::span<uint8_t> row, uint8_t filter_type, std::span<const uint8_t> previous, int step) {
  UnfilterRowFrom(row, row.data(), filter_type, previous, step);
}

bool UnfilterImage(Bytes& buffer, int64_t height, int64_t row_bytes, int step) {
  if (height < 0 || row_bytes < 1) return false;
  if (static_cast<uint64_t>(height) * static_cast<uint64_t>(row_bytes) > buffer.size()) return false;
  const size_t r = static_cast<size_t>(row_bytes);
  const size_t width_bytes = r - 1;
  // The row above the first is zeros; afterwards it is the packed row just written.
  Bytes zeros(width_bytes, 0);
  uint8_t* base = buffer.data();
  const uint8_t* previous = zeros.data();
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    uint8_t* filtered = base + y * r;
    UnfilterRow({filtered + 1, width_bytes}, filtered[0], {previous, width_bytes}, step);
    uint8_t* packed = base + y * width_bytes;
    std::memmove(packed, filtered + 1, width_bytes);
    previous = packed;
  }
  buffer.resize(static_cast<size_t>(height) * width_bytes);
  return true;
}

}  // namespace qor::png
