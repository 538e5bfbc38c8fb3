// Constant tables of the baseline encoder: the example quantization tables of T.81 Annex K
// (held in zig-zag order), the scale factors of the fast float DCT and the colour conversion
// rows. Everything here is constexpr.
#pragma once

#include <array>
#include <cstdint>

#include "qor/platform/imagefiles/jpeg_zigzag.h"

namespace qor::jpeg {

// The zig-zag walk is the file format's, shared with the reader.
using platform::jpeg::kNaturalOrder;
using platform::jpeg::kZigZagIndex;

constexpr std::array<uint16_t, 64> ToZigZag(const std::array<uint16_t, 64>& natural) {
  std::array<uint16_t, 64> zz{};
  for (int n = 0; n < 64; ++n) zz[kZigZagIndex[n]] = natural[n];
  return zz;
}

// T.81 Table K.1, luminance, natural order.
inline constexpr std::array<uint16_t, 64> kLuminanceNatural = {16, 11, 10, 16, 24,  40,  51,  61,   //
                                                               12, 12, 14, 19, 26,  58,  60,  55,   //
                                                               14, 13, 16, 24, 40,  57,  69,  56,   //
                                                               14, 17, 22, 29, 51,  87,  80,  62,   //
                                                               18, 22, 37, 56, 68,  109, 103, 77,   //
                                                               24, 35, 55, 64, 81,  104, 113, 92,   //
                                                               49, 64, 78, 87, 103, 121, 120, 101,  //
                                                               72, 92, 95, 98, 112, 100, 103, 99};
// T.81 Table K.2, chrominance, natural order.
inline constexpr std::array<uint16_t, 64> kChrominanceNatural = {17, 18, 24, 47, 99, 99, 99, 99,  //
                                                                 18, 21, 26, 66, 99, 99, 99, 99,  //
                                                                 24, 26, 56, 99, 99, 99, 99, 99,  //
                                                                 47, 66, 99, 99, 99, 99, 99, 99,  //
                                                                 99, 99, 99, 99, 99, 99, 99, 99,  //
                                                                 99, 99, 99, 99, 99, 99, 99, 99,  //
                                                                 99, 99, 99, 99, 99, 99, 99, 99,  //
                                                                 99, 99, 99, 99, 99, 99, 99, 99};

/// The base tables in zig-zag order, as the encoder holds them.
inline constexpr std::array<uint16_t, 64> kLuminanceBase = ToZigZag(kLuminanceNatural);
inline constexpr std::array<uint16_t, 64> kChrominanceBase = ToZigZag(kChrominanceNatural);
static_assert(kLuminanceBase[0] == 16 && kLuminanceBase[1] == 11 && kLuminanceBase[2] == 12 &&
              kLuminanceBase[5] == 10 && kLuminanceBase[7] == 14);
static_assert(kChrominanceBase[6] == 47 && kChrominanceBase[7] == 26 && kChrominanceBase[13] == 66 &&
              kChrominanceBase[14] == 99);

/// Per-frequency scale of the fast DCT: s[0] = 1/(2*sqrt 2), s[k] = 1/(4*cos(k*pi/16)).
/// The decimal constants are the encoder's own; files depend on them bit for bit.
inline constexpr std::array<double, 8> kAanScale = {0.353553390593273, 0.25489778955208,  0.270598050073098,
                                                    0.300672443467523, 0.353553390593273, 0.449988111568207,
                                                    0.653281482438186, 1.28145772387074};

/// One row of the colour conversion: value = kr*R + kg*G + kb*B + offset (JFIF equations with the
/// level shift of T.81 A.3.1 applied). The factors are 32-bit floats on purpose.
struct ConversionRow {
  float kr, kg, kb, offset;
};
inline constexpr std::array<ConversionRow, 3> kConversion = {{
    {0.299f, 0.587f, 0.114f, -128.0f},   // Y
    {-0.16874f, -0.33126f, 0.5f, 0.0f},  // Cb
    {0.5f, -0.41869f, -0.08131f, 0.0f},  // Cr
}};
/// The same for pixels whose bytes run red, green, blue.
inline constexpr std::array<ConversionRow, 3> kConversionRgb = {{
    {0.114f, 0.587f, 0.299f, -128.0f},
    {0.5f, -0.33126f, -0.16874f, 0.0f},
    {-0.08131f, -0.41869f, 0.5f, 0.0f},
}};

}  // namespace qor::jpeg
