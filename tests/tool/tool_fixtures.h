// Pictures written at test time for the tool's tests, the tool run in a chosen language, and
// libjpeg-turbo as the reader of the JPEG files it writes.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "jpeg_peer.h"

namespace qor::tool::test {

// Channels are held in red, green, blue order; Bmp24 and BmpPixel swap them to and from the blue,
// green, red order of the file.
struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
using PixelFn = std::function<Rgb(int x, int y)>;

inline std::vector<uint8_t> ReadBytes(const std::string& path);
inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

/// A 24-bit bottom-up BMP file.
inline std::vector<uint8_t> Bmp24(int width, int height, const PixelFn& pixel);
/// An RGBA PNG file (libpng); `alpha` gives each pixel's opacity.
inline std::vector<uint8_t> Png(int width, int height, const PixelFn& pixel,
                                const std::function<uint8_t(int, int)>& alpha = nullptr);
/// An icon file holding one PNG image.
inline std::vector<uint8_t> IcoHoldingPng(const std::vector<uint8_t>& png, int width, int height);
/// A 1x1 GIF file whose only pixel is red.
inline std::vector<uint8_t> RedGif();

/// Pixel (x, y), counted from the top, of a 24-bit BMP file; the width and height on request.
inline Rgb BmpPixel(const std::vector<uint8_t>& bmp, int x, int y);
inline int BmpWidth(const std::vector<uint8_t>& bmp);

/// A JPEG file decoded without colour conversion: the samples of each component as stored
/// (Y, Cb, Cr for colour files), interleaved, top row first.
struct JpegPlanes {
  // Stays false after a failed decode; the sizes are then 0 and the samples empty.
  bool ok = false;
  int width = 0, height = 0, components = 0;
  // Component c of pixel i is at i * components + c.
  std::vector<uint8_t> samples;
  std::vector<uint8_t> Plane(int c) const;
};
inline JpegPlanes DecodeJpegPlanes(const std::vector<uint8_t>& file);

enum class Lang { kEnglish, kSpanish };

/// A locale folder (built once with localedef) holding es_ES, tr_TR and de_DE in UTF-8, for LOCPATH.
inline const std::string& LocaleFolder();

using qor::test::ToolRun;
/// RunTool in `lang`, standard error apart, standard input from `input`.
inline ToolRun Tool(const std::string& args, Lang lang = Lang::kEnglish, const std::string& input = "/dev/null");
/// The same under `LC_ALL=locale` (C, or one of `LocaleFolder`'s).
inline ToolRun ToolInLocale(const std::string& locale, const std::string& args, const std::string& input = "/dev/null");

/// Resident memory every run of the tool may have before it reads a byte of its input.
inline constexpr int64_t kBaselineKib = 16 << 10;

struct PeakRun {
  int code = -1;
  int64_t peak_kib = 0;  // the most resident memory the run had
  std::string out;       // standard output
};
/// Runs the built tool with `args` (no shell) under LC_ALL=C, standard input from `input`,
/// and reads its peak resident memory from the kernel.
inline PeakRun RunMeasured(const std::vector<std::string>& args, const std::string& input = "/dev/null");

// Implementations -------------------------------------------------------------------------

inline PeakRun RunMeasured(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv = {std::string(QOR_BINARY_DIR) + "/qorbasic"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  char out_name[] = "/tmp/qorbasic-test-stdout-XXXXXX";
  const int out_fd = ::mkstemp(out_name);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(in, 0);
    ::dup2(out_fd, 1);
    ::dup2(null, 2);
    ::setenv("LC_ALL", "C", 1);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  PeakRun r;
  int status = 0;
  rusage usage{};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peak_kib = usage.ru_maxrss;
  }
  if (out_fd >= 0) ::close(out_fd);
  const std::vector<uint8_t> out = ReadBytes(out_name);
  r.out.assign(out.begin(), out.end());
  ::unlink(out_name);
  return r;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  // A file that cannot be opened gives an empty vector, just as an empty file does.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The unnamed stream closes at the end of the statement, so a command started next finds the
  // bytes in the file. An existing file is replaced.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Lowest byte first: 54 is written as 36 00 00 00 in hex. The buffer must already reach at + 4,
// since it is not grown here.
inline void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t Get32(const std::vector<uint8_t>& f, size_t at) {
  // The fourth byte is widened before its shift because 0x80 or more shifted by 24 does not fit in
  // an int.
  return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (uint32_t(f[at + 3]) << 24);
}

inline std::vector<uint8_t> Bmp24(int width, int height, const PixelFn& pixel) {
  // Rows are padded to a multiple of 4 bytes: width 5 gives (15 + 3) & ~3 = 16, one byte of
  // padding.
  const int stride = (width * 3 + 3) & ~3;
  // The headers take 14 + 40 bytes. The zero fill supplies the row padding and the header fields
  // not set below.
  std::vector<uint8_t> f(54 + size_t(stride) * height, 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 2, static_cast<uint32_t>(f.size()));
  Put32(f, 10, 54);
  Put32(f, 14, 40);
  Put32(f, 18, static_cast<uint32_t>(width));
  Put32(f, 22, static_cast<uint32_t>(height));
  f[26] = 1;
  f[28] = 24;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A positive height puts the bottom row first, so row 0 of a two-row picture lands one
      // stride after the headers.
      uint8_t* p = f.data() + 54 + size_t(height - 1 - y) * stride + 3 * x;
      const Rgb c = pixel(x, y);
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  }
  return f;
}

inline std::vector<uint8_t> Png(int width, int height, const PixelFn& pixel,
                                const std::function<uint8_t(int, int)>& alpha) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = alpha ? alpha(x, y) : 255;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // Without a buffer this call only works out the size; the second one writes. A row stride of 0
  // means the rows are tightly packed.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

inline std::vector<uint8_t> IcoHoldingPng(const std::vector<uint8_t>& png, int width, int height) {
  // The image follows a 6-byte header and one 16-byte directory entry, hence the 22 here and in
  // the offset field.
  std::vector<uint8_t> f(22 + png.size(), 0);
  std::copy(png.begin(), png.end(), f.begin() + 22);
  f[2] = 1;  // icon
  f[4] = 1;  // one image
  // The field is one byte, so 256 is stored as 0, which is how the icon format writes that size.
  f[6] = static_cast<uint8_t>(width);
  f[7] = static_cast<uint8_t>(height);
  f[10] = 1;   // planes
  f[12] = 32;  // bits
  Put32(f, 14, static_cast<uint32_t>(png.size()));
  Put32(f, 18, 22);
  return f;
}

inline std::vector<uint8_t> RedGif() {
  return {'G', 'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0,    0, 0,   0,
          0,   0x2C, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, 0x3B};
}

inline Rgb BmpPixel(const std::vector<uint8_t>& bmp, int x, int y) {
  // The pixel offset and sizes come from the header, so the file must hold at least its first 26
  // bytes, with a positive height.
  const uint32_t offset = Get32(bmp, 10);
  const auto width = static_cast<int32_t>(Get32(bmp, 18)), height = static_cast<int32_t>(Get32(bmp, 22));
  const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
  const size_t at = offset + size_t(height - 1 - y) * stride + size_t(x) * 3;
  // A pixel past the end of a truncated file reads as black, the same as a real black pixel.
  if (at + 3 > bmp.size()) return {0, 0, 0};
  return {bmp[at + 2], bmp[at + 1], bmp[at]};
}

// The height field ends at byte 26; a shorter file gives width 0.
inline int BmpWidth(const std::vector<uint8_t>& bmp) { return bmp.size() < 26 ? 0 : static_cast<int>(Get32(bmp, 18)); }

inline std::vector<uint8_t> JpegPlanes::Plane(int c) const {
  std::vector<uint8_t> plane;
  // With three components, c = 1 picks samples 1, 4, 7 and so on. After a failed decode there are
  // no samples, so the loop ends before a step of 0 matters.
  for (size_t i = static_cast<size_t>(c); i < samples.size(); i += static_cast<size_t>(components))
    plane.push_back(samples[i]);
  return plane;
}

inline JpegPlanes DecodeJpegPlanes(const std::vector<uint8_t>& file) {
  jpeg::test::PeerImage image = jpeg::test::PeerDecode(file, jpeg::test::PeerColour::kAsStored);
  if (!image.ok) return JpegPlanes{};
  return JpegPlanes{true, image.width, image.height, image.components, std::move(image.pixels)};
}

inline const std::string& LocaleFolder() {
  static const std::string folder = [] {
    const std::string path = std::string(QOR_BINARY_DIR) + "/test-locales";
    std::filesystem::create_directories(path);
    for (const char* name : {"es_ES", "tr_TR", "de_DE"}) {
      if (std::filesystem::exists(path + "/" + name + ".UTF-8/LC_CTYPE")) continue;
      const std::string cmd =
          "localedef -i " + std::string(name) + " -f UTF-8 '" + path + "/" + name + ".UTF-8' >/dev/null 2>&1";
      [[maybe_unused]] const int rc = std::system(cmd.c_str());
    }
    return path;
  }();
  return folder;
}

inline ToolRun Tool(const std::string& args, Lang lang, const std::string& input) {
  return ToolInLocale(lang == Lang::kSpanish ? "es_ES.UTF-8" : "C", args, input);
}

inline ToolRun ToolInLocale(const std::string& locale, const std::string& args, const std::string& input) {
  return qor::test::RunTool(args, qor::test::Stderr::Separate, input,
                            "-u LANGUAGE LOCPATH='" + LocaleFolder() + "' LC_ALL=" + locale);
}

}  // namespace qor::tool::test
