// 24-bit BMP output: a 14-byte file header, a 40-byte info header, bottom-up rows padded to 4.
#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <span>
#include <string>

#include "qor/platform/fs/FileOps.h"
#include "qor/platform/imagefiles/jpeg_reader.h"
#include "qor/platform/pictures/PictureLoader.h"
#include "qor/platform/raster/HandleTable.h"
#include "qor/platform/raster/blit.h"
#include "qor/platform/raster/pixel_convert.h"

namespace qor::platform {

namespace {

// Stores the low 16 bits, least significant byte first, so the file comes out the same whatever
// the host's byte order.
void Put16(uint8_t* o, uint32_t v) {
  o[0] = static_cast<uint8_t>(v);
  o[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* o, uint32_t v) {
  Put16(o, v & 0xFFFF);
  Put16(o + 2, v >> 16);
}

constexpr size_t kHeaderBytes = Bmp24File::kHeaderBytes;

// The row size and image size of the file; false when the file would pass 4 GiB.
bool FileSizes(int32_t width, int32_t height, size_t& stride, uint64_t& image) {
  stride = raster::StrideFor(width, 24);
  image = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
  return stride != 0 && image + kHeaderBytes <= std::numeric_limits<uint32_t>::max();
}
bool FileSizes(const raster::Bitmap& b, size_t& stride, uint64_t& image) {
  return FileSizes(b.width, b.height, stride, image);
}

void WriteHeader(int32_t width, int32_t height, uint64_t image, uint8_t* o) {
  o[0] = 'B';
  o[1] = 'M';
  Put32(o + 2, static_cast<uint32_t>(image + kHeaderBytes));
  Put32(o + 6, 0);
  Put32(o + 10, kHeaderBytes);
  Put32(o + 14, 40);
  Put32(o + 18, static_cast<uint32_t>(width));
  Put32(o + 22, static_cast<uint32_t>(height));
  Put16(o + 26, 1);
  Put16(o + 28, 24);
  Put32(o + 30, 0);
  Put32(o + 34, static_cast<uint32_t>(image));
  Put32(o + 38, 3780);  // 96 pixels per inch
  Put32(o + 42, 3780);
  Put32(o + 46, 0);
  Put32(o + 50, 0);
}
void WriteHeader(const raster::Bitmap& b, uint64_t image, uint8_t* o) { WriteHeader(b.width, b.height, image, o); }

// A BMP file being written from the rows of a JPEG decode, top row first. The file is
// bottom-up, so a band of rows is a contiguous stretch of it with its rows in reverse order:
// each row is decoded into its place in the band, and the band goes out in one write.
class BmpBands : public JpegRows {
 public:
  explicit BmpBands(int fd) : fd_(fd) {}

  bool Start(uint32_t width, uint32_t height) override {
    if (width > INT32_MAX || height > INT32_MAX) return false;
    width_ = static_cast<int32_t>(width);
    height_ = static_cast<int32_t>(height);
    uint64_t image = 0;
    if (!FileSizes(width_, height_, stride_, image)) return false;
    std::array<uint8_t, kHeaderBytes> header{};
    WriteHeader(width_, height_, image, header.data());
    if (!Write(0, header)) return false;
    // About a megabyte a band: few writes, and the band stays in the cache while it fills.
    band_rows_ = static_cast<int32_t>(std::clamp<size_t>((size_t{1} << 20) / stride_, 1, size_t(height_)));
    band_.assign(static_cast<size_t>(band_rows_) * stride_, 0);  // the row padding stays zero
    return true;
  }

  uint8_t* Row(uint32_t row) override {
    const auto y = static_cast<int32_t>(row);
    if (y >= first_ + count_ && !Flush()) return nullptr;
    if (count_ == 0) {
      first_ = y;
      count_ = std::min(band_rows_, height_ - y);
    }
    return band_.data() + static_cast<size_t>(first_ + count_ - 1 - y) * stride_;
  }

  /// Writes the last band; false with errno set when a write failed.
  bool Finish() { return error_ == 0 && Flush(); }
  int Error() const { return error_; }

 private:
  bool Flush() {
    if (count_ == 0) return true;
    const uint64_t offset = kHeaderBytes + static_cast<uint64_t>(height_ - first_ - count_) * stride_;
    const bool ok = Write(offset, std::span<const uint8_t>(band_.data(), static_cast<size_t>(count_) * stride_));
    first_ += count_;
    count_ = 0;
    return ok;
  }
  bool Write(uint64_t offset, std::span<const uint8_t> bytes) {
    if (WriteAllAt(fd_, offset, bytes)) return true;
    error_ = errno != 0 ? errno : EIO;
    return false;
  }

  int fd_;
  int32_t width_ = 0, height_ = 0;
  size_t stride_ = 0;
  int32_t band_rows_ = 0, first_ = 0, count_ = 0;
  std::vector<uint8_t> band_;
  int error_ = 0;
};

// Raised out of the writer when the data is not a readable JPEG: the temporary file goes.
struct Unreadable {};

}  // namespace

std::vector<uint8_t> EncodeBmp24(const raster::Bitmap& b) {
  size_t stride;
  uint64_t image;
  if (!FileSizes(b, stride, image)) return {};
  // The zero fill gives padding bytes a defined value where row conversion writes only the pixels.
  std::vector<uint8_t> out(static_cast<size_t>(image) + kHeaderBytes, 0);
  WriteHeader(b, image, out.data());
  // Each row converted straight into its place in the file, bottom row first.
  raster::Bitmap format;
  // Only describes the target depth to ConvertRow; the pixels go to row.
  format.bpp = 24;
  uint8_t* row = out.data() + kHeaderBytes;
  for (int y = b.height - 1; y >= 0; --y, row += stride) raster::ConvertRow(b, y, 0, b.width, format, nullptr, row);
  return out;
}

Bmp24File Bmp24Pieces(const raster::Bitmap& b) {
  Bmp24File file;
  size_t stride;
  uint64_t image;
  if (!FileSizes(b, stride, image)) return file;
  // Depth, row order and stride must all match the file layout; a different stride would shift
  // every row after the first.
  if (b.bpp == 24 && !b.top_down && b.stride == stride) {
    // The bitmap's memory is the file's pixel data as it stands.
    WriteHeader(b, image, file.header.data());
    file.rows = {b.pixels.data(), static_cast<size_t>(image)};
    file.ok = true;
    return file;
  }
  // rows views the buffer of converted. Moving the result keeps that buffer, but a copy's rows
  // would still point into the source's vector.
  file.converted = EncodeBmp24(b);
  std::copy_n(file.converted.begin(), kHeaderBytes, file.header.begin());
  file.rows = std::span<const uint8_t>(file.converted).subspan(kHeaderBytes);
  file.ok = true;
  return file;
}

JpegToBmp DecodeJpegIntoBmp24(std::span<const uint8_t> jpeg, int fd) {
  BmpBands bands(fd);
  const bool decoded = DecodeJpeg(jpeg, JpegFit{}, bands);
  if (bands.Error() != 0 || (decoded && !bands.Finish())) {
    errno = bands.Error();
    return JpegToBmp::kWriteFailed;
  }
  return decoded ? JpegToBmp::kWritten : JpegToBmp::kUnreadable;
}

bool WriteJpegAsBmp24(std::span<const uint8_t> jpeg, const std::string& native, Existing existing) {
  try {
    WriteFileAtomically(
        native,
        [&](int fd) {
          const JpegToBmp result = DecodeJpegIntoBmp24(jpeg, fd);
          if (result == JpegToBmp::kUnreadable) throw Unreadable{};
          return result == JpegToBmp::kWritten;
        },
        existing);
  } catch (const Unreadable&) {
    return false;
  }
  return true;
}

bool WriteBmp24(const raster::Bitmap& b, const std::string& native) {
  const Bmp24File file = Bmp24Pieces(b);
  if (!file.ok) return false;
  const std::span<const uint8_t> pieces[] = {file.header, file.rows};
  WriteFileAtomically(native, pieces);
  return true;
}

std::vector<uint8_t> EncodeBmp24(const Picture& picture) {
  raster::HandleTable* t = raster::HandleTable::Current();
  if (!t) return {};
  if (picture.Type() == Picture::kIcon) {
    raster::Icon* icon = t->IconOf(picture.Handle());
    if (!icon) return {};
    // A temporary canvas at the icon's own size flattens its transparency, since the 24-bit file
    // has no alpha; it is freed on return.
    raster::BitmapPtr canvas = raster::MakeBitmap(icon->width, icon->height, 24, true, raster::BitmapKind::kDevice);
    if (!canvas) return {};
    raster::DrawIcon(*canvas, 0, 0, icon->width, icon->height, *icon);
    return EncodeBmp24(*canvas);
  }
  const raster::Bitmap* b = t->BitmapOf(picture.Handle());
  return b ? EncodeBmp24(*b) : std::vector<uint8_t>{};
}

}  // namespace qor::platform
