// PNG format constants (ISO/IEC 15948): the signature, colour types and filter types.
#pragma once

#include <array>
#include <cstdint>

namespace qor::png {

// ISO/IEC 15948 §5.2: the eight bytes every PNG file begins with.
inline constexpr std::array<uint8_t, 8> kSignature = {137, 80, 78, 71, 13, 10, 26, 10};

// ISO/IEC 15948 §6.1, IHDR colour type.
enum class ColourType : int32_t {
  kGrey = 0,
  kTruecolour = 2,
  kIndexed = 3,
  kGreyAlpha = 4,
  kTruecolourAlpha = 6,
};

// ISO/IEC 15948 §9.2, filter types of filter method 0. Other values pass a row through.
enum class FilterType : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// ISO/IEC 15948 §8.2: Adam7 has seven passes.
inline constexpr int kAdam7Passes = 7;

}  // namespace qor::png
