// The graphics calls over this thread's handle table and the raster's operations.
#include "qor/platform/gdi/Gdi.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "qor/platform/imagefiles/ico_reader.h"
#include "qor/platform/raster/HandleTable.h"
#include "qor/platform/raster/Screen.h"
#include "qor/platform/raster/blit.h"
#include "qor/platform/raster/pixel_convert.h"

namespace qor::gdi {

using raster::Bitmap;
using raster::BitmapKind;
using raster::BitmapPtr;
using raster::DcKind;
using raster::DeviceContext;
using raster::HandleTable;

namespace {

// Null when the thread has no table, so the entry points here test it before use and give their
// failure value instead.
HandleTable* Table() { return HandleTable::Current(); }

// Folds a missing table into the null result, so drawing calls need one test for both a missing
// table and a context without a surface.
Bitmap* SurfaceOf(HDC dc) {
  HandleTable* t = Table();
  return t ? t->Surface(dc) : nullptr;
}

bool ValidBpp(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

// A screen set to any depth other than 16 or 32 counts as 24 bits, so screen-format bitmaps need
// no colour table. GetDeviceCaps reports this same value, which keeps it in step with what
// CreateCompatibleBitmap makes.
int ScreenBpp() {
  const int bpp = raster::Screen().bpp;
  return bpp == 16 || bpp == 32 ? bpp : 24;
}

// The format of bitmaps made compatible with a context.
struct Format {
  int bpp = 24;
  // Empty unless taken from a bitmap that has a table; callers then keep the colours MakeBitmap
  // set.
  std::vector<raster::Rgb> colours;
};

// No value means a bad context or no table, which callers turn into a 0 handle; `dc` 0 is valid
// and means the screen.
std::optional<Format> FormatOf(HDC dc) {
  HandleTable* t = Table();
  if (!t) return std::nullopt;
  Format f{ScreenBpp(), {}};
  if (dc == 0) return f;
  DeviceContext* c = t->Dc(dc);
  if (!c) return std::nullopt;
  // The stock bitmap is passed over because every new memory context starts with it: without this
  // test, a bitmap made compatible with a fresh context would take the format of that placeholder
  // and not the screen's.
  if (c->kind == DcKind::kMemory && !t->IsStock(c->bitmap)) {
    if (Bitmap* b = t->BitmapOf(c->bitmap)) {
      f.bpp = b->bpp;
      f.colours = b->colours;
    }
  }
  return f;
}

// Entries to read from the header's colour table. At 4 bits the full table is 16: biClrUsed 0
// gives 16, 5 gives 5 and 20 is cut to 16. At 8 bits the cut holds the count to the 256 entries
// BitmapInfo has room for.
size_t ColourCount(const BitmapInfoHeader& h) {
  if (h.biBitCount > 8) return 0;
  const size_t full = size_t{1} << h.biBitCount;
  return h.biClrUsed == 0 ? full : std::min<size_t>(h.biClrUsed, full);
}

// INT32_MIN is refused because its magnitude does not fit in 32 bits. ColourCount and StrideFor
// are called on a caller's header only after this test has passed.
bool ValidHeader(const BitmapInfoHeader& h) {
  return h.biSize >= 40 && h.biPlanes == 1 && ValidBpp(h.biBitCount) && h.biCompression == kBiRgb && h.biWidth > 0 &&
         h.biHeight != 0 && h.biHeight != INT32_MIN;
}

// A bitmap laid out as `info` describes, holding a copy of `bits`.
BitmapPtr BitmapFromDib(const BitmapInfo& info, const void* bits, raster::Contents contents = raster::Contents::kZero) {
  const BitmapInfoHeader& h = info.bmiHeader;
  if (!ValidHeader(h)) return nullptr;
  if (bits) contents = raster::Contents::kToBeOverwritten;  // every byte is copied below
  // The height is widened before it is negated; -5 becomes 5 rows with the top-down flag set.
  BitmapPtr b = raster::MakeBitmap(h.biWidth, h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight, h.biBitCount,
                                   h.biHeight < 0, BitmapKind::kDibSection, contents);
  if (!b) return nullptr;
  // Only the entries the header announces are replaced; later ones keep what MakeBitmap put there.
  for (size_t i = 0; i < ColourCount(h); ++i) b->colours[i] = info.bmiColors[i];
  // The length comes from the new bitmap, so `bits` must hold that many bytes, with rows in the
  // header's order and padded as the bitmap pads them.
  if (bits) std::memcpy(b->pixels.data(), bits, b->pixels.size());
  return b;
}

}  // namespace

// `dc` is only checked, and nothing of it is copied: a later bitmap gets its format from the
// context passed at that time.
HDC CreateCompatibleDC(HDC dc) {
  HandleTable* t = Table();
  if (!t) return 0;
  if (dc != 0 && !t->Dc(dc)) return 0;
  DeviceContext c;
  c.kind = DcKind::kMemory;
  c.bitmap = t->StockBitmap();
  const HDC h = t->AddDc(c);
  return h;
}

// The driver name is compared exactly, letter case included, and the other arguments are ignored.
// ReleaseDC refuses this kind of context, so it is freed with DeleteDC.
HDC CreateDCA(std::string_view driver, std::string_view, std::string_view, const void*) {
  HandleTable* t = Table();
  if (!t || driver != "DISPLAY") return 0;
  DeviceContext c;
  c.kind = DcKind::kDisplay;
  return t->AddDc(c);
}

HDC GetDC(HWND window) {
  HandleTable* t = Table();
  if (!t) return 0;
  if (window == 0) window = t->ScreenWindow();
  if (!t->WindowOf(window)) return 0;
  DeviceContext c;
  c.kind = DcKind::kWindow;
  c.window = window;
  return t->AddDc(c);
}

// Nothing has to be deselected here, because SelectObject accepts memory contexts only and a
// window context therefore never holds a bitmap.
int ReleaseDC(HWND, HDC dc) {
  HandleTable* t = Table();
  DeviceContext* c = t ? t->Dc(dc) : nullptr;
  if (!c || c->kind != DcKind::kWindow) return 0;
  t->Remove(dc);
  return 1;
}

HWND GetDesktopWindow() {
  HandleTable* t = Table();
  return t ? t->ScreenWindow() : 0;
}

bool DeleteDC(HDC dc) {
  HandleTable* t = Table();
  DeviceContext* c = t ? t->Dc(dc) : nullptr;
  if (!c) return false;
  if (c->kind == DcKind::kMemory && !t->IsStock(c->bitmap)) {
    // The mark must be cleared before the context goes. Otherwise the bitmap would name a dead
    // context, and SelectObject and DeleteObject would keep refusing it.
    if (Bitmap* b = t->BitmapOf(c->bitmap)) b->selected_in = 0;
  }
  t->Remove(dc);
  return true;
}

int GetDeviceCaps(HDC dc, int index) {
  HandleTable* t = Table();
  if (!t || !t->Dc(dc)) return 0;
  const raster::ScreenSettings& s = raster::Screen();
  switch (index) {
    case kBitsPixel:
      return ScreenBpp();
    case kHorzRes:
      return s.width;
    case kVertRes:
      return s.height;
    case kLogPixelsX:
      // There are 1440 twips to an inch, so 15 twips per pixel gives 96. An unset or negative
      // ratio gives 0 and avoids the division.
      return s.twips_per_pixel_x > 0 ? 1440 / s.twips_per_pixel_x : 0;
    case kLogPixelsY:
      return s.twips_per_pixel_y > 0 ? 1440 / s.twips_per_pixel_y : 0;
    default:
      return 0;
  }
}

HBITMAP CreateDIBSection(HDC, const BitmapInfo* info, uint32_t usage, void** bits, Handle section, uint32_t) {
  // Cleared before any check, so every failure leaves the caller a null pointer.
  if (bits) *bits = nullptr;
  HandleTable* t = Table();
  if (!t || !info || usage != kDibRgbColors || section != 0) return 0;
  BitmapPtr b = BitmapFromDib(*info, nullptr);
  if (!b) return 0;
  // Read before `b` is moved into the table. The memory belongs to the bitmap: the caller writes
  // through the pointer but must not free it.
  if (bits) *bits = b->pixels.data();
  return t->AddBitmap(std::move(b));
}

HBITMAP CreateDIBSectionToOverwrite(const BitmapInfo* info, void** bits) {
  if (bits) *bits = nullptr;
  HandleTable* t = Table();
  if (!t || !info) return 0;
  BitmapPtr b = BitmapFromDib(*info, nullptr, raster::Contents::kToBeOverwritten);
  if (!b) return 0;
  if (bits) *bits = b->pixels.data();
  return t->AddBitmap(std::move(b));
}

// `header` supplies only the size and `info` describes `bits`; the depth and colours come from
// `dc`. The sign of the header's height is dropped, so -20 and 20 both make 20 rows.
HBITMAP CreateDIBitmap(HDC dc, const BitmapInfoHeader* header, uint32_t init, const void* bits, const BitmapInfo* info,
                       uint32_t usage) {
  HandleTable* t = Table();
  if (!t || !header || header->biWidth <= 0 || header->biHeight == 0 || header->biHeight == INT32_MIN) return 0;
  std::optional<Format> f = FormatOf(dc);
  if (!f) return 0;
  const int64_t height = header->biHeight < 0 ? -int64_t{header->biHeight} : header->biHeight;
  BitmapPtr b = raster::MakeBitmap(header->biWidth, height, f->bpp, true, BitmapKind::kDevice);
  if (!b) return 0;
  if (!f->colours.empty()) b->colours = f->colours;
  if (init & kCbmInit) {
    if (!bits || !info || usage != kDibRgbColors) return 0;
    // The caller's rows are first copied into a bitmap of their own format, then blitted at one to
    // one, which converts them to the depth of `b`. No scaling takes place when the two sizes
    // differ.
    BitmapPtr source = BitmapFromDib(*info, bits);
    if (!source) return 0;
    raster::Blit(*b, 0, 0, b->width, b->height, source.get(), 0, 0, kSrcCopy);
  }
  return t->AddBitmap(std::move(b));
}

// With a 4-bit bitmap selected in the memory context `dc`, the result is also 4-bit and gets its
// own copy of that colour table.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  HandleTable* t = Table();
  if (!t || width <= 0 || height <= 0) return 0;
  std::optional<Format> f = FormatOf(dc);
  if (!f) return 0;
  BitmapPtr b = raster::MakeBitmap(width, height, f->bpp, true, BitmapKind::kDevice);
  if (!b) return 0;
  if (!f->colours.empty()) b->colours = f->colours;
  return t->AddBitmap(std::move(b));
}

// The result is a second handle with a lifetime of its own, so both it and `source` have to be
// deleted.
HBITMAP ShareAsDIBSection(HBITMAP source) {
  HandleTable* t = Table();
  const Bitmap* b = t ? t->BitmapOf(source) : nullptr;
  if (!b || t->IsStock(source) || b->bpp < 16 || b->top_down || b->selected_in != 0) return 0;
  return t->AddBitmap(raster::ShareBitmap(*b, BitmapKind::kDibSection));
}

// Selection is recorded on both sides, the context's `bitmap` and the bitmap's `selected_in`, and
// the two must change together. Stock bitmaps are never marked, so any number of contexts can hold
// one. Selecting the returned previous object again releases the bitmap, after which DeleteObject
// accepts it.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  HandleTable* t = Table();
  DeviceContext* c = t ? t->Dc(dc) : nullptr;
  Bitmap* b = t ? t->BitmapOf(object) : nullptr;
  if (!c || !b || c->kind != DcKind::kMemory) return 0;
  // Has to precede the `selected_in` test, which would take a bitmap already held by this same
  // context for one held elsewhere.
  if (c->bitmap == object) return object;
  const bool stock = t->IsStock(object);
  if (!stock && b->selected_in != 0) return 0;  // held by another context
  const HGDIOBJ previous = c->bitmap;
  if (!t->IsStock(previous)) {
    if (Bitmap* p = t->BitmapOf(previous)) p->selected_in = 0;
  }
  if (!stock) b->selected_in = dc;
  c->bitmap = object;
  return previous;
}

