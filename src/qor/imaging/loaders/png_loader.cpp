// LoadPng: existence test, chunks, the temporary control, decoding, drawing.
//
// The control "PicTempPng" lives only while the image is drawn: it is added after the file
// has been read and removed on every path after that, failures included. Its drawing
// surface is sized to the image before anything is drawn, so the picture is the whole image,
// transparent or not. Transparent pixels are composited over the colour the control was
// cleared to, read back from its surface.
#include "qor/imaging/loaders/png_loader.h"

#include <new>
#include <vector>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/imaging/loaders/png_messages.h"
#include "qor/platform/fs/Listing.h"
#include "qor/platform/imagefiles/file_bytes.h"
#include "qor/platform/raster/Bitmap.h"
#include "qor/platform/raster/ScaleMode.h"
#include "qor/platform/windows/PictureBox.h"
#include "qor/platform/windows/box_drawing.h"

namespace qor::png {
namespace {

constexpr int16_t kTwips = platform::kScaleTwips;
constexpr int16_t kPixels = platform::kScalePixels;
constexpr double kInitialSizeTwips = 480;

// A normal file that a directory listing finds (folders, hidden and system files do not count).
bool FileIsListed(const Text& path) {
  try {
    return !platform::PatternListing::First(path, platform::attr::kNormal).empty();
  } catch (const ErrorInfo&) {
    return false;
  }
}

// The colour the control's surface was cleared to; black when it cannot be read.
Bgr SurfaceColour(const platform::PictureBox& box) {
  const gdi::ColorRef c = gdi::GetPixel(box.hDC(), 0, 0);
  if (c == 0xFFFFFFFFu) return {};
  return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

// A device bitmap compatible with the screen holding the decoded rows; 0 when it cannot be made.
gdi::HBITMAP MakeDeviceBitmap(const BitmapRows& rows) {
  gdi::BitmapInfo info;
  info.bmiHeader.biWidth = static_cast<int32_t>(rows.width);
  info.bmiHeader.biHeight = static_cast<int32_t>(rows.top_down ? -rows.height : rows.height);
  info.bmiHeader.biBitCount = static_cast<uint16_t>(rows.bits);
  for (size_t i = 0; i < rows.colours.size() && i < 256; ++i) {
    info.bmiColors[i] = {rows.colours[i][0], rows.colours[i][1], rows.colours[i][2], 0};
  }
  const gdi::HDC screen = gdi::GetDC(0);
  const gdi::HBITMAP bitmap =
      gdi::CreateDIBitmap(screen, &info.bmiHeader, gdi::kCbmInit, rows.rows.data(), &info, gdi::kDibRgbColors);
  gdi::ReleaseDC(0, screen);
  return bitmap;
}

// Copies the bitmap onto the control at (0, 0) and frees it.
void DrawIntoControl(platform::PictureBox& box, gdi::HBITMAP bitmap, int width, int height) {
  if (bitmap == 0) return;
  const gdi::HDC memory = gdi::CreateCompatibleDC(box.hDC());
  const gdi::HGDIOBJ previous = gdi::SelectObject(memory, bitmap);
  gdi::SetStretchBltMode(box.hDC(), gdi::kHalftone);
  gdi::StretchBlt(box.hDC(), 0, 0, width, height, memory, 0, 0, width, height, gdi::kSrcCopy);
  gdi::SelectObject(memory, previous);
  gdi::DeleteDC(memory);
  gdi::DeleteObject(bitmap);
}

// One message for each compressed stream whose code the decoder could not build, in order.
void TellTreeErrors(PngDecoder& decoder) {
  for (size_t n = decoder.TakeTreeErrors(); n > 0; --n) {
    ShowPrompt(messages::kTreeCreationError, PromptButtons::Ok, PromptIcon::None);
  }
}

void RemoveTempControl(platform::Form& owner) {
  try {
    if (owner.Controls().Contains(kTempControlName)) owner.Controls().Remove(kTempControlName);
  } catch (const ErrorInfo&) {
    // A removal that fails leaves nothing more to undo.
  }
}

}  // namespace

platform::PicturePtr PngLoader::LoadPng(const Text& path, platform::Form& owner, gdi::ColorRef back_colour) {
  out_of_memory_ = false;
  if (!FileIsListed(path)) {
    ShowPrompt(messages::kFileNotFound + path, PromptButtons::Ok, PromptIcon::Error);
    return nullptr;
  }
  UninitialisedVector<uint8_t> file;
  try {
    if (!platform::ReadFileBytes(ToUtf8(path), file)) return nullptr;
  } catch (const std::bad_alloc&) {
    out_of_memory_ = true;
    return nullptr;
  }
  // The decoder keeps the buffer: the image data is joined inside it, never copied out.
  const DecodeError read = decoder_.ReadFile(std::move(file));
  TellTreeErrors(decoder_);
  out_of_memory_ = read == DecodeError::kOutOfMemory;
  if (read != DecodeError::kNone) return nullptr;

  platform::PicturePtr picture;
  try {
    picture = DecodeIntoControl(owner, back_colour);
  } catch (const ErrorInfo&) {
    picture = nullptr;  // a window that cannot take the control, or a control already there
  } catch (const std::bad_alloc&) {
    picture = nullptr;
    out_of_memory_ = true;
  }
  TellTreeErrors(decoder_);
  RemoveTempControl(owner);
  return picture;
}

platform::PicturePtr PngLoader::DecodeIntoControl(platform::Form& owner, gdi::ColorRef back_colour) {
  auto box = std::dynamic_pointer_cast<platform::PictureBox>(owner.Controls().Add(u"Qor.PictureBox", kTempControlName));
  if (!box) return nullptr;
  box->SetAutoRedraw(true);
  box->SetBackColor(back_colour);
  box->SetBorderStyle(0);
  box->SetWidth(box->ContainerScaleX(kInitialSizeTwips, kTwips, 0));
  box->SetHeight(box->ContainerScaleY(kInitialSizeTwips, kTwips, 0));

  // On a 24-bit screen the decoder writes the rows of the control's drawing itself (24-bit,
  // bottom-up, each row converted into place as the data inflates), and the picture shares
  // that memory: what drawing a device bitmap of the rows into the sized control would show,
  // without a copy.
  const bool direct = gdi::GetDeviceCaps(box->hDC(), gdi::kBitsPixel) == 24;
  decoder_.SetBottomUp24(direct);
  BitmapRows rows;
  const DecodeError decoded = decoder_.DecodeImage([&box] { return SurfaceColour(*box); }, rows);
  TellTreeErrors(decoder_);  // during the load, as the data was inflated
  out_of_memory_ = decoded == DecodeError::kOutOfMemory;
  if (decoded != DecodeError::kNone) return nullptr;
  if (direct) {
    raster::BitmapPtr drawing = raster::AdoptPixels(rows.width, rows.height, 24, rows.top_down,
                                                    raster::BitmapKind::kDevice, std::move(rows.rows));
    if (!drawing || !platform::ShowBitmap(*box, std::move(drawing))) return nullptr;
    owner.SetScaleMode(kTwips);
    box->SetScaleMode(kPixels);
    box->SetAutoRedraw(true);
    return box->Image();
  }
  const gdi::HBITMAP bitmap = MakeDeviceBitmap(rows);
  const int width = static_cast<int>(rows.width);
  const int height = static_cast<int>(rows.height);
  rows = BitmapRows();  // the device bitmap holds the pixels now

  // The surface takes the whole image before anything is drawn (sized only now, so the
  // decoded rows, the device bitmap and the surface are never all held at once).
  box->SetWidth(box->ContainerScaleX(width, kPixels, 0));
  box->SetHeight(box->ContainerScaleY(height, kPixels, 0));

  owner.SetScaleMode(kTwips);
  box->SetScaleMode(kPixels);
  box->SetAutoRedraw(true);
  DrawIntoControl(*box, bitmap, width, height);
  return box->Image();
}

raster::IconPtr DecodePngIcon(std::span<const uint8_t> png) {
  PngDecoder decoder;
  decoder.SetMaxBitmapBytes(int64_t{1024} * 1024 * 4);  // icons are at most 256 × 256 pixels; allow more
  if (decoder.ReadFile(png) != DecodeError::kNone) return nullptr;
  auto icon = std::make_shared<raster::Icon>();
  if (decoder.DecodeImageToBgra(icon->bgra) != DecodeError::kNone) return nullptr;
  icon->width = decoder.State().header.Width;
  icon->height = decoder.State().header.Height;
  return icon;
}

}  // namespace qor::png
