#include "qor/platform/imagefiles/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/runtime/PixelLimit.h"
#include "qor/platform/raster/Screen.h"

namespace qor::platform {

namespace {

// Non-owning read cursor; `at` never passes data.size(), so the subtraction in ReadFromMemory
// cannot wrap.
struct Source {
  std::span<const uint8_t> data;
  size_t at = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<Source*>(gif->UserData);
  // Near the end this gives a short count: with 10 bytes left and 255 asked for, 10 are copied,
  // and the next call returns 0.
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

// LZW codes are at most 12 bits wide, and a code stands for at most 4096 pixels: a byte of
// image data gives at most 4096 * 8 / 12 pixels (rounded up).
constexpr uint64_t kMaxPixelsPerDataByte = 2731;

// Decodes the frame's rows, which arrive in four passes when interlaced, into `rows` (row y
// at rows + y * stride); false when the data ends or is corrupt.
bool DecodeRows(GifFileType* gif, uint8_t* rows, size_t stride) {
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  const GifImageDesc& d = gif->Image;
  const int passes = d.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = d.Interlace ? kStart[pass] : 0;
    const int step = d.Interlace ? kStep[pass] : 1;
    for (int y = start; y < d.Height; y += step) {
      if (DGifGetLine(gif, rows + static_cast<size_t>(y) * stride, d.Width) != GIF_OK) return false;
    }
  }
  return true;
}

// The screen with the frame on it. A frame that covers the screen is decoded straight into
// it; a smaller one is decoded first, so the screen is allocated only once the data has
// proved to hold the frame. Throws std::bad_alloc when memory runs out.
raster::BitmapPtr DecodeFrame(GifFileType* gif, int width, int height, int transparent, uint32_t background) {
  const GifImageDesc& d = gif->Image;
  const bool covers = d.Left == 0 && d.Top == 0 && d.Width == width && d.Height == height;
  std::vector<uint8_t> frame;
  if (!covers) {
    frame.resize(static_cast<size_t>(d.Width) * static_cast<size_t>(d.Height));
    if (!DecodeRows(gif, frame.data(), static_cast<size_t>(d.Width))) return nullptr;
  }
  raster::BitmapPtr b = raster::MakeBitmap(width, height, 8, true, raster::BitmapKind::kDibSection,
                                           covers ? raster::Contents::kToBeOverwritten : raster::Contents::kZero);
  if (!b) return nullptr;
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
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
  if (covers) return DecodeRows(gif, b->pixels.data(), b->stride) ? b : nullptr;

  std::fill(b->pixels.begin(), b->pixels.end(), static_cast<uint8_t>(fill));
  // The part of the frame on the screen.
  const int x0 = std::max(0, -d.Left), x1 = std::min(d.Width, width - d.Left);
  if (x0 >= x1) return b;
  for (int y = std::max(0, -d.Top); y < d.Height && d.Top + y < height; ++y) {
    const uint8_t* from = frame.data() + static_cast<size_t>(y) * static_cast<size_t>(d.Width);
    std::copy(from + x0, from + x1, b->RowPtr(d.Top + y) + (d.Left + x0));
  }
  return b;
}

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
  // The screen and the frame within the pixel limit, and the frame no larger than the data
  // left could hold, before anything is allocated for them.
  if (!WithinPixelLimit(width, height) || !WithinPixelLimit(d.Width, d.Height)) return nullptr;
  const uint64_t frame_pixels = static_cast<uint64_t>(d.Width) * static_cast<uint64_t>(d.Height);
  if (frame_pixels > static_cast<uint64_t>(file.size() - source.at) * kMaxPixelsPerDataByte) return nullptr;
  try {
    return DecodeFrame(gif.get(), width, height, transparent, background);
  } catch (const std::bad_alloc&) {
    Raise(err::kOutOfMemory);
  }
}

}  // namespace qor::platform