HGDIOBJ GetCurrentObject(HDC dc, int kind) {
  HandleTable* t = Table();
  DeviceContext* c = t ? t->Dc(dc) : nullptr;
  if (!c || kind != kObjBitmap || c->kind != DcKind::kMemory) return 0;
  return c->bitmap;
}

bool DeleteObject(HGDIOBJ object) {
  HandleTable* t = Table();
  if (!t) return false;
  // Reported as success although nothing is removed, so callers may delete whatever SelectObject
  // handed back.
  if (t->IsStock(object)) return true;
  Bitmap* b = t->BitmapOf(object);
  // Deleting a selected bitmap would leave its context with a dead handle. Contexts and icons fail
  // here too, as they are not bitmaps.
  if (!b || b->selected_in != 0) return false;
  return t->Remove(object);
}

int GetObjectA(HGDIOBJ object, int size, void* out) {
  HandleTable* t = Table();
  Bitmap* b = t ? t->BitmapOf(object) : nullptr;
  if (!b || !out || size < static_cast<int>(sizeof(BitmapObject))) return 0;
  BitmapObject o;
  o.bmWidth = b->width;
  o.bmHeight = b->height;
  o.bmWidthBytes = static_cast<int32_t>(b->stride);
  o.bmBitsPixel = b->bpp;
  o.bmBits = b->kind == BitmapKind::kDibSection ? b->pixels.data() : nullptr;
  // The larger structure needs both the room and a device-independent bitmap. A device bitmap gets
  // the short form however large `size` is, so the return value tells which one was written.
  if (size >= static_cast<int>(sizeof(DibSectionObject)) && b->kind == BitmapKind::kDibSection) {
    DibSectionObject d;
    d.dsBm = o;
    d.dsBmih.biWidth = b->width;
    // The sign carries the row order back out, matching how BitmapFromDib reads it.
    d.dsBmih.biHeight = b->top_down ? -b->height : b->height;
    d.dsBmih.biBitCount = b->bpp;
    d.dsBmih.biSizeImage = static_cast<uint32_t>(b->pixels.size());
    d.dsBmih.biClrUsed = static_cast<uint32_t>(b->colours.size());
    std::memcpy(out, &d, sizeof d);
    return static_cast<int>(sizeof d);
  }
  std::memcpy(out, &o, sizeof o);
  return static_cast<int>(sizeof o);
}

bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int src_x, int src_y, uint32_t rop) {
  Bitmap* d = SurfaceOf(dst);
  if (!d) return false;
  const Bitmap* s = nullptr;
  // `src` is looked up only when the operation needs it, so a pure fill may pass 0.
  if (raster::RopReadsSource(rop)) {
    s = SurfaceOf(src);
    if (!s) return false;
  }
  return raster::Blit(*d, x, y, width, height, s, src_x, src_y, rop);
}

bool StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int src_x, int src_y, int src_width,
                int src_height, uint32_t rop) {
  HandleTable* t = Table();
  // The context is needed besides its surface because the stretch mode is kept there; the source
  // context's mode plays no part.
  DeviceContext* c = t ? t->Dc(dst) : nullptr;
  Bitmap* d = SurfaceOf(dst);
  if (!c || !d) return false;
  if (!raster::RopReadsSource(rop)) return raster::Blit(*d, x, y, width, height, nullptr, 0, 0, rop);
  const Bitmap* s = SurfaceOf(src);
  if (!s) return false;
  return raster::Stretch(*d, x, y, width, height, *s, src_x, src_y, src_width, src_height, rop, c->stretch_mode);
}

int SetStretchBltMode(HDC dc, int mode) {
  HandleTable* t = Table();
  DeviceContext* c = t ? t->Dc(dc) : nullptr;
  // The modes run without gaps from 1 to 4, so two comparisons cover them and 0 stays free to mean
  // failure.
  if (!c || mode < kBlackOnWhite || mode > kHalftone) return 0;
  const int previous = c->stretch_mode;
  c->stretch_mode = mode;
  return previous;
}

