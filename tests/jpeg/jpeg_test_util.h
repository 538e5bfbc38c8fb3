// Helpers shared by the encoder's tests: error checks and a reader for the segments of a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/imaging/jpeg/settings.h"

namespace qor::jpeg::test {

using ::qor::test::RaisesError;

/// One marker segment of a file: the marker code and the bytes after the length field.
/// Scans carry their coded data (up to the next marker) in `entropy`.
struct Segment {
  uint8_t marker = 0;
  std::vector<uint8_t> body;
  std::vector<uint8_t> entropy;
};

/// Splits a JPEG file into segments; fails the test on a malformed structure.
inline std::vector<Segment> ReadSegments(const std::vector<uint8_t>& f) {
  std::vector<Segment> out;
  size_t p = 0;
  auto need = [&](size_t n) { return p + n <= f.size(); };
  while (need(2)) {
    EXPECT_EQ(f[p], 0xFF) << "at " << p;
    if (f[p] != 0xFF) return out;
    Segment s;
    s.marker = f[p + 1];
    p += 2;
    if (s.marker == 0xD8 || s.marker == 0xD9) {
      out.push_back(s);
      continue;
    }
    if (!need(2)) break;
    size_t len = size_t(f[p]) << 8 | f[p + 1];
    EXPECT_GE(len, 2u);
    if (!need(len)) {
      ADD_FAILURE() << "segment runs past the end";
      return out;
    }
    s.body.assign(f.begin() + p + 2, f.begin() + p + len);
    p += len;
    if (s.marker == 0xDA) {
      while (need(2) && !(f[p] == 0xFF && f[p + 1] != 0x00)) s.entropy.push_back(f[p++]);
    }
    out.push_back(std::move(s));
  }
  return out;
}

inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> v;
  for (int x : values) v.push_back(static_cast<uint8_t>(x));
  return v;
}

/// A state whose components look sampled, with every coefficient 0 (set them by hand).
inline EncoderState HandMadeState(int width, int height, int h1, int v1, bool grey = false) {
  EncoderState s;
  if (grey)
    ApplySampling(s, 1, 1, 0, 0, 0, 0);
  else
    ApplySampling(s, h1, v1, 1, 1, 1, 1);
  s.width = width;
  s.height = height;
  s.precision = 8;
  for (size_t i = 0; i < s.components.size(); ++i) {
    JpegComponent& c = s.components[i];
    c.id = static_cast<int32_t>(i + 1);
    int cw = (c.h * width + s.hmax - 1) / s.hmax, ch = (c.v * height + s.vmax - 1) / s.vmax;
    c.blocks_wide = (cw + 7) / 8;
    c.blocks_high = (ch + 7) / 8;
    c.coefficients.assign(size_t(64) * c.blocks_wide * c.blocks_high, 0);
    c.sampled = true;
  }
  return s;
}

}  // namespace qor::jpeg::test
