// Settings stage of the encoder: the state one cJpeg holds (quality, sampling factors, comment,
// quantization tables), and the operations that change it. Bad settings raise ErrorInfo
// number 1 with the encoder's own English descriptions; nothing changes on failure.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qor/core/value/Text.h"
#include "qor/platform/memory/UninitialisedVector.h"

namespace qor::jpeg {

/// One quantization table slot: values Q (1..255) and the folded divisors, both in zig-zag order.
struct QuantTable {
  std::array<int16_t, 64> values{};
  std::array<float, 64> divisors{};
};

/// One Huffman table: BITS and HUFFVAL as written in DHT, plus the code and length of every symbol.
struct HuffTable {
  std::array<uint8_t, 17> bits{};      // bits[l] = number of codes of length l, l = 1..16
  std::array<uint8_t, 256> huffval{};  // symbols in code order
  std::array<int32_t, 256> code{};     // -1 for a symbol without a code
  std::array<uint8_t, 256> length{};   // code length in bits, 0 without a code
  int32_t CodeCount() const;
};

/// Counts of Huffman symbols 0..255 plus the reserved pseudo-symbol 256.
using SymbolCounts = std::array<int64_t, 257>;

/// Quantized coefficients; growth leaves them uninitialised, since the sampler writes every one.
using Coefficients = UninitialisedVector<int16_t>;

/// One colour component: sampling factors, table selector and the quantized blocks.
struct JpegComponent {
  int32_t id = 0;  // 1, 2, 3 once sampled
  int32_t h = 1, v = 1;
  int32_t quant_selector = 0;
  int32_t blocks_wide = 0, blocks_high = 0;  // the padded area in blocks (cwp/8, chp/8)
  bool sampled = false;
  Coefficients coefficients;  // 64 per block, blocks in raster order, zig-zag inside
  // Kept by the sampler while each strip of blocks is still in cache, so that the statistics
  // need not read the blocks again: the AC symbols of the stored blocks, and each block's DC
  // value (raster order). Valid only while `counted` holds; whoever writes the coefficients
  // otherwise leaves it false, and the statistics are then counted from the blocks.
  SymbolCounts ac_counts{};
  Coefficients dc_values;
  bool counted = false;
};

/// The whole state of one encoder object.
struct EncoderState {
  int32_t quality = 75;
  Text comment;
  std::vector<JpegComponent> components;
  int32_t hmax = 2, vmax = 2;
  int32_t precision = 0;
  int32_t width = 0, height = 0;
  int32_t threads = 0;  // 0: as many as EncoderThreads chooses for the image
  std::array<QuantTable, 4> quant{};
  std::array<HuffTable, 4> dc{};
  std::array<HuffTable, 4> ac{};

  /// The creation defaults: 4:2:0 sampling and quality 75.
  EncoderState();
};

/// Scale factor of a quality 1..100: 5000/q (ties to even) below 50, else 200 - 2q.
int32_t QualityScaleFactor(int32_t quality);
/// Fills `table.values` from a base table (zig-zag order) scaled by `scale`, clamped to 1..255.
void ScaleQuantTable(const std::array<uint16_t, 64>& base, int32_t scale, QuantTable& table);
/// Folds the DCT scale and the quantizer into the divisors of one slot.
/// Slot outside 0..3: error 9. Quantizer outside 1..255: error 1 "Bad Quantization Table".
void ComputeDivisors(EncoderState& state, int32_t slot);
/// Quality outside 1..100 is ignored; otherwise rebuilds slots 0 and 1.
void ApplyQuality(EncoderState& state, int32_t quality);
/// Validates the six factors (error 1 "Invalid Sampling Value"); all four chroma factors 0
/// switch to greyscale. Any sampled image is discarded.
void ApplySampling(EncoderState& state, int32_t h1, int32_t v1, int32_t h2, int32_t v2, int32_t h3, int32_t v3);
/// Stores the comment unless it cannot fit one COM segment (error 1 "Illegal Comment Length").
void ApplyComment(EncoderState& state, const Text& comment);

}  // namespace qor::jpeg
