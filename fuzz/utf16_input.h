// Fuzz input read as 16-bit characters, little-endian (a trailing odd byte is dropped).
#pragma once

#include <cstddef>
#include <cstdint>

#include "qor/core/value/Text.h"

namespace qor::fuzz {

inline Text AsText(const uint8_t* data, size_t size) {
  Text text;
  text.reserve(size / 2);
  for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  return text;
}

}  // namespace qor::fuzz
