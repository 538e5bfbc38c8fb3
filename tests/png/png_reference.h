// Test helpers: libpng as the reference decoder, and small PNG files built in memory.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "qor/imaging/png/pixel_convert.h"

namespace qor::png::test {

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::filesystem::path SuiteDir() { return std::filesystem::path(QOR_SOURCE_DIR) / "tests/data/pngsuite"; }

/// An image as top-down rows of red, green, blue.
struct RgbImage {
  int64_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

/// libpng's decode of `file` to 8-bit RGBA (16-bit samples keep their high byte, tRNS becomes
/// alpha, no gamma), composited over `bg` with the library's formula. CRC errors are ignored.
inline std::optional<RgbImage> ReferenceDecode(const std::vector<uint8_t>& file, Bgr bg) {
  png_image probe{};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The read position lives here, outside libpng; the callback below gets this struct back through
  // png_get_io_ptr.
  struct Reader {
    const std::vector<uint8_t>* data;
    size_t pos;
  } reader{&file, 0};
  RgbImage out;
  std::vector<uint8_t> rgba;
  std::vector<png_bytep> rows;
  // With no error handler of our own, a libpng error jumps back here and setjmp returns nonzero;
  // the direct call returns 0 and goes on.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep out_bytes, size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    // png_error does not return, so a truncated file never reaches the memcpy below.
    if (r->pos + n > r->data->size()) png_error(p, "eof");
    std::memcpy(out_bytes, r->data->data() + r->pos, n);
    r->pos += n;
  });
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_read_info(png, info);
  // Together these transforms bring each colour type and depth to four bytes a pixel: palettes and
  // low depths are expanded, grey is tripled, and 0xFF is added as alpha only where the image has
  // none.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Must follow the transforms, which it applies to the row layout that png_read_image then
  // writes.
  png_read_update_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  rgba.resize(static_cast<size_t>(out.width * out.height * 4));
  // The row pointers point into rgba, so it gets its full size first; a later resize could leave
  // them dangling.
  for (int64_t y = 0; y < out.height; ++y) rows.push_back(rgba.data() + y * out.width * 4);
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  (void)probe;
  out.rgb.resize(static_cast<size_t>(out.width * out.height * 3));
  // i steps over RGBA and j over RGB: the second pixel is read from offset 4 and written at offset
  // 3.
  for (size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3) {
    const uint8_t a = rgba[i + 3];
    out.rgb[j] = BlendChannel(rgba[i], bg.red, a);
    out.rgb[j + 1] = BlendChannel(rgba[i + 1], bg.green, a);
    out.rgb[j + 2] = BlendChannel(rgba[i + 2], bg.blue, a);
  }
  return out;
}

/// Our bitmap as top-down red, green, blue.
inline RgbImage ToRgb(const BitmapRows& b) {
  RgbImage out{b.width, b.height, {}};
  out.rgb.reserve(static_cast<size_t>(b.width * b.height * 3));
  for (int64_t y = 0; y < b.height; ++y) {
    for (int64_t x = 0; x < b.width; ++x) {
      const Bgr p = b.Pixel(x, y);
      out.rgb.insert(out.rgb.end(), {p.red, p.green, p.blue});
    }
  }
  return out;
}

/// Builds PNG files chunk by chunk (CRCs are real, though the decoder ignores them).
class PngWriter {
 public:
  // The eight signature bytes come first, so the first chunk starts at offset 8.
  PngWriter() { bytes_ = {137, 80, 78, 71, 13, 10, 26, 10}; }
  // The length counts the data alone, while the CRC covers type and data, hence `start` after the
  // length. An IHDR with 13 data bytes adds 4 + 4 + 13 + 4 = 25 bytes. The type must have four
  // characters; nothing here checks it.
  PngWriter& Chunk(const std::string& type, const std::vector<uint8_t>& data) {
    Put32(static_cast<uint32_t>(data.size()));
    const size_t start = bytes_.size();
    bytes_.insert(bytes_.end(), type.begin(), type.end());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    Put32(static_cast<uint32_t>(crc32(0, bytes_.data() + start, static_cast<uInt>(bytes_.size() - start))));
    return *this;
  }
  // The two zeros are the compression and filter methods, the only ones PNG defines.
  PngWriter& Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour, uint8_t interlace = 0) {
    std::vector<uint8_t> d;
    for (uint32_t v : {w, h}) d.insert(d.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    d.insert(d.end(), {depth, colour, 0, 0, interlace});
    return Chunk("IHDR", d);
  }
  /// IDAT with `raw` (filtered scanlines) compressed by zlib.
  PngWriter& Idat(const std::vector<uint8_t>& raw, int level = 6) { return Chunk("IDAT", Zlib(raw, level)); }
  PngWriter& Iend() { return Chunk("IEND", {}); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  static std::vector<uint8_t> Zlib(const std::vector<uint8_t>& raw, int level = 6) {
    // n goes in as the capacity and comes back as the compressed length, which the resize below
    // trims to.
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> z(n);
    compress2(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()), level);
    z.resize(n);
    return z;
  }

 private:
  // Most significant byte first, as PNG stores integers: 13 becomes 0, 0, 0, 13.
  void Put32(uint32_t v) {
    bytes_.insert(bytes_.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  }
  std::vector<uint8_t> bytes_;
};

}  // namespace qor::png::test
