// 24-bit BMP output: a 14-byte file header, a 40-byte info header, bottom-up rows padded to 4.
#include <algorithm>
#include <limits>
#include <span>
#include <string>

#include "qor/platform/fs/FileOps.h"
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
bool FileSizes(const raster::Bitmap& b, size_t& stride, uint64_t& image) {
  // Rows are padded to four bytes: a width of 3 needs 9 bytes and gets a stride of 12.
  stride = raster::StrideFor(b.width, 24);
  image = static_cast<uint64_t>(stride) * static_cast<uint64_t>(b.height);
  // A zero stride means the width was not positive or the row was too long. The header stores
  // sizes in 32 bits, so the total must include the header and still fit.
  return stride != 0 && image + kHeaderBytes <= std::numeric_limits<uint32_t>::max();
}

// Fills exactly kHeaderBytes at o: the file header up to offset 13, the info header from 14. The
// caller must have passed FileSizes first, or the casts to 32 bits could cut the sizes short.
void WriteHeader(const raster::Bitmap& b, uint64_t image, uint8_t* o) {
  o[0] = 'B';
  o[1] = 'M';
  Put32(o + 2, static_cast<uint32_t>(image + kHeaderBytes));
  Put32(o + 6, 0);
  Put32(o + 10, kHeaderBytes);
  Put32(o + 14, 40);
  Put32(o + 18, static_cast<uint32_t>(b.width));
  // A positive height tells BMP readers that the rows run bottom-up.
  Put32(o + 22, static_cast<uint32_t>(b.height));
  Put16(o + 26, 1);
  Put16(o + 28, 24);
  Put32(o + 30, 0);
  Put32(o + 34, static_cast<uint32_t>(image));
  // 96 / 0.0254 is about 3779.5 pixels per metre, rounded up.
  Put32(o + 38, 3780);  // 96 pixels per inch
  Put32(o + 42, 3780);
  Put32(o + 46, 0);
  Put32(o + 50, 0);
}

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
