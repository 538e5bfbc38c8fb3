// What every PNG-to-BMP peer program shares: reading the input file, compositing straight
// RGBA over the background the tool uses (F0F0F0) with the tool's rounding, and writing a
// bottom-up 24-bit BMP in one pass.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace peer {

inline constexpr uint8_t kBackground = 0xF0;

inline std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path, "rb");
  if (!f) return bytes;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (size > 0) {
    bytes.resize(static_cast<size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
  }
  std::fclose(f);
  return bytes;
}

inline uint8_t Over(unsigned s, unsigned a) {
  return static_cast<uint8_t>((s * a + kBackground * (255 - a) + 255) >> 8);
}

/// Writes `height` rows of `width` pixels, top row first, each `channels` (3 RGB or 4 RGBA) bytes.
inline bool WriteBmp(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height, int channels) {
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> file(54 + stride * height, 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) file[at + i] = uint8_t(v >> (8 * i));
  };
  file[0] = 'B', file[1] = 'M';
  put(2, uint32_t(file.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, width, 4);
  put(22, height, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, uint32_t(stride * height), 4);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* s = pixels + size_t(y) * width * channels;
    uint8_t* d = file.data() + 54 + stride * (height - 1 - y);
    for (uint32_t x = 0; x < width; ++x, s += channels, d += 3) {
      if (channels == 4) {
        d[0] = Over(s[2], s[3]), d[1] = Over(s[1], s[3]), d[2] = Over(s[0], s[3]);
      } else {
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
      }
    }
  }
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace peer
