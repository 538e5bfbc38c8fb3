/*
 * Decodes the first frame of a GIF held in memory into an 8-bit palette bitmap the size of the
 * logical screen. The library pulls its input through ReadFromMemory, and the frame's indices are
 * copied unchanged while its colour table becomes the bitmap's palette. Transparency is settled in
 * the palette, so the result has no transparent pixels.
 */
#include "qor/platform/pictures/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace qor::platform {

namespace {

struct Source {
  std::span<const uint8_t> data;
  size_t at = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<Source*>(gif->UserData);
  // Clamping keeps at within the data: with 10 bytes left and 16 asked for, 10 are copied and
  // returned. The short count tells the library that the input has ended.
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

raster::BitmapPtr ReadGif(std::span<const uint8_t> file) {
  if (file.size() < 6 || std::memcmp(file.data(), "GIF8", 4) != 0) return nullptr;
  Source source{file, 0};
  int error = 0;
  // source is declared before gif, so it outlives the handle that points to it. GifCloser closes
  // the handle on every return path, which also frees the frames used below.
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, &ReadFromMemory, &error));
  if (!gif) return nullptr;
  // Reads every frame; the first one is drawn. A broken stream after it is tolerated.
  if (DGifSlurp(gif.get()) != GIF_OK && gif->ImageCount < 1) return nullptr;
  if (gif->ImageCount < 1) return nullptr;
  const SavedImage& frame = gif->SavedImages[0];
  const GifImageDesc& d = frame.ImageDesc;
  // A frame's own colour table takes precedence over the one shared by the whole file.
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map || !frame.RasterBits) return nullptr;

  const int width = gif->SWidth > 0 ? gif->SWidth : d.Width;
  const int height = gif->SHeight > 0 ? gif->SHeight : d.Height;
  raster::BitmapPtr b = raster::MakeBitmap(width, height, 8, true, raster::BitmapKind::kDibSection);
  if (!b) return nullptr;
  // The bitmap has 256 palette entries, so any index byte is in range; entries beyond the file's
  // table stay zero.
  for (int i = 0; i < map->ColorCount && i < 256; ++i) {
    b->colors[static_cast<size_t>(i)] = raster::Rgb{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};
  }

  int transparent = NO_TRANSPARENT_COLOR;
  GraphicsControlBlock gcb;
  if (DGifSavedExtensionToGCB(gif.get(), 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
  int background = gif->SBackGroundColor;
  if (background < 0 || background >= 256) background = 0;
  // The background shows through transparent pixels: give the transparent index its colour
  // when the background index is a different entry, and paint the screen with it.
  if (transparent >= 0 && transparent < 256 && transparent != background) {
    // With background 5 and transparent 2, entry 2 takes the colour of entry 5, so pixels of index
    // 2 look like background without being rewritten. This must follow the palette copy above.
    b->colors[static_cast<size_t>(transparent)] = b->colors[static_cast<size_t>(background)];
  }
  std::fill(b->pixels.begin(), b->pixels.end(), static_cast<uint8_t>(background));

  for (int y = 0; y < d.Height; ++y) {
    const int ty = d.Top + y;
    // A frame may reach past the screen, so rows and columns outside are dropped. With Left 90,
    // Width 20 and a screen 100 wide, only the first 10 columns are kept.
    if (ty < 0 || ty >= height) continue;
    uint8_t* row = b->RowPtr(ty);
    const GifByteType* in = frame.RasterBits + static_cast<size_t>(y) * d.Width;
    for (int x = 0; x < d.Width; ++x) {
      const int tx = d.Left + x;
      if (tx < 0 || tx >= width) continue;
      row[tx] = in[x];
    }
  }
  return b;
}

}  // namespace qor::platform
