// Writes the whole-process benchmark's corpus into a folder: PNG files of each class the tool
// converts (photo in RGB8, RGBA8, RGB16, grey8 and RGB8 interlaced; a palette screenshot; a
// 1-bit A4 page) and 24-bit BMP files for the JPEG encoder (photo, screenshot, a large photo).
// Every pixel comes from integer hashing and fixed arithmetic, so the bytes are the same on
// every run; a file already present is left alone.
//
//   make_corpus FOLDER
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Unsigned arithmetic wraps, so each (x, y, salt) gives one fixed value. The salt is added to y,
// so salt n reads the same pattern n rows further down. Changing a constant changes every picture
// built from it.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t salt) {
  uint32_t h = x * 0x9E3779B1u ^ (y + salt) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// A photograph-like sample in 0..65535: smooth shading, soft edges, fine texture, sensor noise.
uint16_t PhotoSample(int x, int y, int c, int width, int height) {
  const double fx = double(x) / width, fy = double(y) / height;
  // Shading follows the fractions fx and fy, so it stretches with the picture; the ripple added
  // next uses raw pixels and keeps a period of about 30 by 37 pixels at any size.
  double v = 0.45 + 0.3 * std::sin(fx * (5.0 + c) + fy * 2.3) * std::cos(fy * 3.7 - fx * 1.1);
  v += 0.06 * std::sin(x * 0.21 + c) * std::sin(y * 0.17);
  // An ellipse with half-axes of 0.2 of the width and height, 600 by 400 pixels at 3000x2000. It
  // shifts channels 0, 1 and 2 by +0.18, +0.08 and -0.02, which gives a coloured edge.
  if ((fx - 0.6) * (fx - 0.6) + (fy - 0.45) * (fy - 0.45) < 0.04) v += 0.18 - 0.1 * c;
  // The cast to int comes before the subtraction, because unsigned values below 1024 would wrap.
  // The noise stays within 1/64 of full scale, about four 8-bit levels.
  v += (int(Hash(x, y, c) % 2048) - 1024) / 65536.0;
  return static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0);
}

// Screenshot: flat panels, a title bar, lines of glyph-like strokes in a few colours.
uint8_t ScreenIndex(int x, int y) {
  // The indices returned here (1, 2, 4 to 7, 16 to 19) are the ones ScreenPalette sets by hand, so
  // change both together.
  if (y < 32) return 1;
  if (x < 300) return 2;
  const uint32_t cell = Hash(x / 9, y / 18, 7);
  const bool text_line = y % 18 < 13 && (cell >> 28) < 12;
  // Halving y makes strokes two rows tall, and 3 of 8 hash values draw one. The colour comes from
  // the cell, so a whole glyph shares it.
  if (text_line && ((Hash(x, y / 2, 9) >> 29) < 3)) return static_cast<uint8_t>(16 + (cell & 3));
  return static_cast<uint8_t>(4 + ((x / 640 + y / 360) % 4));
}

std::vector<png_color> ScreenPalette() {
  std::vector<png_color> p(256);
  // Filler entries wrap modulo 256: for i = 30, 255 - 330 = -75 is stored as 181.
  for (int i = 0; i < 256; ++i) p[i] = {uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 59)};
  p[1] = {40, 70, 140};
  p[2] = {230, 230, 235};
  for (int i = 0; i < 4; ++i) p[4 + i] = {uint8_t(250 - i * 12), uint8_t(250 - i * 8), 250};
  for (int i = 0; i < 4; ++i) p[16 + i] = {uint8_t(i * 50), uint8_t(20 + i * 30), uint8_t(30 + i * 20)};
  return p;
}

// A text page: black glyph strokes on white with margins.
bool PageInk(int x, int y) {
  if (x < 200 || x > 2280 || y < 250 || y > 3250) return false;
  const int line = (y - 250) / 48;
  // Lines repeat every 48 rows with ink in the first 31; about one line in 17 is left blank.
  if ((y - 250) % 48 > 30 || Hash(0, line, 3) % 17 == 0) return false;
  const uint32_t word = Hash((x - 200) / 120, line, 5);
  // Each 120-pixel slot holds one word. A remainder of 0 allows ink at offsets 0 to 100, and 39
  // only at 0 to 61, so gaps vary from 19 to 58 pixels.
  if ((x - 200) % 120 > 100 - int(word % 40)) return false;
  return (Hash(x / 3, y / 3, 11) >> 30) == 0;
}

struct PngKind {
  const char* name;
  int width, height, depth, colour_type, interlace;
};

