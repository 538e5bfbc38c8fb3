#include "qor/imaging/jpeg/band_rendering.h"

#include <algorithm>
#include <cstring>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/memory/UninitialisedVector.h"
#include "qor/platform/raster/blit.h"

namespace qor::jpeg {

namespace {

// Bytes per band row: whole 32-byte lines.
size_t BandPitch(int32_t pixels) { return (size_t(pixels) * 3 + 31) / 32 * 32; }

// A top-down buffer seen as a work surface (rows counted from the top either way).
WorkSurface TopDown(uint8_t* rows, size_t pitch, int32_t width, int32_t height) {
  WorkSurface s;
  s.bits = rows + static_cast<ptrdiff_t>(height - 1) * static_cast<ptrdiff_t>(pitch);
  s.stride = -static_cast<ptrdiff_t>(pitch);
  s.width = width;
  s.height = height;
  return s;
}

raster::Pixels24 PlainRows(const WorkSurface& s) { return {s.Row(0), -s.stride, s.width, s.height}; }

// Picture rows [from, to) of the extended picture, from the picture's `rows` (its rows
// [rows_first, ...)): each row ends in copies of its last pixel up to `ew`, and rows from
// `height` on repeat the last one.
raster::Pixels24 ExtendedRows(const WorkSurface& rows, int32_t rows_first, int32_t width, int32_t height, int32_t ew,
                              int32_t from, int32_t to, UninitialisedVector<uint8_t>& memory) {
  const size_t pitch = BandPitch(ew);
  memory.resize(pitch * size_t(to - from));
  for (int32_t y = from; y < to; ++y) {
    uint8_t* row = memory.data() + pitch * size_t(y - from);
    std::memcpy(row, rows.Row(std::min(y, height - 1) - rows_first), size_t(3) * width);
    const uint8_t* edge = row + size_t(3) * (width - 1);
    for (int32_t x = width; x < ew; ++x) std::memcpy(row + size_t(3) * x, edge, 3);
  }
  return {memory.data(), static_cast<ptrdiff_t>(pitch), ew, to - from};
}

}  // namespace

RowSource HalftoneBands(const PictureRows& picture, int32_t width, int32_t height, const ComponentGeometry& g) {
  return [=](int32_t first, int32_t last, BandMemory& memory) {
    UninitialisedVector<uint8_t>& band = memory.band;
    const size_t pitch = BandPitch(g.cw);
    band.resize(pitch * size_t(last - first));
    // Only the source rows these targets weigh are read; they stand at their place in the
    // picture (row 0 of what is read is source row `from`), so the stretch keeps its geometry.
    const auto [from, to] = raster::HalftoneSourceRows(g.eh, g.ch, first, last);
    bool drawn = false;
    if (g.ew == width && g.eh == height) {
      const WorkSurface rows = picture(from, to, memory);
      drawn = raster::HalftoneRows(PlainRows(rows), 0, -from, width, height, g.cw, g.ch, first, last, band.data(),
                                   static_cast<ptrdiff_t>(pitch));
    } else {
      const int32_t read_first = std::min(from, height - 1);
      const WorkSurface rows = picture(read_first, std::min(to, height), memory);
      const raster::Pixels24 extended = ExtendedRows(rows, read_first, width, height, g.ew, from, to, memory.extended);
      drawn = raster::HalftoneRows(extended, 0, -from, g.ew, g.eh, g.cw, g.ch, first, last, band.data(),
                                   static_cast<ptrdiff_t>(pitch));
    }
    if (!drawn) Raise(err::kOverflow);
    return AreaRows{TopDown(band.data(), pitch, g.cw, last - first), 0, -first};
  };
}

}  // namespace qor::jpeg
