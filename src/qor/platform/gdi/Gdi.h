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

/// A handle of this thread's table; 0 is none.
using Handle = uint32_t;
/// A device context.
using HDC = Handle;
/// A bitmap, device-independent or device.
using HBITMAP = Handle;
/// Any object a context can hold (a bitmap).
using HGDIOBJ = Handle;
/// An icon.
using HICON = Handle;
/// A window.
using HWND = Handle;
/// A colour: 0x00BBGGRR; with the top bit set, a system colour by its index in the low byte.
using ColorRef = uint32_t;

// Raster operations: gdi::kSrcCopy and the others.
using namespace ::qor::raster::rop;

// Stretch modes for SetStretchBltMode.
inline constexpr int kBlackOnWhite = 1;  ///< shrinking drops pixels (the default)
inline constexpr int kWhiteOnBlack = 2;  ///< shrinking drops pixels
inline constexpr int kColorOnColor = 3;  ///< shrinking drops pixels
inline constexpr int kHalftone = 4;      ///< each target pixel is the area-weighted mean of the source it covers

inline constexpr uint32_t kBiRgb = 0;         ///< biCompression: uncompressed, the only kind read
inline constexpr uint32_t kDibRgbColors = 0;  ///< usage: colour tables hold colours, the only usage known
inline constexpr uint32_t kCbmInit = 4;       ///< CreateDIBitmap: fill the bitmap from `bits`
inline constexpr int kObjBitmap = 7;          ///< GetCurrentObject: the selected bitmap

inline constexpr uint32_t kImageIcon = 1;          ///< LoadImageA: load an icon
inline constexpr uint32_t kLrLoadFromFile = 0x10;  ///< LoadImageA: the name is a file path
inline constexpr uint32_t kDiNormal = 3;           ///< DrawIconEx: draw the icon; flags without these bits fail

/// The system colour of button faces (index 15), the default background.
inline constexpr ColorRef kButtonFace = 0x8000000F;

/// Indices for GetDeviceCaps.
inline constexpr int kBitsPixel = 12;   ///< bits per pixel
inline constexpr int kHorzRes = 8;      ///< width in pixels
inline constexpr int kVertRes = 10;     ///< height in pixels
inline constexpr int kLogPixelsX = 88;  ///< pixels per logical inch across
inline constexpr int kLogPixelsY = 90;  ///< pixels per logical inch down

/// A colour-table entry: blue, green, red and a reserved byte.
using RgbQuad = ::qor::RgbQuad;

/// The 40-byte header of a device-independent bitmap. A positive height stores rows
/// bottom-up, a negative one top-down.
struct BitmapInfoHeader {
  uint32_t biSize = 40;             ///< the header's size in bytes
  int32_t biWidth = 0;              ///< width in pixels
  int32_t biHeight = 0;             ///< height in pixels; negative: rows stored top-down
  uint16_t biPlanes = 1;            ///< always 1
  uint16_t biBitCount = 0;          ///< bits per pixel: 1, 4, 8, 16, 24 or 32
  uint32_t biCompression = kBiRgb;  ///< kBiRgb
  uint32_t biSizeImage = 0;         ///< the pixel bytes (0 allowed for kBiRgb)
  int32_t biXPelsPerMeter = 0;      ///< horizontal resolution, pixels per metre
  int32_t biYPelsPerMeter = 0;      ///< vertical resolution, pixels per metre
  uint32_t biClrUsed = 0;           ///< colour-table entries; 0: all 2^biBitCount (up to 8 bits)
  uint32_t biClrImportant = 0;      ///< entries that matter; 0: all
};
static_assert(sizeof(BitmapInfoHeader) == 40);

/// A header followed by room for 256 colour entries.
struct BitmapInfo {
  BitmapInfoHeader bmiHeader;   ///< the header
  RgbQuad bmiColors[256] = {};  ///< the colour table
};

/// What GetObjectA tells about a bitmap.
struct BitmapObject {
  int32_t bmType = 0;        ///< always 0
  int32_t bmWidth = 0;       ///< width in pixels
  int32_t bmHeight = 0;      ///< height in pixels
  int32_t bmWidthBytes = 0;  ///< bytes per row, padding included
  uint16_t bmPlanes = 1;     ///< always 1
  uint16_t bmBitsPixel = 0;  ///< bits per pixel
  void* bmBits = nullptr;    ///< pixel memory of a device-independent bitmap, null otherwise
};