// Builds one unfiltered row in PNG sample layout from the position alone, so rows can be made in
// any order.
std::vector<uint8_t> PngRow(const PngKind& k, int y) {
  const int channels = k.colour_type == 2 ? 3 : k.colour_type == 6 ? 4 : 1;
  // Zero filling matters for 1-bit rows, which only set bits. They use just the first (width + 7)
  // / 8 bytes, 310 for a width of 2480.
  std::vector<uint8_t> row(size_t(k.width) * channels * (k.depth == 16 ? 2 : 1) + 1, 0);
  size_t i = 0;
  for (int x = 0; x < k.width; ++x) {
    if (k.colour_type == 3) {
      row[i++] = ScreenIndex(x, y);
      continue;
    }
    if (k.depth == 1) {
      if (!PageInk(x, y)) row[x / 8] |= uint8_t(0x80 >> (x % 8));  // 1 = white
      continue;
    }
    for (int c = 0; c < channels; ++c) {
      // Grey uses channel 1, so it equals the green of the RGB photo of the same size.
      uint16_t v =
          k.colour_type == 0 ? PhotoSample(x, y, 1, k.width, k.height) : PhotoSample(x, y, c, k.width, k.height);
      if (c == 3) v = static_cast<uint16_t>(x < k.width / 3 ? 65535 : 32768 + 32767 * std::sin(y * 0.01 + x * 0.002));
      if (k.depth == 16) {
        // PNG stores 16-bit samples high byte first; the 8-bit branch keeps only that high byte.
        row[i++] = uint8_t(v >> 8);
        row[i++] = uint8_t(v);
      } else {
        row[i++] = uint8_t(v >> 8);
      }
    }
  }
  return row;
}

bool WritePng(const PngKind& k, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so the failure path releases its structs and the
  // file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, k.width, k.height, k.depth, k.colour_type, k.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const std::vector<png_color> palette = ScreenPalette();
  if (k.colour_type == 3) png_set_PLTE(png, info, palette.data(), 256);
  png_write_info(png, info);
  // Interlaced writing passes over the image several times, so all rows must stay in memory;
  // otherwise one row at a time is enough.
  if (k.interlace) {
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_bytep> pointers;
    for (int y = 0; y < k.height; ++y) rows.push_back(PngRow(k, y));
    for (auto& r : rows) pointers.push_back(r.data());
    png_write_image(png, pointers.data());
  } else {
    for (int y = 0; y < k.height; ++y) png_write_row(png, PngRow(k, y).data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered data, so a late write error still counts as failure.
  return std::fclose(f) == 0;
}

// Stores the low byte first; the caller must have sized b. For example, 18000054 in four bytes
// becomes B6 A8 12 01.
void PutLe(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A 24-bit bottom-up BMP of a photo or of the screenshot's colours.
bool WriteBmp(int width, int height, bool screen, const std::string& path) {
  // BMP rows are padded to a multiple of four bytes: width 5 needs 15 and takes 16.
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> head(54, 0);
  head[0] = 'B';
  head[1] = 'M';
  PutLe(head, 2, uint32_t(54 + stride * height), 4);
  PutLe(head, 10, 54, 4);
  PutLe(head, 14, 40, 4);
  PutLe(head, 18, uint32_t(width), 4);
  // A positive height means bottom-up rows, which is why the loop below starts at the last y.
  PutLe(head, 22, uint32_t(height), 4);
  PutLe(head, 26, 1, 2);
  PutLe(head, 28, 24, 2);
  PutLe(head, 34, uint32_t(stride * height), 4);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite(head.data(), 1, head.size(), f);
  const std::vector<png_color> palette = ScreenPalette();
  std::vector<uint8_t> row(stride, 0);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &row[size_t(x) * 3];
      if (screen) {
        const png_color c = palette[ScreenIndex(x, y)];
        px[0] = c.blue, px[1] = c.green, px[2] = c.red;
      } else {
        // BMP pixels are blue, green, red, so channel 0 goes to the third byte.
        for (int c = 0; c < 3; ++c) px[2 - c] = uint8_t(PhotoSample(x, y, c, width, height) >> 8);
      }
    }
    std::fwrite(row.data(), 1, stride, f);
  }
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const PngKind kinds[] = {
      {"photo_rgb8", 3000, 2000, 8, 2, 0},   {"photo_rgba8", 3000, 2000, 8, 6, 0},
      {"photo_rgb16", 3000, 2000, 16, 2, 0}, {"photo_grey8", 3000, 2000, 8, 0, 0},
      {"photo_adam7", 3000, 2000, 8, 2, 1},  {"screen_palette8", 2560, 1440, 8, 3, 0},
      {"page_1bit", 2480, 3508, 1, 0, 0},
  };
  bool ok = true;
  for (const PngKind& k : kinds) {
    const std::string path = (folder / (std::string(k.name) + ".png")).string();
    // The writer is called before ok is tested, so one failure doesn't stop the remaining files.
    if (!std::filesystem::exists(path)) ok = WritePng(k, path) && ok;
  }
  struct BmpKind {
    const char* name;
    int width, height;
    bool screen;
  };
  const BmpKind bmps[] = {
      {"photo", 3000, 2000, false}, {"screen", 2560, 1440, true}, {"photo_6000", 6000, 4000, false}};
  for (const BmpKind& b : bmps) {
    const std::string path = (folder / (std::string(b.name) + ".bmp")).string();
    if (!std::filesystem::exists(path)) ok = WriteBmp(b.width, b.height, b.screen, path) && ok;
  }
  if (!ok) std::fprintf(stderr, "make_corpus: could not write every file into %s\n", argv[1]);
  return ok ? 0 : 1;
}
