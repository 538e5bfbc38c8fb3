// Adam7 de-interlacing.
//
// Each pass row is unfiltered in place in the inflated buffer against the pass's previous row,
// widened to one byte per sample when pixels are smaller than a byte, and scattered into its
// image row. Passes that cover no column or no row carry no data and are skipped.
#include "qor/imaging/png/adam7.h"

#include <algorithm>
#include <cstring>

#include "qor/imaging/png/unfilter.h"

namespace qor::png {
namespace {

// Starting column and row, and their steps, of each pass (columns and rows from 0).
constexpr std::array<int, 7> kColumnStart = {0, 4, 0, 2, 0, 1, 0};
constexpr std::array<int, 7> kColumnStep = {8, 8, 4, 4, 2, 2, 1};
constexpr std::array<int, 7> kRowStart = {0, 0, 4, 0, 2, 0, 1};
constexpr std::array<int, 7> kRowStep = {8, 8, 8, 4, 4, 2, 2};

int64_t CoveredCount(int64_t size, int start, int step) { return size > start ? (size - start + step - 1) / step : 0; }

// Widens packed samples (1, 2 or 4 bits, most significant first) to one byte each.
void ExpandSubByteSamples(const uint8_t* packed, int64_t count, int depth, uint8_t* out) {
  const int per_byte = 8 / depth;
  const unsigned mask = (1u << depth) - 1;
  for (int64_t k = 0; k < count; ++k) {
    const int shift = 8 - depth * static_cast<int>(k % per_byte + 1);
    out[k] = static_cast<uint8_t>((packed[k / per_byte] >> shift) & mask);
  }
}

template <size_t kBytes>
void PlacePixels(const uint8_t* pixels, int64_t count, uint8_t* d, size_t stride) {
  for (int64_t k = 0; k < count; ++k, d += stride, pixels += kBytes) std::memcpy(d, pixels, kBytes);
}

// Scatters a pass row's pixels to every `stride` bytes of the image row.
void PlacePassRow(const uint8_t* pixels, int64_t count, size_t pixel_bytes, uint8_t* d, size_t stride) {
  switch (pixel_bytes) {
    case 1:
      return PlacePixels<1>(pixels, count, d, stride);
    case 2:
      return PlacePixels<2>(pixels, count, d, stride);
    case 3:
      return PlacePixels<3>(pixels, count, d, stride);
    case 4:
      return PlacePixels<4>(pixels, count, d, stride);
    case 6:
      return PlacePixels<6>(pixels, count, d, stride);
    default:
      return PlacePixels<8>(pixels, count, d, stride);
  }
}

}  // namespace

std::array<PassGeometry, 7> Adam7Passes(int64_t width, int64_t height, int64_t bits_per_pixel) {
  std::array<PassGeometry, 7> passes{};
  for (size_t p = 0; p < passes.size(); ++p) {
    PassGeometry& g = passes[p];
    g.width = CoveredCount(width, kColumnStart[p], kColumnStep[p]);
    g.rows = CoveredCount(height, kRowStart[p], kRowStep[p]);
    g.row_bytes = (g.width * bits_per_pixel + 7) / 8;
    g.column_start = kColumnStart[p];
    g.column_step = kColumnStep[p];
    g.row_start = kRowStart[p];
    g.row_step = kRowStep[p];
  }
  return passes;
}

int64_t InterlacedDataSize(int64_t width, int64_t height, int64_t bits_per_pixel) {
  int64_t total = 0;
  for (const PassGeometry& g : Adam7Passes(width, height, bits_per_pixel)) {
    if (g.HasData()) total += (g.row_bytes + 1) * g.rows;
  }
  return total;
}

bool DeinterlaceImage(Bytes& buffer, const ImageGeometry& image) {
  const int64_t bpp = image.bits_per_pixel;
  const int64_t width = image.width;
  const int64_t height = image.height;
  const auto pixel_bytes = static_cast<int64_t>(image.pixel_bytes);
  const int step = image.filter_step;
  const auto passes = Adam7Passes(width, height, bpp);

  int64_t widest = 0;
  for (const PassGeometry& g : passes) widest = std::max(widest, g.row_bytes);
  Bytes out;
  out.resize(image.packed_bytes);  // every pixel is placed by a pass
  const Bytes zeros(static_cast<size_t>(widest), 0);
  Bytes expanded(bpp < 8 ? static_cast<size_t>(width) : 0);

  // Pass rows are unfiltered where they lie in the inflated buffer, against the pass's
  // previous row there (zeros for its first row).
  size_t in = 0;
  const size_t in_size = buffer.size();
  for (size_t p = 0; p < passes.size(); ++p) {
    const PassGeometry& g = passes[p];
    if (!g.HasData()) continue;
    const size_t n = static_cast<size_t>(g.row_bytes);
    const uint8_t* previous = zeros.data();
    for (int64_t r = 0; r < g.rows; ++r) {
      if (in_size - in < n + 1) return false;
      const uint8_t filter_type = buffer[in];
      uint8_t* row = buffer.data() + in + 1;
      in += n + 1;
      UnfilterRow({row, n}, filter_type, {previous, n}, step);
      previous = row;

      const uint8_t* pixels = row;
      if (bpp < 8) {
        ExpandSubByteSamples(row, g.width, image.header.BitDepth, expanded.data());
        pixels = expanded.data();
      }
      const int64_t y = kRowStart[p] + r * kRowStep[p];
      uint8_t* dst = out.data() + static_cast<size_t>(y * width * pixel_bytes);
      if (kColumnStep[p] == 1) {
        std::memcpy(dst, pixels, static_cast<size_t>(g.width * pixel_bytes));
        continue;
      }
      PlacePassRow(pixels, g.width, static_cast<size_t>(pixel_bytes), dst + kColumnStart[p] * pixel_bytes,
                   static_cast<size_t>(kColumnStep[p] * pixel_bytes));
    }
  }
  buffer = std::move(out);
  return true;
}

}  // namespace qor::png
