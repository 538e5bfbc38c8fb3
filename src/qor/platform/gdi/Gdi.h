// The graphics device calls the imaging classes draw and read pixels through: device
// contexts, device-independent and device bitmaps, blits, stretching, parallelogram blits,
// reading rows in a requested format, colour tables and icons.
//
// They run on the in-memory raster of platform/raster. Failures follow the platform's
// pattern: a handle 0, false or 0 as the result, never an exception. Handles belong to the
// thread that made them; a stale handle, one of another thread or one of the wrong kind
// fails the call without touching anything.
#pragma once

#include <cstdint>
#include <string_view>

#include "qor/core/runtime/Export.h"
#include "qor/platform/raster/RasterOps.h"
#include "qor/platform/raster/Rgb.h"

namespace qor::gdi {

using Handle = uint32_t;
using HDC = Handle;
using HBITMAP = Handle;
using HGDIOBJ = Handle;
using HICON = Handle;
using HWND = Handle;
using ColorRef = uint32_t;  // 0x00BBGGRR; top bit set: a system colour by index

// Raster operations: gdi::kSrcCopy and the others.
using namespace ::qor::raster::rop;

inline constexpr int kBlackOnWhite = 1;
inline constexpr int kWhiteOnBlack = 2;
inline constexpr int kColorOnColor = 3;
inline constexpr int kHalftone = 4;

inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kDibRgbColors = 0;
inline constexpr uint32_t kCbmInit = 4;
inline constexpr int kObjBitmap = 7;

inline constexpr uint32_t kImageIcon = 1;
inline constexpr uint32_t kLrLoadFromFile = 0x10;
inline constexpr uint32_t kDiNormal = 3;

inline constexpr ColorRef kButtonFace = 0x8000000F;

/// Indices for GetDeviceCaps.
inline constexpr int kBitsPixel = 12;
inline constexpr int kHorzRes = 8;
inline constexpr int kVertRes = 10;
inline constexpr int kLogPixelsX = 88;
inline constexpr int kLogPixelsY = 90;

using RgbQuad = ::qor::RgbQuad;

/// The 40-byte header of a device-independent bitmap. A positive height stores rows
/// bottom-up, a negative one top-down.
struct BitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = kBiRgb;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

/// A header followed by room for 256 colour entries.
struct BitmapInfo {
  BitmapInfoHeader bmiHeader;
  RgbQuad bmiColors[256] = {};
};

/// What GetObjectA tells about a bitmap.
struct BitmapObject {
  int32_t bmType = 0;
  int32_t bmWidth = 0;
  int32_t bmHeight = 0;
  int32_t bmWidthBytes = 0;
  uint16_t bmPlanes = 1;
  uint16_t bmBitsPixel = 0;
  void* bmBits = nullptr;  // pixel memory of a device-independent bitmap, null otherwise
};

/// GetObjectA for a device-independent bitmap with room for its header as well.
struct DibSectionObject {
  BitmapObject dsBm;
  BitmapInfoHeader dsBmih;
};

struct PointL {
  int32_t x = 0;
  int32_t y = 0;
};

// Device contexts ------------------------------------------------------------------------

/// A new memory context, compatible with `dc` (0: the screen), holding a 1×1 monochrome bitmap.
QOR_API HDC CreateCompatibleDC(HDC dc);
/// A context on the whole virtual screen; only the driver "DISPLAY" is known.
QOR_API HDC CreateDCA(std::string_view driver, std::string_view device = {}, std::string_view output = {},
                      const void* init = nullptr);
/// A context on a window's client area (0 or the desktop window: the screen). Free with ReleaseDC.
QOR_API HDC GetDC(HWND window);
QOR_API int ReleaseDC(HWND window, HDC dc);
/// The desktop window of this thread's virtual screen.
QOR_API HWND GetDesktopWindow();
/// Frees a context; its selected bitmap is released, not deleted.
QOR_API bool DeleteDC(HDC dc);
/// Screen and context facts: bits per pixel, size in pixels, pixels per logical inch.
QOR_API int GetDeviceCaps(HDC dc, int index);

// Bitmaps --------------------------------------------------------------------------------

/// A device-independent bitmap of 1, 4, 8, 16, 24 or 32 bits (uncompressed), its pixel
/// memory (zeroed) returned in `*bits`. Colours come from `info` (biClrUsed entries, or all).
QOR_API HBITMAP CreateDIBSection(HDC dc, const BitmapInfo* info, uint32_t usage, void** bits, Handle section = 0,
                                 uint32_t offset = 0);
/// CreateDIBSection (usage kDibRgbColors) for a caller that writes every pixel: the pixel
/// memory is left as it comes (only the row padding zeroed), saving a pass over it.
QOR_API HBITMAP CreateDIBSectionToOverwrite(const BitmapInfo* info, void** bits);
/// A screen-format device bitmap, filled from `bits` (described by `info`) when `init` has kCbmInit.
QOR_API HBITMAP CreateDIBitmap(HDC dc, const BitmapInfoHeader* header, uint32_t init, const void* bits,
                               const BitmapInfo* info, uint32_t usage);
/// A device bitmap in the format of `dc`: the screen's, or that of the bitmap a memory
/// context holds (the screen's when it holds only its initial 1×1 bitmap).
QOR_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
/// A device-independent bitmap with the pixels of `source`, sharing its memory until either
/// is written. 0 unless `source` is a bitmap of 16 bits or more, not selected into a context,
/// whose rows are stored bottom-up as such a bitmap stores them.
QOR_API HBITMAP ShareAsDIBSection(HBITMAP source);
/// Selects a bitmap into a memory context; the previous one, or 0 on failure (a bitmap is
/// held by one context at a time).
QOR_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
/// The object of a kind (kObjBitmap) selected into a context.
QOR_API HGDIOBJ GetCurrentObject(HDC dc, int kind);
/// Frees a bitmap; false while it is selected into a context. Stock objects stay.
QOR_API bool DeleteObject(HGDIOBJ object);
/// Fills a BitmapObject (size >= sizeof(BitmapObject)) or a DibSectionObject; the bytes written, 0 on failure.
QOR_API int GetObjectA(HGDIOBJ object, int size, void* out);

// Drawing --------------------------------------------------------------------------------

QOR_API bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int src_x, int src_y, uint32_t rop);
QOR_API bool StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int src_x, int src_y, int src_width,
                        int src_height, uint32_t rop);
