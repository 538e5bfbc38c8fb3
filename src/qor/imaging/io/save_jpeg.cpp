// EncodeJpeg and SaveJpeg: one encoder set from the settings, fed the image's device context
// (a 24-bit image read where it lies) or the caller's rows, and the file written whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "qor/core/runtime/PixelLimit.h"
#include "qor/imaging/io/Pictures.h"
#include "qor/imaging/io/file_error.h"
#include "qor/imaging/io/jpeg_from_bmp.h"
#include "qor/imaging/jpeg/cJpeg.h"
#include "qor/imaging/jpeg/pixel_rows.h"
#include "qor/platform/fs/Descriptor.h"
#include "qor/platform/fs/FileOps.h"
#include "qor/platform/fs/Paths.h"
#include "qor/platform/imagefiles/bmp_reader.h"

namespace qor {

namespace {

[[noreturn]] void RaiseBadArgument(const char* what) {
  Raise(err::kInvalidArgument, StandardDescription(err::kInvalidArgument) + u": " + FromUtf8(what));
}

// The encoder with the settings applied; its own refusals (1 and 6) reach the caller.
// A JPEG frame stores each side in 16 bits: a larger picture is refused before the encoder
// spends memory on its samples (the file could not hold it).
void CheckFrameSize(int64_t width, int64_t height) {
  if (width > 65535 || height > 65535) Raise(err::kOverflow);
}

void Apply(cJpeg& jpeg, const JpegSettings& settings) {
  if (settings.quality < 1 || settings.quality > 100) RaiseBadArgument("la calidad JPEG va de 1 a 100");
  if (settings.threads < 0) RaiseBadArgument("el número de hilos no puede ser negativo");
  jpeg.Quality(settings.quality);
  const auto& f = settings.sampling;
  jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
  jpeg.Comment(settings.comment);
  jpeg.Threads(settings.threads);
}

}  // namespace

std::optional<std::array<int32_t, 6>> ParseSamplingText(std::string_view text) {
  if (text == "grey" || text == "gray") return std::array<int32_t, 6>{1, 1, 0, 0, 0, 0};
  // Exactly six one-digit factors with their separators: "HxV,HxV,HxV".
  if (text.size() != 11) return std::nullopt;
  std::array<int32_t, 6> f{};
  for (size_t i = 0; i < 6; ++i) {
    const char digit = text[2 * i];
    const char separator = i == 5 ? ',' : text[2 * i + 1];
    if (digit < '1' || digit > '4') return std::nullopt;
    if (i % 2 == 0 ? (separator != 'x' && separator != 'X') : (i < 5 && separator != ',')) return std::nullopt;
    f[i] = digit - '0';
  }
  return f;
}

std::vector<uint8_t> EncodeJpeg(const cImage& image, const JpegSettings& settings) {
  cJpeg jpeg;
  Apply(jpeg, settings);
  if (image.hdc() == 0 || image.Width() <= 0 || image.Height() <= 0) RaiseBadArgument("la imagen está vacía");
  CheckFrameSize(image.Width(), image.Height());
  std::vector<uint8_t> file;
  if (jpeg::EncodeHdc(jpeg, image.hdc(), image.Width(), image.Height(), file) != 0) Raise(err::kOutOfMemory);
  return file;
}

std::vector<uint8_t> EncodeJpeg(const PixelRows& rows, const JpegSettings& settings) {
  cJpeg jpeg;
  Apply(jpeg, settings);
  if (rows.top == nullptr || rows.width <= 0 || rows.height <= 0) RaiseBadArgument("no hay filas de píxeles");
  CheckFrameSize(rows.width, rows.height);
  const int64_t row_bytes = int64_t{rows.width} * 3;
  if (rows.stride < row_bytes && -rows.stride < row_bytes)
    RaiseBadArgument("el paso entre filas es menor que una fila");
  const jpeg::PixelRowsIn in{rows.top, rows.width, rows.height, rows.stride, rows.order == PixelOrder::Rgb};
  std::vector<uint8_t> file;
  if (jpeg::EncodePixelRows(jpeg, in, &file) != 0) Raise(err::kOutOfMemory);
  return file;
}

namespace {

// Fills out[0, count) from `offset` of the file; false at its end or on an error.
bool ReadAt(int fd, uint8_t* out, size_t count, uint64_t offset) {
  while (count > 0) {
    const ssize_t n = ::pread(fd, out, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    count -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// Picture rows [from, to) of a BMP file read into the strip's memory (kept there, so a
// second group asking for the same rows reads nothing). The vector paths read up to 16
// bytes past a row's last pixel: the memory runs that far past the last row.
jpeg::PictureRows BmpFileRows(int fd, const platform::Bmp24Rows& bmp) {
  return [fd, bmp](int32_t from, int32_t to, jpeg::BandMemory& memory) {
    const size_t rows = static_cast<size_t>(to - from);
    const size_t bytes = rows * bmp.stride;
    if (memory.read_first != from || memory.read_last != to) {
      memory.read_first = memory.read_last = -1;
      memory.read.resize(bytes + 32);
      const uint64_t first = bmp.top_down ? uint64_t(from) : uint64_t(bmp.height - to);
      if (!ReadAt(fd, memory.read.data(), bytes, bmp.offset + first * bmp.stride)) Raise(err::kPathFileAccess);
      memory.read_first = from;
      memory.read_last = to;
    }
    jpeg::WorkSurface s;
    s.width = static_cast<int32_t>(bmp.width);
    s.height = to - from;
    // Row y of the window is bits + (height - 1 - y) * stride.
    const auto stride = static_cast<ptrdiff_t>(bmp.stride);
    s.bits = memory.read.data() + (bmp.top_down ? static_cast<ptrdiff_t>(rows - 1) * stride : 0);
    s.stride = bmp.top_down ? -stride : stride;
    return s;
  };
}

}  // namespace

std::optional<std::vector<uint8_t>> EncodeBmpFileAsJpeg(TextView path, const JpegSettings& settings) {
  const std::string native = platform::NativePath(path);
  platform::Descriptor file{::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size > MaxPictureFileBytes()) return std::nullopt;
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, 4096)));
  if (!ReadAt(file.fd, head.data(), head.size(), 0)) return std::nullopt;
  const std::optional<platform::Bmp24Rows> bmp = platform::FindBmp24Rows(head, size);
  if (!bmp || bmp->width > 65535 || bmp->height > 65535) return std::nullopt;