int GetStretchBltMode(HDC dc) {
  HandleTable* t = Table();
  DeviceContext* c = t ? t->Dc(dc) : nullptr;
  return c ? c->stretch_mode : 0;
}

bool PlgBlt(HDC dst, const PointL points[3], HDC src, int src_x, int src_y, int width, int height, HBITMAP mask, int,
            int) {
  // A mask makes the call fail rather than being ignored, so nothing is drawn unmasked.
  if (!points || mask != 0) return false;
  Bitmap* d = SurfaceOf(dst);
  const Bitmap* s = SurfaceOf(src);
  if (!d || !s) return false;
  const raster::Point p[3] = {{points[0].x, points[0].y}, {points[1].x, points[1].y}, {points[2].x, points[2].y}};
  return raster::Parallelogram(*d, p, *s, src_x, src_y, width, height);
}

bool FillSolid(HDC dc, int x, int y, int width, int height, ColorRef colour) {
  Bitmap* d = SurfaceOf(dc);
  if (!d) return false;
  raster::Fill(*d, x, y, width, height, raster::ResolveColor(colour));
  return true;
}

ColorRef GetPixel(HDC dc, int x, int y) {
  const Bitmap* b = SurfaceOf(dc);
  // 0xFFFFFFFF cannot be mistaken for a pixel, since the colours built below leave the top byte 0.
  if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height) return 0xFFFFFFFFu;
  uint8_t p[4];
  raster::ReadBgra(*b, y, x, 1, p);
  // ReadBgra gives blue first while a ColorRef keeps red in the low byte: bytes 10, 20, 30 (hex)
  // become 0x00102030.
  return ColorRef{p[2]} | (ColorRef{p[1]} << 8) | (ColorRef{p[0]} << 16);
}

