// In-memory device-context helpers for the tests and the benches: a memory context holding a
// device-independent bitmap, freed with the fixture, with pixel access by colour or index; the
// same filled from RGB pixels (the encoder's source); the pixel of a bitmap picture.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "qor/platform/gdi/Gdi.h"

namespace qor::test {

inline gdi::ColorRef Rgb(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (uint32_t{b} << 16); }

class DibDc {
 public:
  DibDc(int width, int height, int bpp, bool top_down = false, const std::vector<gdi::RgbQuad>& colours = {})
      : width_(width), height_(height), bpp_(bpp), top_down_(top_down) {
    gdi::BitmapInfo info;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = top_down ? -height : height;
    info.bmiHeader.biBitCount = static_cast<uint16_t>(bpp);
    for (size_t i = 0; i < colours.size() && i < 256; ++i) info.bmiColors[i] = colours[i];
    dc_ = gdi::CreateCompatibleDC(0);
    void* bits = nullptr;
    bitmap_ = gdi::CreateDIBSection(dc_, &info, gdi::kDibRgbColors, &bits);
    bits_ = static_cast<uint8_t*>(bits);
    previous_ = gdi::SelectObject(dc_, bitmap_);
  }
  ~DibDc() {
    gdi::SelectObject(dc_, previous_);
    gdi::DeleteObject(bitmap_);
    gdi::DeleteDC(dc_);
  }
  DibDc(const DibDc&) = delete;
  DibDc& operator=(const DibDc&) = delete;

  gdi::HDC dc() const { return dc_; }
  int bpp() const { return bpp_; }
  gdi::HBITMAP bitmap() const { return bitmap_; }
  uint8_t* bits() const { return bits_; }
  int width() const { return width_; }
  int height() const { return height_; }
  size_t stride() const { return ((static_cast<size_t>(width_) * bpp_ + 31) / 32) * 4; }

  /// Row `y` counted from the top.
  uint8_t* Row(int y) const { return bits_ + stride() * static_cast<size_t>(top_down_ ? y : height_ - 1 - y); }

  void SetIndex(int x, int y, int index) const {
    uint8_t* r = Row(y);
    if (bpp_ == 8) {
      r[x] = static_cast<uint8_t>(index);
    } else if (bpp_ == 4) {
      r[x / 2] = static_cast<uint8_t>((x & 1) ? (r[x / 2] & 0xF0) | index : (r[x / 2] & 0x0F) | (index << 4));
    } else {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      r[x / 8] = static_cast<uint8_t>(index ? r[x / 8] | bit : r[x / 8] & ~bit);
    }
  }
  int Index(int x, int y) const {
    const uint8_t* r = Row(y);
    if (bpp_ == 8) return r[x];
    if (bpp_ == 4) return (x & 1) ? r[x / 2] & 0x0F : r[x / 2] >> 4;
    return (r[x / 8] >> (7 - (x & 7))) & 1;
  }
  void Set(int x, int y, gdi::ColorRef c) const { gdi::SetPixel(dc_, x, y, c); }
  gdi::ColorRef Get(int x, int y) const { return gdi::GetPixel(dc_, x, y); }

 private:
  int width_, height_, bpp_;
  bool top_down_;
  gdi::HDC dc_ = 0;
  gdi::HBITMAP bitmap_ = 0;
  gdi::HGDIOBJ previous_ = 0;
  uint8_t* bits_ = nullptr;
};

/// A 24- or 32-bit DibDc holding RGB pixels given top row first (three bytes a pixel).
class RgbDc : public DibDc {
 public:
  RgbDc(const std::vector<uint8_t>& rgb, int width, int height, int bpp = 24, bool top_down = true)
      : DibDc(width, height, bpp, top_down) {
    if (!bits()) return;
    const size_t bytes = static_cast<size_t>(bpp) / 8;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = Row(y);
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
        for (int c = 0; c < 3; ++c) row[bytes * x + c] = p[2 - c];
      }
    }
  }
  gdi::HDC Dc() const { return dc(); }
};

/// The colour of pixel (x, y), from the top, of a bitmap (a picture's handle).
inline gdi::ColorRef BitmapPixel(gdi::HBITMAP bitmap, int x, int y) {
  const gdi::HDC dc = gdi::CreateCompatibleDC(0);
  const gdi::HGDIOBJ previous = gdi::SelectObject(dc, bitmap);
  const gdi::ColorRef c = gdi::GetPixel(dc, x, y);
  gdi::SelectObject(dc, previous);
  gdi::DeleteDC(dc);
  return c;
}

/// The grey ramp of 2^bpp entries (0 and 255 at the ends).
inline std::vector<gdi::RgbQuad> GreyRamp(int bpp) {
  const int n = (1 << bpp) - 1;
  std::vector<gdi::RgbQuad> t;
  for (int i = 0; i <= n; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / n);
    t.push_back(gdi::RgbQuad{v, v, v, 0});
  }
  return t;
}

}  // namespace qor::test