  cJpeg jpeg;
  Apply(jpeg, settings);
  std::vector<uint8_t> out;
  try {
    const auto width = static_cast<int32_t>(bmp->width), height = static_cast<int32_t>(bmp->height);
    if (jpeg::EncodePictureRows(jpeg, width, height, false, BmpFileRows(file.fd, *bmp), out) != 0)
      Raise(err::kOutOfMemory);
  } catch (const ErrorInfo& e) {
    if (e.Number() != err::kPathFileAccess) throw;
    io::RaiseAboutFile(err::kPathFileAccess, Text(path), u"cambió o se acortó mientras se leía");
  }
  return out;
}

void SaveFileBytes(std::span<const uint8_t> bytes, TextView path, Overwrite overwrite) {
  const Text name(path);
  const std::string native = platform::NativePath(path);
  auto fail = [&name](int32_t number, const Text& detail) { io::RaiseAboutFile(number, name, detail); };
  if (path.empty()) RaiseBadArgument("falta el nombre del archivo");
  std::error_code ec;
  if (std::filesystem::is_directory(native, ec)) fail(err::kPathFileAccess, u"es una carpeta");
  try {
    platform::WriteFileAtomically(
        native, bytes, overwrite == Overwrite::Replace ? platform::Existing::kReplace : platform::Existing::kKeep);
  } catch (const ErrorInfo& e) {
    fail(e.Number(), Text());
  }
}

void SaveJpeg(const cImage& image, TextView path, const JpegSettings& settings, Overwrite overwrite) {
  SaveFileBytes(EncodeJpeg(image, settings), path, overwrite);
}

void SaveJpeg(const PixelRows& rows, TextView path, const JpegSettings& settings, Overwrite overwrite) {
  SaveFileBytes(EncodeJpeg(rows, settings), path, overwrite);
}

}  // namespace qor