ColorRef SetPixel(HDC dc, int x, int y, ColorRef colour) {
  Bitmap* b = SurfaceOf(dc);
  if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height) return 0xFFFFFFFFu;
  raster::Fill(*b, x, y, 1, 1, raster::ResolveColor(colour));
  // Read back from the surface so that the caller sees the colour after any rounding by its
  // format.
  return GetPixel(dc, x, y);
}

int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, BitmapInfo* info, uint32_t usage) {
  HandleTable* t = Table();
  if (!t || !t->Dc(dc) || !info || usage != kDibRgbColors) return 0;
  const Bitmap* b = t->BitmapOf(bitmap);
  if (!b) return 0;
  BitmapInfoHeader& h = info->bmiHeader;
  if (h.biSize < 40) return 0;

  // First query form: only the header and colours are filled in. The height is reported positive
  // even for a top-down bitmap, so reusing this header asks for bottom-up rows.
  if (!bits && h.biBitCount == 0) {
    h.biWidth = b->width;
    h.biHeight = b->height;
    h.biPlanes = 1;
    h.biBitCount = b->bpp;
    h.biCompression = kBiRgb;
    h.biSizeImage = static_cast<uint32_t>(b->pixels.size());
    h.biClrUsed = 0;
    for (size_t i = 0; i < b->colours.size(); ++i) info->bmiColors[i] = b->colours[i];
    return b->height;
  }
  if (!ValidHeader(h)) return 0;
  const size_t stride = raster::StrideFor(h.biWidth, h.biBitCount);
  const bool top_down = h.biHeight < 0;
  const int64_t dib_height = top_down ? -int64_t{h.biHeight} : h.biHeight;
  if (stride == 0) return 0;
  // Second query form: the requested format is already known and only the buffer size is worked
  // out. A 10 × 4 image at 24 bits has 30-byte rows padded to 32, hence 128 bytes. Sizes past 32
  // bits are cut to UINT32_MAX.
  if (!bits) {
    h.biSizeImage = static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, stride * static_cast<uint64_t>(dib_height)));
    return static_cast<int>(dib_height);
  }

  // The requested format: a one-row bitmap that each converted row is packed into.
  BitmapPtr row = raster::MakeBitmap(h.biWidth, 1, h.biBitCount, true, BitmapKind::kDibSection);
  if (!row) return 0;
  if (row->Indexed()) {
    const size_t n = ColourCount(h);
    bool all_zero = true;
    for (size_t i = 0; i < n; ++i) {
      row->colours[i] = info->bmiColors[i];
      if (!(info->bmiColors[i] == raster::Rgb{})) all_zero = false;
    }
    // An empty table asks for the bitmap's own colours.
    if (all_zero && b->Indexed() && b->bpp == row->bpp) {
      // The colours go to the row, so that indices are kept, and also to `info`, so that the
      // caller can interpret them.
      row->colours = b->colours;
      for (size_t i = 0; i < b->colours.size(); ++i) info->bmiColors[i] = b->colours[i];
    }
  }
  // Must follow the table substitution above, which can make the two tables agree. Without a
  // matcher ConvertRow receives null and no nearest-colour search is set up.
  std::optional<raster::ColourMatcher> matcher;
  if (row->Indexed() && !raster::SameColours(*b, *row)) matcher.emplace(row->colours);

  const int n = std::min<int>(b->width, h.biWidth);
  std::vector<uint8_t> unpacked(static_cast<size_t>(n) * raster::UnpackedBytes(row->bpp));
  int copied = 0;
  for (uint64_t k = 0; k < lines; ++k) {
    // Summed in 64 bits, so a large `start` plus `lines` cannot wrap round to low rows.
    const uint64_t scan = uint64_t{start} + k;
    if (scan >= static_cast<uint64_t>(dib_height)) break;
    // With a requested height of 10, bottom-up scan 0 is row 9 from the top, while top-down scan 0
    // is row 0.
    const int64_t visual = top_down ? static_cast<int64_t>(scan) : dib_height - 1 - static_cast<int64_t>(scan);
    // Rows below the bitmap's own bottom are neither written nor counted, but they keep their slot
    // in `bits`. For an 8-row bitmap read as 10 bottom-up rows, scans 0 and 1 are left untouched,
    // scan 2 holds row 7 and the result is 8.
    if (visual >= b->height) continue;
    // Padding and any columns past the bitmap's width therefore come out as 0.
    std::fill(row->pixels.begin(), row->pixels.end(), 0);
    raster::ConvertRow(*b, static_cast<int>(visual), 0, n, *row, matcher ? &*matcher : nullptr, unpacked.data());
    raster::Pack(*row, 0, 0, n, unpacked.data());
    std::memcpy(static_cast<uint8_t*>(bits) + k * stride, row->pixels.data(), stride);
    ++copied;
  }
  return copied;
}