/// GetObjectA for a device-independent bitmap with room for its header as well.
struct DibSectionObject {
  BitmapObject dsBm;        ///< as for any bitmap
  BitmapInfoHeader dsBmih;  ///< the header it was made from
};

/// A point in pixels.
struct PointL {
  int32_t x = 0;  ///< across, to the right
  int32_t y = 0;  ///< down
};

// Device contexts ------------------------------------------------------------------------

/// A new memory context, compatible with `dc` (0: the screen), holding a 1×1 monochrome bitmap.
QOR_API HDC CreateCompatibleDC(HDC dc);
/// A context on the whole virtual screen; only the driver "DISPLAY" is known.
QOR_API HDC CreateDCA(std::string_view driver, std::string_view device = {}, std::string_view output = {},
                      const void* init = nullptr);
/// A context on a window's client area (0 or the desktop window: the screen). Free with ReleaseDC.
QOR_API HDC GetDC(HWND window);
/// Frees a context GetDC made; 1, or 0 for any other handle (`window` is not checked).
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

/// Copies a width × height rectangle from (src_x, src_y) of `src` to (x, y) of `dst`, combined
/// by the raster operation `rop` (`src` is not read for an operation without a source);
/// clipped to both surfaces. False for a bad context or an unsupported operation.
QOR_API bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int src_x, int src_y, uint32_t rop);
/// BitBlt scaling the source rectangle to the target one, by the target's stretch mode;
/// source pixels outside the source read as black. False for a bad context, an unsupported
/// operation, a negative size or an empty source rectangle.
QOR_API bool StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int src_x, int src_y, int src_width,
                        int src_height, uint32_t rop);
/// The previous mode, 0 for a bad context or mode.
QOR_API int SetStretchBltMode(HDC dc, int mode);
/// The context's stretch mode; 0 for a bad context.
QOR_API int GetStretchBltMode(HDC dc);
/// Maps the source rectangle onto the parallelogram of `points` (where the upper-left,
/// upper-right and lower-left corners go). Masks are not supported (`mask` must be 0).
QOR_API bool PlgBlt(HDC dst, const PointL points[3], HDC src, int src_x, int src_y, int width, int height,
                    HBITMAP mask = 0, int mask_x = 0, int mask_y = 0);
/// Fills a rectangle of a context with a colour (system colours resolved).
QOR_API bool FillSolid(HDC dc, int x, int y, int width, int height, ColorRef colour);
/// The colour of a pixel, 0x00BBGGRR; 0xFFFFFFFF outside the surface or for a bad context.
QOR_API ColorRef GetPixel(HDC dc, int x, int y);
/// Sets a pixel (system colours resolved); the colour it got, which the surface's format
/// may round, or 0xFFFFFFFF outside the surface or for a bad context.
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
/// Writes colour entries from `start` into the bitmap selected in a memory context; the count
/// written (cut to the table's end), 0 when it has no table.
QOR_API uint32_t SetDIBColorTable(HDC dc, uint32_t start, uint32_t count, const RgbQuad* colours);

// Icons and colours ----------------------------------------------------------------------

/// An icon from a .ico file (type kImageIcon, flags with kLrLoadFromFile): the image nearest
/// `width` × `height` (0: 32), scaled to that size. 0 when the file cannot be read; raises as
/// ReadIcon does when the icon holds a PNG image and the library was never started.
QOR_API HICON LoadImageA(Handle instance, std::string_view path, uint32_t type, int width, int height, uint32_t flags);
/// Draws an icon blended by its alpha, at its own size when width and height are 0.
QOR_API bool DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, uint32_t step = 0, Handle brush = 0,
                        uint32_t flags = kDiNormal);
/// Frees an icon; false for a handle that is not one.
QOR_API bool DestroyIcon(HICON icon);
/// The colour of a system colour index.
QOR_API ColorRef GetSysColor(int index);
/// 0x00BBGGRR for a colour value, system colours resolved.
QOR_API ColorRef ResolveColor(ColorRef colour);

// Diagnostics ----------------------------------------------------------------------------

/// Handles alive on this thread (contexts, bitmaps, icons, windows): for leak checks.
QOR_API size_t LiveHandleCount();

}  // namespace qor::gdi
