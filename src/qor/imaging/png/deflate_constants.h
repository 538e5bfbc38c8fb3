// RFC 1951 constants: code-length order, length and distance bases with their extra bits.
#pragma once

#include <array>
#include <cstdint>

namespace qor::png {

// RFC 1951 §3.2.7: the order in which code-length code lengths are stored.
inline constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                             11, 4,  12, 3, 13, 2, 14, 1, 15};

// RFC 1951 §3.2.5: length symbols 257..285.
inline constexpr std::array<uint16_t, 29> kLengthBase = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// RFC 1951 §3.2.5: distance symbols 0..29, followed by two more (32769 and 49153, 14 extra
// bits each) that this decoder accepts for the symbols 30 and 31, which the RFC leaves unused.
inline constexpr std::array<uint16_t, 32> kDistanceBase = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
inline constexpr std::array<uint8_t, 32> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                           7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

inline constexpr int kEndOfBlock = 256;
inline constexpr int kMaxCodeLength = 15;
inline constexpr int kMaxLitLenSymbols = 288;
inline constexpr int kMaxDistanceSymbols = 32;

static_assert(kLengthBase[28] == 258 && kDistanceBase[29] == 24577);

}  // namespace qor::png
