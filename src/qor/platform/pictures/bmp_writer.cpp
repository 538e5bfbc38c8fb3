// 24-bit BMP output: a 14-byte file header, a 40-byte info header, bottom-up rows padded to 4.
#include <limits>

#include "qor/platform/pictures/PictureLoader.h"
#include "qor/platform/raster/HandleTable.h"
#include "qor/platform/raster/blit.h"
#include "qor/platform/raster/pixel_convert.h"

namespace qor::platform {

namespace {
void Put16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(static_cast<uint8_t>(v));
  o.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
  Put16(o, v & 0xFFFF);
  Put16(o, v >> 16);
}
}  // namespace

std::vector<uint8_t> EncodeBmp24(const raster::Bitmap& b) {
  const size_t stride = raster::StrideFor(b.width, 24);
  const uint64_t image = static_cast<uint64_t>(stride) * static_cast<uint64_t>(b.height);
  if (stride == 0 || image + 54 > std::numeric_limits<uint32_t>::max()) return {};
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(image) + 54);
  out.push_back('B');
  out.push_back('M');
  Put32(out, static_cast<uint32_t>(image + 54));
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(b.width));
  Put32(out, static_cast<uint32_t>(b.height));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(image));
  Put32(out, 3780);  // 96 pixels per inch
  Put32(out, 3780);
  Put32(out, 0);
  Put32(out, 0);
  std::vector<uint8_t> row(stride, 0);
  std::vector<uint8_t> unpacked(static_cast<size_t>(b.width) * 3);
  raster::Bitmap format;
  format.bpp = 24;
  for (int y = b.height - 1; y >= 0; --y) {
    raster::ConvertRow(b, y, 0, b.width, format, nullptr, unpacked.data());
    std::copy(unpacked.begin(), unpacked.end(), row.begin());
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<uint8_t> EncodeBmp24(const Picture& picture) {
  raster::HandleTable* t = raster::HandleTable::Current();
  if (!t) return {};
  if (picture.Type() == Picture::kIcon) {
    raster::Icon* icon = t->IconOf(picture.Handle());
    if (!icon) return {};
    raster::BitmapPtr canvas = raster::MakeBitmap(icon->width, icon->height, 24, true, raster::BitmapKind::kDevice);
    if (!canvas) return {};
    raster::DrawIcon(*canvas, 0, 0, icon->width, icon->height, *icon);
    return EncodeBmp24(*canvas);
  }
  const raster::Bitmap* b = t->BitmapOf(picture.Handle());
  return b ? EncodeBmp24(*b) : std::vector<uint8_t>{};
}

}  // namespace qor::platform
