// The raster operations of blits, numbered as the platform numbers them.
#pragma once

#include <cstdint>

namespace qor::raster {

/// Raster operations as the platform numbers them; the pattern-free ones are supported.
namespace rop {
inline constexpr uint32_t kSrcCopy = 0x00CC0020;      ///< destination = source
inline constexpr uint32_t kSrcPaint = 0x00EE0086;     ///< source OR destination
inline constexpr uint32_t kSrcAnd = 0x008800C6;       ///< source AND destination
inline constexpr uint32_t kSrcInvert = 0x00660046;    ///< source XOR destination
inline constexpr uint32_t kSrcErase = 0x00440328;     ///< source AND NOT destination
inline constexpr uint32_t kNotSrcCopy = 0x00330008;   ///< NOT source
inline constexpr uint32_t kNotSrcErase = 0x001100A6;  ///< NOT (source OR destination)
inline constexpr uint32_t kMergePaint = 0x00BB0226;   ///< NOT source OR destination
inline constexpr uint32_t kDstInvert = 0x00550009;    ///< NOT destination
inline constexpr uint32_t kBlackness = 0x00000042;    ///< all bits 0 (black)
inline constexpr uint32_t kWhiteness = 0x00FF0062;    ///< all bits 1 (white)
}  // namespace rop

}  // namespace qor::raster