/// The previous mode, 0 for a bad context or mode.
QOR_API int SetStretchBltMode(HDC dc, int mode);
QOR_API int GetStretchBltMode(HDC dc);
/// Maps the source rectangle onto the parallelogram of `points` (where the upper-left,
/// upper-right and lower-left corners go). Masks are not supported (`mask` must be 0).
QOR_API bool PlgBlt(HDC dst, const PointL points[3], HDC src, int src_x, int src_y, int width, int height,
                    HBITMAP mask = 0, int mask_x = 0, int mask_y = 0);
/// Fills a rectangle of a context with a colour (system colours resolved).
QOR_API bool FillSolid(HDC dc, int x, int y, int width, int height, ColorRef colour);
QOR_API ColorRef GetPixel(HDC dc, int x, int y);  // 0xFFFFFFFF outside the surface
QOR_API ColorRef SetPixel(HDC dc, int x, int y, ColorRef colour);

// Rows and colour tables -----------------------------------------------------------------

/// Reads `lines` rows from scan line `start` (counted from the bottom for a positive
/// `biHeight`, from the top for a negative one) into `bits`, in the format of `info`:
/// rows of the bitmap's width padded to 4 bytes; for 1, 4 and 8 bits each pixel becomes the
/// nearest entry of `info`'s colour table (indices kept when the tables agree). With `bits`
/// null and biBitCount 0 it only fills `info` with the bitmap's header and colours.
/// Returns the rows read, 0 on failure. `bits` must have room for them.
QOR_API int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, BitmapInfo* info,
                      uint32_t usage);
/// Colour entries of the device-independent bitmap selected in `dc`; the count read
/// (0 when it has no table).
QOR_API uint32_t GetDIBColorTable(HDC dc, uint32_t start, uint32_t count, RgbQuad* colours);
QOR_API uint32_t SetDIBColorTable(HDC dc, uint32_t start, uint32_t count, const RgbQuad* colours);

// Icons and colours ----------------------------------------------------------------------

/// An icon from a .ico file (type kImageIcon, flags with kLrLoadFromFile): the image nearest
/// `width` × `height` (0: 32), scaled to that size. 0 when the file cannot be read; raises as
/// ReadIcon does when the icon holds a PNG image and the library was never started.
QOR_API HICON LoadImageA(Handle instance, std::string_view path, uint32_t type, int width, int height, uint32_t flags);
/// Draws an icon blended by its alpha, at its own size when width and height are 0.
QOR_API bool DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, uint32_t step = 0, Handle brush = 0,
                        uint32_t flags = kDiNormal);
QOR_API bool DestroyIcon(HICON icon);
/// The colour of a system colour index.
QOR_API ColorRef GetSysColor(int index);
/// 0x00BBGGRR for a colour value, system colours resolved.
QOR_API ColorRef ResolveColor(ColorRef colour);

// Diagnostics ----------------------------------------------------------------------------

/// Handles alive on this thread (contexts, bitmaps, icons, windows): for leak checks.
QOR_API size_t LiveHandleCount();

}  // namespace qor::gdi
