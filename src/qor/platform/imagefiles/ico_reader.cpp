/*
 * Picks one image out of an icon file and returns it as BGRA pixels at the size asked for.
 * ReadIcon reads the directory, ranks its entries and hands them in turn to DecodeEntry until one
 * decodes, scaling that one if its size differs. PNG images go to a decoder held in a process-wide
 * atomic pointer, which must be set before such an image is read; other images go through
 * ReadPackedDib.
 */
#include "qor/platform/imagefiles/ico_reader.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/runtime/PixelLimit.h"
#include "qor/platform/imagefiles/bmp_reader.h"
#include "qor/platform/imagefiles/file_bytes.h"
#include "qor/platform/imagefiles/little_endian.h"
#include "qor/platform/raster/blit.h"
#include "qor/platform/raster/pixel_convert.h"

namespace qor::platform {

namespace {

// The release store and acquire loads make whatever a thread wrote before registering the decoder
// visible to a thread that then picks it up.
std::atomic<IconPngDecoder> g_png_decoder{nullptr};

constexpr size_t kMaxImagesTried = 64;

constexpr const char16_t* kNoPngDecoder =
    u"No hay decodificador PNG para las imágenes de los iconos: llame a qor::StartLibrary() antes de leerlos";

struct Entry {
  int width = 0;
  int height = 0;
  int bpp = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
};

bool IsPng(std::span<const uint8_t> d) {
  static constexpr uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return d.size() >= 8 && std::equal(kSig, kSig + 8, d.begin());
}

// A packed-bitmap icon image: colours from the bitmap, transparency from its alpha (32 bits
// with any alpha set) or else from the 1-bit mask that follows the colour rows.
raster::IconPtr DecodeDibImage(std::span<const uint8_t> d) {
  DibRead how;
  // Halves the header height, which counts colour and mask rows together (64 stored gives 32), and
  // leaves alpha uncomposited.
  how.icon = true;
  size_t mask_at = 0;
  how.colour_end = &mask_at;
  raster::BitmapPtr colour = ReadPackedDib(d, how);
  if (!colour) return nullptr;
  const int w = colour->width, h = colour->height;
  auto icon = std::make_shared<raster::Icon>();
  icon->width = w;
  icon->height = h;
  icon->bgra.resize(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) raster::ReadBgra(*colour, y, 0, w, &icon->bgra[static_cast<size_t>(y) * w * 4]);

  bool has_alpha = false;
  // Bit-field images come back as 24 bits, so they take their transparency from the mask.
  if (colour->bpp == 32) {
    for (size_t i = 3; i < icon->bgra.size(); i += 4) {
      if (icon->bgra[i] != 0) {
        has_alpha = true;
        break;
      }
    }
  }
  if (has_alpha) return icon;

  // The mask sits right after the colour rows (bottom-up, 1 bit, rows padded to 4 bytes);
  // 1 = transparent. Without one (compressed colour rows, or a file that ends first) the
  // image is opaque.
  const size_t mask_stride = raster::StrideFor(w, 1);
  // The first two tests keep the subtraction from wrapping. A 32-pixel row takes 4 mask bytes, so
  // 32 rows need 128 bytes after mask_at.
  const bool has_mask =
      mask_at != 0 && mask_at <= d.size() && (d.size() - mask_at) / mask_stride >= static_cast<size_t>(h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* mask_row = has_mask ? d.data() + mask_at + static_cast<size_t>(h - 1 - y) * mask_stride : nullptr;
    for (int x = 0; x < w; ++x) {
      // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
      const bool clear = mask_row && ((mask_row[x >> 3] >> (7 - (x & 7))) & 1);
      icon->bgra[(static_cast<size_t>(y) * w + x) * 4 + 3] = clear ? 0 : 255;
    }
  }
  return icon;
}

raster::IconPtr DecodeEntry(std::span<const uint8_t> file, const Entry& e) {
  // Compares the size with what is left after the offset, because the sum of two 32-bit fields
  // could wrap.
  if (e.offset > file.size() || e.size > file.size() - e.offset) return nullptr;
  std::span<const uint8_t> data = file.subspan(e.offset, e.size);
  if (!IsPng(data)) return DecodeDibImage(data);
  const IconPngDecoder decode = g_png_decoder.load(std::memory_order_acquire);
  // Raised instead of returning null, which ReadIcon would take for an unreadable image and pass
  // over.
  if (!decode) Raise(err::kObjectNotSet, kNoPngDecoder);
  return decode(data);
}

}  // namespace

void SetIconPngDecoder(IconPngDecoder decoder) { g_png_decoder.store(decoder, std::memory_order_release); }
IconPngDecoder GetIconPngDecoder() { return g_png_decoder.load(std::memory_order_acquire); }

bool LooksLikeIcon(std::span<const uint8_t> file) {
  return file.size() >= 6 && U16(file, 0) == 0 && U16(file, 2) == 1 && U16(file, 4) > 0;
}

raster::IconPtr ReadIcon(std::span<const uint8_t> file, int width, int height) {
  if (!LooksLikeIcon(file)) return nullptr;
  if (width > 0 && height > 0 && !WithinPixelLimit(width, height)) return nullptr;
  const size_t count = U16(file, 4);
  if (6 + count * 16 > file.size()) return nullptr;
  std::vector<Entry> entries;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 6 + i * 16;
    Entry e;
    // One byte cannot hold 256, so 0 stands for it.
    e.width = file[at] == 0 ? 256 : file[at];
    e.height = file[at + 1] == 0 ? 256 : file[at + 1];
    e.bpp = U16(file, at + 6);
    e.size = U32(file, at + 8);
    e.offset = U32(file, at + 12);
    entries.push_back(e);
  }
  // The 32 serves for ranking only; the result keeps the decoded image's own size in a dimension
  // not asked for.
  const int want_w = width > 0 ? width : 32;
  const int want_h = height > 0 ? height : 32;
  // Nearest in size first, then deeper colour; unreadable images give way to the next best.
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    // For 32 by 32, images of 16 by 16 and 48 by 48 are both 32 away, so the deeper one wins; a
    // full tie keeps directory order.
    const int da = std::abs(a.width - want_w) + std::abs(a.height - want_h);
    const int db = std::abs(b.width - want_w) + std::abs(b.height - want_h);
    if (da != db) return da < db;
    return a.bpp > b.bpp;
  });
  // A directory may name thousands of images; the work stops after the best few fail.
  if (entries.size() > kMaxImagesTried) entries.resize(kMaxImagesTried);
  for (const Entry& e : entries) {
    raster::IconPtr icon = DecodeEntry(file, e);
    if (!icon) continue;
    const int w = width > 0 ? width : icon->width;
    const int h = height > 0 ? height : icon->height;
    if (w == icon->width && h == icon->height) return icon;
    // Checked here too, since a dimension left open is known only after decoding.
    return WithinPixelLimit(w, h) ? raster::ScaleIcon(*icon, w, h) : nullptr;
  }
  return nullptr;
}

raster::IconPtr ReadIconFile(std::string_view path, int width, int height) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes)) return nullptr;
  return ReadIcon(bytes, width, height);
}

}  // namespace qor::platform
