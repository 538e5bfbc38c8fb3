// A memory device context holding test pixels, the source the encoder samples from.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dc_fixture.h"
#include "qor/platform/gdi/Gdi.h"

namespace qor::jpeg::test {

/// RGB pixels (top row first) in a top-down 24-bit DIB section selected into its own memory
/// context, the source the encoder samples from.
using SourceDc = ::qor::test::RgbDc;

/// A small photo-like picture: smooth shading, an edge and some texture.
inline std::vector<uint8_t> PhotoLike(int width, int height, int seed = 0) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double fx = double(x) / width, fy = double(y) / height;
      double base = 120 + 80 * std::sin(fx * 4.0 + seed) * std::cos(fy * 3.0);
      double texture = 12 * std::sin(x * 0.9) * std::cos(y * 0.7);
      bool edge = x * 3 > width * 2;
      uint8_t* p = rgb.data() + (size_t(y) * width + x) * 3;
      p[0] = static_cast<uint8_t>(std::clamp(base + texture + (edge ? 50 : 0), 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(base * 0.8 + 30 * fy, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(std::clamp(230 - base * 0.5 + texture, 0.0, 255.0));
    }
  }
  return rgb;
}

/// The luminance of RGB pixels, as one grey byte each (for greyscale comparisons).
inline std::vector<uint8_t> Luma(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> grey(rgb.size() / 3);
  for (size_t i = 0; i < grey.size(); ++i)
    grey[i] = static_cast<uint8_t>(
        std::clamp(std::lround(0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2]), 0L, 255L));
  return grey;
}

}  // namespace qor::jpeg::test