uint32_t GetDIBColorTable(HDC dc, uint32_t start, uint32_t count, RgbQuad* colours) {
  const Bitmap* b = SurfaceOf(dc);
  if (!b || !colours || !b->Indexed() || start >= b->colours.size()) return 0;
  // `start` is already known to lie inside the table, so the subtraction cannot wrap: 16 entries,
  // start 10 and count 20 give 6.
  const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(b->colours.size()) - start);
  std::copy_n(b->colours.begin() + start, n, colours);
  return n;
}

uint32_t SetDIBColorTable(HDC dc, uint32_t start, uint32_t count, const RgbQuad* colours) {
  HandleTable* t = Table();
  DeviceContext* c = t ? t->Dc(dc) : nullptr;
  Bitmap* b = SurfaceOf(dc);
  // The stock bitmap is refused because every fresh memory context shares it. The pixels keep
  // their indices, so a new table recolours the image without rewriting them.
  if (!c || !b || c->kind != DcKind::kMemory || t->IsStock(c->bitmap) || !colours || !b->Indexed() ||
      start >= b->colours.size()) {
    return 0;
  }
  const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(b->colours.size()) - start);
  std::copy_n(colours, n, b->colours.begin() + start);
  return n;
}

// The instance and any further flags are ignored. The table takes over the icon, which lives until
// DestroyIcon.
HICON LoadImageA(Handle, std::string_view path, uint32_t type, int width, int height, uint32_t flags) {
  HandleTable* t = Table();
  if (!t || type != kImageIcon || !(flags & kLrLoadFromFile) || width < 0 || height < 0) return 0;
  raster::IconPtr icon = platform::ReadIconFile(path, width, height);
  if (!icon) return 0;
  return t->AddIcon(std::move(icon));
}

bool DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, uint32_t, Handle, uint32_t flags) {
  HandleTable* t = Table();
  raster::Icon* i = t ? t->IconOf(icon) : nullptr;
  Bitmap* d = SurfaceOf(dc);
  // Either bit of kDiNormal is enough, and the whole icon is drawn in both cases.
  if (!i || !d || (flags & kDiNormal) == 0) return false;
  // Width and height fall back separately: a 32 × 32 icon drawn with width 0 and height 48 comes
  // out 32 × 48.
  raster::DrawIcon(*d, x, y, width == 0 ? i->width : width, height == 0 ? i->height : height, *i);
  return true;
}

bool DestroyIcon(HICON icon) {
  HandleTable* t = Table();
  // Keeps other kinds of handle out of Remove, which would otherwise skip the selection
  // bookkeeping that DeleteDC and DeleteObject do.
  if (!t || !t->IconOf(icon)) return false;
  return t->Remove(icon);
}

ColorRef GetSysColor(int index) { return raster::SystemColour(index); }
ColorRef ResolveColor(ColorRef colour) { return raster::ResolveColor(colour); }

// A thread without a table also counts 0.
size_t LiveHandleCount() {
  HandleTable* t = Table();
  return t ? t->LiveCount() : 0;
}

}  // namespace qor::gdi
