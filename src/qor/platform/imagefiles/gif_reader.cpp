#include "qor/platform/imagefiles/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "qor/core/runtime/PixelLimit.h"
#include "qor/platform/raster/Screen.h"

namespace qor::platform {

namespace {

struct Source {
  std::span<const uint8_t> data;
  size_t at = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<Source*>(gif->UserData);
  const size_t take = std::min<size_t>(static_cast<size_t>(n), s->data.size() - s->at);
  std::memcpy(out, s->data.data() + s->at, take);
  s->at += take;
  return static_cast<int>(take);
}

struct GifCloser {
  void operator()(GifFileType* g) const {
    int error = 0;
    DGifCloseFile(g, &error);
  }
};

}  // namespace

raster::BitmapPtr ReadGif(std::span<const uint8_t> file, uint32_t background) {
  if (file.size() < 6 || std::memcmp(file.data(), "GIF8", 4) != 0) return nullptr;
  Source source{file, 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, &ReadFromMemory, &error));
  if (!gif) return nullptr;

  // Records up to the first image: its control block (transparency) comes before it.
  int transparent = NO_TRANSPARENT_COLOR;
  GifRecordType record;
  for (;;) {
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK || record == TERMINATE_RECORD_TYPE) return nullptr;
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    if (record != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return nullptr;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
      GraphicsControlBlock gcb;
      if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
    }
    while (block) {
      if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return nullptr;
    }
  }
  if (DGifGetImageDesc(gif.get()) != GIF_OK) return nullptr;
  const GifImageDesc& d = gif->Image;
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map || d.Width <= 0 || d.Height <= 0) return nullptr;

  const int width = gif->SWidth > 0 ? gif->SWidth : d.Width;
  const int height = gif->SHeight > 0 ? gif->SHeight : d.Height;
  // The screen and the frame (whose rows pass through one buffer) within the pixel limit,
  // before anything is allocated for them.
  if (!WithinPixelLimit(width, height) || !WithinPixelLimit(d.Width, d.Height)) return nullptr;
  raster::BitmapPtr b = raster::MakeBitmap(width, height, 8, true, raster::BitmapKind::kDibSection);
  if (!b) return nullptr;
  for (int i = 0; i < map->ColorCount && i < 256; ++i) {
    b->colours[static_cast<size_t>(i)] = raster::Rgb{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};
  }
  // Transparent pixels show the caller's background, and so does the screen outside the
  // frame when the frame has a transparent colour; otherwise the screen takes the GIF's own
  // background colour.
  int fill = gif->SBackGroundColor;
  if (fill < 0 || fill >= 256) fill = 0;
  if (transparent >= 0 && transparent < 256) {
    const uint32_t c = raster::ResolveColor(background);
    b->colours[static_cast<size_t>(transparent)] =
        raster::Rgb{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 0};
    fill = transparent;
  }
  std::fill(b->pixels.begin(), b->pixels.end(), static_cast<uint8_t>(fill));

  // Interlaced frames arrive in four passes of rows.
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
  auto put_row = [&](int y) {
    const int ty = d.Top + y;
    if (ty < 0 || ty >= height) return;
    uint8_t* row = b->RowPtr(ty);
    for (int x = 0; x < d.Width; ++x) {
      const int tx = d.Left + x;
      if (tx >= 0 && tx < width) row[tx] = line[static_cast<size_t>(x)];
    }
  };
  const int passes = d.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = d.Interlace ? kStart[pass] : 0;
    const int step = d.Interlace ? kStep[pass] : 1;
    for (int y = start; y < d.Height; y += step) {
      if (DGifGetLine(gif.get(), line.data(), d.Width) != GIF_OK) return nullptr;
      put_row(y);
    }
  }
  return b;
}

}  // namespace qor::platform
