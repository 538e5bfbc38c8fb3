// Plain blits: whole-row copies when the formats agree, row conversion otherwise, and the
// raster operations evaluated bytewise on the destination's unpacked form.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "qor/platform/raster/blit.h"
#include "qor/platform/raster/pixel_convert.h"

namespace qor::raster {

namespace {

// Bits 16 to 23 hold the operation's truth table: 0x00CC0020 gives 0xCC.
inline uint8_t Rop3(uint32_t rop) { return static_cast<uint8_t>((rop >> 16) & 0xFF); }

// With the brush taken as 0, bit S·2 + D of the low nibble of the operation code gives the
// result for source bit S and destination bit D.
inline uint8_t ApplyRop(uint8_t code, uint8_t s, uint8_t d) {
  // Each code bit switches on one combination of source and destination bits. Code 6, from
  // kSrcInvert, joins ~s & d with s & ~d, which is XOR.
  uint8_t r = 0;
  if (code & 1) r |= static_cast<uint8_t>(~s & ~d);
  if (code & 2) r |= static_cast<uint8_t>(~s & d);
  if (code & 4) r |= static_cast<uint8_t>(s & ~d);
  if (code & 8) r |= static_cast<uint8_t>(s & d);
  return r;
}

}  // namespace

void StoreRow(Bitmap& dst, int y, int x, int n, uint8_t* row, uint32_t rop, std::vector<uint8_t>& scratch) {
  // A plain copy needs nothing from the destination, so its pixels are read back only for the
  // other operations.
  if (rop != rop::kSrcCopy) {
    const size_t bytes = static_cast<size_t>(n) * UnpackedBytes(dst.bpp);
    scratch.resize(bytes);
    Unpack(dst, y, x, n, scratch.data());
    const uint8_t code = Rop3(rop) & 0x0F;
    for (size_t i = 0; i < bytes; ++i) row[i] = ApplyRop(code, row[i], scratch[i]);
  }
  Pack(dst, y, x, n, row);
}

namespace {

// Clips (x, y, w, h) to [0, limit_w) × [0, limit_h), moving (sx, sy) along with it.
bool ClipTo(int limit_w, int limit_h, int& x, int& y, int& w, int& h, int& sx, int& sy) {
  // With x = −3, w = 10 and sx = 0, the three hidden columns are dropped: sx becomes 3, w 7 and x
  // 0.
  if (x < 0) {
    sx -= x;
    w += x;
    x = 0;
  }
  if (y < 0) {
    sy -= y;
    h += y;
    y = 0;
  }
  // The sum is taken in 64 bits so that a large x + w cannot overflow. A start beyond the limit
  // makes the extent negative, which the final test reports as empty.
  if (x + static_cast<int64_t>(w) > limit_w) w = limit_w - x;
  if (y + static_cast<int64_t>(h) > limit_h) h = limit_h - y;
  return w > 0 && h > 0;
}

}  // namespace

bool RopSupported(uint32_t rop) {
  const uint8_t code = Rop3(rop);
  // The high nibble is the table for brush bit 1, the low one for 0. 0xCC has equal halves and
  // passes; 0xF0, the brush alone, does not.
  return (code >> 4) == (code & 0x0F);  // the same result whatever the brush
}

bool RopReadsSource(uint32_t rop) {
  const uint8_t code = Rop3(rop) & 0x0F;
  // Bits 2 and 3 are the results for source bit 1, bits 0 and 1 those for 0; equal pairs mean the
  // source has no effect. kDstInvert has 01 and 01, kSrcCopy 11 and 00.
  return ((code >> 2) & 3) != (code & 3);
}

bool Blit(Bitmap& dst, int x, int y, int w, int h, const Bitmap* src, int sx, int sy, uint32_t rop) {
  // An unsupported operation fails even when the rectangle is empty; an empty or fully clipped one
  // counts as success.
  if (!RopSupported(rop)) return false;
  if (w <= 0 || h <= 0) return true;
  const bool reads = RopReadsSource(rop);
  if (reads && !src) return false;
  if (!ClipTo(dst.width, dst.height, x, y, w, h, sx, sy)) return true;
  if (reads) {
    // The roles are swapped here: the source position is clipped and the target moves along. The
    // target stays inside its bitmap, because its start advances by as much as the extent shrinks.
    if (!ClipTo(src->width, src->height, sx, sy, w, h, x, y)) return true;
  }

  // Overlapping copies within one bitmap run bottom-up when the target lies lower.
  const bool upward = reads && src == &dst && y > sy;
  const int bytes = UnpackedBytes(dst.bpp);
  std::vector<uint8_t> row(static_cast<size_t>(w) * bytes);
  std::vector<uint8_t> scratch;
  std::optional<ColourMatcher> matcher;
  // With equal colour tables the indices already mean the same colours, so matching is needed only
  // when the tables differ.
  if (reads && dst.Indexed() && !SameColours(*src, dst)) matcher.emplace(dst.colours);
  // Below 8 bits several pixels share a byte, so a span need not start on a byte boundary and
  // cannot be copied bytewise.
  const bool same_bytes = reads && src->bpp == dst.bpp && dst.bpp >= 8 && (!dst.Indexed() || !matcher);

  for (int k = 0; k < h; ++k) {
    const int r = upward ? h - 1 - k : k;
    if (same_bytes && rop == rop::kSrcCopy) {
      // Source and target spans may overlap within one row, which memmove allows; the row order
      // chosen above covers overlap between rows.
      std::memmove(dst.RowPtr(y + r) + static_cast<size_t>(x) * bytes,
                   src->RowPtr(sy + r) + static_cast<size_t>(sx) * bytes, static_cast<size_t>(w) * bytes);
      continue;
    }
    if (reads && rop == rop::kSrcCopy && dst.bpp == 8 && src != &dst) {
      // 8-bit rows are their unpacked form: converted straight into place.
      ConvertRow(*src, sy + r, sx, w, dst, matcher ? &*matcher : nullptr, dst.RowPtr(y + r) + x);
      continue;
    }
    if (reads) {
      ConvertRow(*src, sy + r, sx, w, dst, matcher ? &*matcher : nullptr, row.data());
    } else {
      // The operation ignores the source here, so the zeros only give StoreRow a defined input.
      std::fill(row.begin(), row.end(), 0);
    }
    StoreRow(dst, y + r, x, w, row.data(), rop, scratch);
  }
  return true;
}

void Fill(Bitmap& dst, int x, int y, int w, int h, uint32_t colour) {
  int sx = 0, sy = 0;
  if (!ClipTo(dst.width, dst.height, x, y, w, h, sx, sy)) return;
  const int bytes = UnpackedBytes(dst.bpp);
  uint8_t pixel[4];
  UnpackedColour(dst, colour, pixel);
  std::vector<uint8_t> row(static_cast<size_t>(w) * bytes);
  for (int i = 0; i < w; ++i) std::memcpy(&row[static_cast<size_t>(i) * bytes], pixel, bytes);
  for (int r = 0; r < h; ++r) Pack(dst, y + r, x, w, row.data());
}

void DrawIcon(Bitmap& dst, int x, int y, int w, int h, const Icon& icon) {
  if (w <= 0 || h <= 0 || icon.width <= 0 || icon.height <= 0) return;
  IconPtr scaled;
  const Icon* use = &icon;
  if (w != icon.width || h != icon.height) {
    // Scaling uses the full w × h, before clipping, so a partly hidden icon shows the same pixels
    // as a whole one. cw, ch, ix and iy then select the visible part.
    scaled = ScaleIcon(icon, w, h);
    if (!scaled) return;
    use = scaled.get();
  }
  int ix = 0, iy = 0;
  int cw = w, ch = h;
  if (!ClipTo(dst.width, dst.height, x, y, cw, ch, ix, iy)) return;
  std::optional<ColourMatcher> matcher;
  // Blending can produce colours that are not in the table, so an indexed destination needs the
  // matcher whatever the icon holds.
  if (dst.Indexed()) matcher.emplace(dst.colours);
  std::vector<uint8_t> back(static_cast<size_t>(cw) * 4);
  std::vector<uint8_t> out(static_cast<size_t>(cw) * UnpackedBytes(dst.bpp));
  for (int r = 0; r < ch; ++r) {
    ReadBgra(dst, y + r, x, cw, back.data());
    const uint8_t* s = &use->bgra[(static_cast<size_t>(iy + r) * use->width + ix) * 4];
    for (int i = 0; i < cw; ++i) {
      const uint32_t a = s[4 * i + 3];
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = s[4 * i + c] * a + back[4 * i + c] * (255 - a);
        // Adding 127 rounds to the nearest value: 200 at alpha 128 over 100 gives 38300, and 38427
        // / 255 is 150. Alpha 0 leaves the background exactly, and alpha 255 gives the icon's
        // colour.
        back[4 * i + c] = static_cast<uint8_t>((v + 127) / 255);
      }
    }
    FromBgra(back.data(), cw, dst, matcher ? &*matcher : nullptr, out.data());
    Pack(dst, y + r, x, cw, out.data());
  }
}

}  // namespace qor::raster
