// The zig-zag walk of a JPEG block (T.81 Figure A.6): the order in which a file holds the 64
// coefficients of a block, as the encoder writes them and the reader takes them.
#pragma once

#include <array>
#include <cstdint>

namespace qor::platform::jpeg {

/// Natural position (row * 8 + column) -> position in the zig-zag sequence (T.81 Figure A.6).
constexpr std::array<int32_t, 64> MakeZigZagIndex() {
  std::array<int32_t, 64> index{};
  int row = 0, col = 0;
  for (int z = 0; z < 64; ++z) {
    index[row * 8 + col] = z;
    if ((row + col) % 2 == 0) {  // moving up and to the right
      if (col == 7)
        ++row;
      else if (row == 0)
        ++col;
      else {
        --row;
        ++col;
      }
    } else {  // moving down and to the left
      if (row == 7)
        ++col;
      else if (col == 0)
        ++row;
      else {
        ++row;
        --col;
      }
    }
  }
  return index;
}
inline constexpr std::array<int32_t, 64> kZigZagIndex = MakeZigZagIndex();
static_assert(kZigZagIndex[1] == 1 && kZigZagIndex[8] == 2 && kZigZagIndex[16] == 3 && kZigZagIndex[9] == 4 &&
              kZigZagIndex[63] == 63);

/// Zig-zag position -> natural position (the inverse walk).
constexpr std::array<int32_t, 64> MakeNaturalOrder() {
  std::array<int32_t, 64> natural{};
  for (int n = 0; n < 64; ++n) natural[kZigZagIndex[n]] = n;
  return natural;
}
inline constexpr std::array<int32_t, 64> kNaturalOrder = MakeNaturalOrder();
static_assert(kNaturalOrder[2] == 8 && kNaturalOrder[3] == 16 && kNaturalOrder[5] == 2 && kNaturalOrder[35] == 56 &&
              kNaturalOrder[61] == 55 && kNaturalOrder[63] == 63);

}  // namespace qor::platform::jpeg
