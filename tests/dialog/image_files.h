// Small picture files of every kind the dialog previews, written at test time with the
// reference libraries (libpng, libjpeg, giflib) or byte by byte (BMP, ICO), so each test
// knows exactly what the file holds.
#pragma once

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "qor/platform/gdi/Gdi.h"

namespace qor::test {

struct Rgb8 {
  uint8_t r, g, b;
};

/// Colour of pixel (x, y) in the test pattern: a gradient, distinct in every pixel of a small image.
inline Rgb8 PatternPixel(int x, int y) {
  // Nothing wraps in the 40 × 30 pictures: at (39, 29) the red is 234, the green 203 and the blue
  // 255 - 117 - 58 = 80. Red would start to repeat at x = 43 and green at y = 37.
  return {static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 7), static_cast<uint8_t>(255 - x * 3 - y * 2)};
}
// Red goes in the lowest byte and blue in the third, so pixel (1, 1) of the pattern, (6, 7, 250),
// becomes 0xFA0706.
inline gdi::ColorRef AsColorRef(Rgb8 c) { return c.r | (c.g << 8) | (uint32_t{c.b} << 16); }

using PixelFn = std::function<Rgb8(int, int)>;

// Appends the low byte first, whatever the byte order of the machine: 0x1234 gives 34 12. Bits
// above the sixteenth are dropped.
inline void PutLe16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}
inline void PutLe32(std::vector<uint8_t>& v, uint32_t x) {
  PutLe16(v, x & 0xFFFF);
  PutLe16(v, x >> 16);
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Binary mode keeps a byte of value 10 from being turned into two on platforms that translate
  // line ends.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WritePng(const std::string& path, int w, int h, const PixelFn& px = PatternPixel) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  // Widening w first makes the whole product a size_t, and rows follow one another without
  // padding.
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb8 c = px(x, y);
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  }
  // A row stride of 0 tells libpng that the rows are packed, which matches the buffer above; the
  // null is for a colour map, which RGB does not use.
  png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
}

/// A 24-bit bottom-up BMP.
inline void WriteBmp(const std::string& path, int w, int h, const PixelFn& px = PatternPixel) {
  // BMP rows are filled up to a multiple of four bytes: width 5 needs 15 and takes 16, width 40
  // needs 120 and takes 120.
  const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  std::vector<uint8_t> v{'B', 'M'};
  // The headers take 14 + 40 = 54 bytes, so a 40 × 30 file has 54 + 120 × 30 = 3654. The same 54
  // is written below as the place where the pixels start.
  PutLe32(v, 54 + stride * h);
  PutLe32(v, 0);
  PutLe32(v, 54);
  PutLe32(v, 40);
  PutLe32(v, static_cast<uint32_t>(w));
  PutLe32(v, static_cast<uint32_t>(h));
  PutLe16(v, 1);
  PutLe16(v, 24);
  // Zero stands for no compression, an image size left open, no resolution and no palette. These
  // 24 bytes complete the 40-byte header.
  for (int i = 0; i < 6; ++i) PutLe32(v, 0);
  // A positive height in the header means that the bottom row is stored first, so the loop runs
  // upwards; each pixel is stored as blue, green, red.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const Rgb8 c = px(x, y);
      v.push_back(c.b), v.push_back(c.g), v.push_back(c.r);
    }
    for (uint32_t pad = static_cast<uint32_t>(w) * 3; pad < stride; ++pad) v.push_back(0);
  }
  WriteBytes(path, v);
}

inline void WriteJpeg(const std::string& path, int w, int h, const PixelFn& px = PatternPixel,
                      bool progressive = false) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < w; ++x) {
      const Rgb8 c = px(x, static_cast<int>(cinfo.next_scanline));
      row[x * 3] = c.r, row[x * 3 + 1] = c.g, row[x * 3 + 2] = c.b;
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

/// A GIF in two colours: `a` on the left half, `b` on the right.
inline void WriteGif(const std::string& path, int w, int h, Rgb8 a, Rgb8 b) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  GifColorType colours[2] = {{a.r, a.g, a.b}, {b.r, b.g, b.b}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifPutScreenDesc(gif, w, h, 1, 0, map);
  EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) line[x] = x < w / 2 ? 0 : 1;
  for (int y = 0; y < h; ++y) EGifPutLine(gif, line.data(), w);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
}

/// An icon file with one opaque 32-bit image per size, each of one colour.
inline void WriteIco(const std::string& path, const std::vector<std::pair<int, Rgb8>>& images) {
  // The images are built before the directory because its entries need their sizes and offsets.
  std::vector<std::vector<uint8_t>> bodies;
  for (const auto& [size, c] : images) {
    std::vector<uint8_t> d;
    PutLe32(d, 40);
    PutLe32(d, static_cast<uint32_t>(size));
    // An icon image states twice its real height, since the mask lies behind the colours in the
    // same bitmap.
    PutLe32(d, static_cast<uint32_t>(size * 2));  // colour rows and mask rows
    PutLe16(d, 1);
    PutLe16(d, 32);
    for (int i = 0; i < 6; ++i) PutLe32(d, 0);
    for (int i = 0; i < size * size; ++i) d.push_back(c.b), d.push_back(c.g), d.push_back(c.r), d.push_back(255);
    // The mask has one bit per pixel and rows in multiples of four bytes: size 16 gives 4 bytes,
    // size 48 gives 8.
    const int mask_stride = ((size + 31) / 32) * 4;
    d.insert(d.end(), static_cast<size_t>(mask_stride) * size, 0);  // all opaque
    bodies.push_back(std::move(d));
  }
  std::vector<uint8_t> v;
  PutLe16(v, 0);
  PutLe16(v, 1);
  PutLe16(v, static_cast<uint32_t>(images.size()));
  // The first image follows the 6-byte header and one 16-byte entry per image, so with two images
  // it starts at 38.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const int size = images[i].first;
    // A byte cannot hold 256, and the format writes that size as 0.
    v.push_back(static_cast<uint8_t>(size >= 256 ? 0 : size));
    v.push_back(static_cast<uint8_t>(size >= 256 ? 0 : size));
    v.push_back(0);
    v.push_back(0);
    PutLe16(v, 1);
    PutLe16(v, 32);
    PutLe32(v, static_cast<uint32_t>(bodies[i].size()));
    PutLe32(v, offset);
    // The offsets assume that the bodies follow in the same order and without gaps, as the last
    // loop writes them.
    offset += static_cast<uint32_t>(bodies[i].size());
  }
  for (const auto& b : bodies) v.insert(v.end(), b.begin(), b.end());
  WriteBytes(path, v);
}

}  // namespace qor::test
