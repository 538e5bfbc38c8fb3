// Settings stage: quality scaling of the Annex K tables, the divisors of the float DCT and the
// validation of sampling factors and comments. Rounding is to nearest with ties to even
// (std::nearbyint in the default rounding mode), as every computed value of the encoder is.
#include "qor/imaging/jpeg/settings.h"

#include <algorithm>
#include <cmath>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/imaging/jpeg/jpeg_tables.h"
#include "qor/imaging/jpeg/messages.h"

namespace qor::jpeg {

int32_t HuffTable::CodeCount() const {
  int32_t n = 0;
  for (int l = 1; l <= 16; ++l) n += bits[l];
  return n;
}

EncoderState::EncoderState() {
  ApplySampling(*this, 2, 2, 1, 1, 1, 1);
  ApplyQuality(*this, 75);
}

int32_t QualityScaleFactor(int32_t quality) {
  if (quality < 50) return static_cast<int32_t>(std::nearbyint(5000.0 / quality));
  return 200 - 2 * quality;
}

void ScaleQuantTable(const std::array<uint16_t, 64>& base, int32_t scale, QuantTable& table) {
  for (int z = 0; z < 64; ++z) {
    double value = std::nearbyint((double(base[z]) * scale + 50.0) / 100.0);
    table.values[z] = static_cast<int16_t>(std::clamp(value, 1.0, 255.0));
  }
}

void ComputeDivisors(EncoderState& state, int32_t slot) {
  if (slot < 0 || slot > 3) Raise(err::kSubscriptOutOfRange);
  QuantTable& table = state.quant[slot];
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      int z = kZigZagIndex[r * 8 + c];
      int q = table.values[z];
      if (q < 1 || q > 255) Raise(1, msg::kBadQuantTable);
      table.divisors[z] = static_cast<float>(kAanScale[r] * kAanScale[c] / q);
    }
  }
}

void ApplyQuality(EncoderState& state, int32_t quality) {
  if (quality <= 0 || quality > 100) return;
  state.quality = quality;
  int32_t scale = QualityScaleFactor(quality);
  ScaleQuantTable(kLuminanceBase, scale, state.quant[0]);
  ScaleQuantTable(kChrominanceBase, scale, state.quant[1]);
  ComputeDivisors(state, 0);
  ComputeDivisors(state, 1);
}

namespace {

void CheckFactor(int32_t f) {
  if (f < 1 || f > 4) Raise(1, msg::kInvalidSampling);
}

JpegComponent MakeComponent(int32_t h, int32_t v, int32_t selector) {
  JpegComponent c;
  c.h = h;
  c.v = v;
  c.quant_selector = selector;
  return c;
}

}  // namespace

void ApplySampling(EncoderState& state, int32_t h1, int32_t v1, int32_t h2, int32_t v2, int32_t h3, int32_t v3) {
  CheckFactor(h1);
  CheckFactor(v1);
  std::vector<JpegComponent> components;
  if (h2 == 0 && v2 == 0 && h3 == 0 && v3 == 0) {
    components.push_back(MakeComponent(1, 1, 0));
  } else {
    // The order of validation is the component's own: H2, H3, then v2, V3.
    CheckFactor(h2);
    CheckFactor(h3);
    CheckFactor(v2);
    CheckFactor(v3);
    components.push_back(MakeComponent(h1, v1, 0));
    components.push_back(MakeComponent(h2, v2, 1));
    components.push_back(MakeComponent(h3, v3, 1));
  }
  state.components = std::move(components);
  state.hmax = 0;
  state.vmax = 0;
  for (const JpegComponent& c : state.components) {
    state.hmax = std::max(state.hmax, c.h);
    state.vmax = std::max(state.vmax, c.v);
  }
}

void ApplyComment(EncoderState& state, const Text& comment) {
  if (comment.size() + 2 > 65535) Raise(1, msg::kIllegalComment);
  state.comment = comment;
}

}  // namespace qor::jpeg
