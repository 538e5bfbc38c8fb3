// LoadImage: the file's bytes read whole, its kind told by its first bytes, PNG through the
// library's decoder straight into the image's rows, the other kinds through the platform's
// picture readers. The user is never asked anything: prompts the decoders would show are
// collected and only their text reaches the error.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <type_traits>
#include <vector>

#include "qor/core/runtime/PixelLimit.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/imaging/io/Pictures.h"
#include "qor/imaging/io/file_error.h"
#include "qor/imaging/io/picture_size.h"
#include "qor/imaging/png/png_decoder.h"
#include "qor/platform/fs/FileOps.h"
#include "qor/platform/fs/FsError.h"
#include "qor/platform/fs/Paths.h"
#include "qor/platform/imagefiles/file_bytes.h"
#include "qor/platform/imagefiles/ico_reader.h"
#include "qor/platform/pictures/PictureLoader.h"
#include "qor/platform/raster/Bitmap.h"

namespace qor {

// The size and limit are kept as numbers beside the description, so a handler can read them
// without parsing the text, while one for ErrorInfo still catches this as an ordinary 481.
PictureTooLarge::PictureTooLarge(Text description, int64_t width, int64_t height, uint64_t limit)
    : ErrorInfo(err::kInvalidPicture, std::move(description)), width_(width), height_(height), limit_(limit) {}

namespace {

using ImagePtr = std::shared_ptr<cImage>;

// "Imagen no válida: <name>" (no name for bytes in memory) and what else is known.
Text InvalidPicture(const Text& name, const Text& detail) {
  // Both parts are optional: name "a.png" and detail "x" append ": a.png (x)", and with both empty
  // the standard description stands alone.
  Text d = StandardDescription(err::kInvalidPicture);
  if (!name.empty()) d += u": " + name;
  if (!detail.empty()) d += u" (" + detail + u")";
  return d;
}

[[noreturn]] void RaiseTooLarge(const Text& name, int64_t width, int64_t height) {
  // The limit is read once, so the figure in the text and the one Limit() returns agree.
  const uint64_t limit = MaxPixels();
  Text detail = FromUtf8(std::to_string(width) + " × " + std::to_string(height) + " píxeles, más que el límite de " +
                         std::to_string(limit) + " píxeles");
  // Thrown directly, not through Raise, so that the exception keeps its own type.
  throw PictureTooLarge(InvalidPicture(name, detail), width, height, limit);
}

// The failure of a picture that could not be read: past the limit when its header says so.
[[noreturn]] void RaiseUnreadable(std::span<const uint8_t> bytes, const Text& name, const ScriptedPrompt& prompts) {
  // A null picture from the platform's readers does not tell an oversized file from a damaged one,
  // so the header is asked first. A missing, zero or negative size falls through to the general
  // error.
  if (const auto size = io::DeclaredSizeOf(bytes);
      size && size->width > 0 && size->height > 0 && !WithinPixelLimit(size->width, size->height)) {
    RaiseTooLarge(name, size->width, size->height);
  }
  // The last prompt collected supplies the detail; with none recorded, the description carries no
  // detail.
  Raise(err::kInvalidPicture,
        InvalidPicture(name, prompts.Records().empty() ? Text() : prompts.Records().back().request.message));
}

png::Bgr BgrOf(gdi::ColorRef colour) {
  // System colours are resolved first, as only a plain 0x00BBGGRR value can be split by shifts:
  // 0x00112233 gives blue 0x11, green 0x22, red 0x33.
  const gdi::ColorRef c = gdi::ResolveColor(colour);
  return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

// Decoded 1-, 4- or 8-bit rows copied into an image of that depth with their colour table.
ImagePtr IndexedImage(const png::BitmapRows& rows) {
  auto image = std::make_shared<cImage>();
  const auto width = static_cast<int32_t>(rows.width);
  const auto height = static_cast<int32_t>(rows.height);
  if (!image->Create(width, height, static_cast<int16_t>(rows.bits))) Raise(err::kOutOfMemory);
  gdi::RgbQuad table[256];
  const size_t n = std::min<size_t>(rows.colours.size(), 256);
  for (size_t i = 0; i < n; ++i) table[i] = {rows.colours[i][0], rows.colours[i][1], rows.colours[i][2], 0};
  gdi::SetDIBColorTable(image->hdc(), 0, static_cast<uint32_t>(n), table);
  // One stride serves both source and destination, so the decoder's rows must be padded exactly as
  // the image's rows of that depth are.
  const size_t stride = rows.Stride();
  uint8_t* out = image->DIBitsPtr();
  for (int32_t y = 0; y < height; ++y) {  // the image is bottom-up
    // Top-down rows are taken in reverse: with three rows, y = 0 copies row 2 and y = 2 copies row
    // 0.
    const int32_t from = rows.top_down ? height - 1 - y : y;
    std::memcpy(out + stride * static_cast<size_t>(y), rows.rows.data() + stride * static_cast<size_t>(from), stride);
  }
  return image;
}

// A 24-bit image holding decoded rows as its own memory (no copy when they are bottom-up).
ImagePtr Image24(png::BitmapRows&& rows) {
  // The pixel buffer is moved into the bitmap, so rows holds no usable pixels after this call.
  raster::BitmapPtr bitmap = raster::AdoptPixels(rows.width, rows.height, 24, rows.top_down,
                                                 raster::BitmapKind::kDibSection, std::move(rows.rows));
  const platform::PicturePtr picture = platform::PictureFromBitmap(std::move(bitmap));
  auto image = std::make_shared<cImage>();
  int16_t bits = 24;
  if (!picture || !image->CopyStdPicture(picture.get(), bits)) Raise(err::kOutOfMemory);
  return image;
}

// The order matters: ReadFile fills the header, the header decides the limit check and the output
// form, and SetBottomUp24 has to be called before DecodeImage produces the rows.
template <class Input>
ImagePtr DecodePng(Input&& file, const Text& name, const ImageLoadOptions& options, const ScriptedPrompt& prompts) {
  png::PngDecoder decoder;
  png::DecodeError e = decoder.ReadFile(std::forward<Input>(file));
  const png::PngHeader& h = decoder.State().header;
  // Checked before DecodeImage, so a picture past the limit is refused before its rows are
  // produced.
  if (e == png::DecodeError::kNone && h.Width > 0 && h.Height > 0 && !WithinPixelLimit(h.Width, h.Height)) {
    RaiseTooLarge(name, h.Width, h.Height);
  }
  // PNG colour types 0 (grey) and 3 (palette) can keep a colour table; truecolour and the types
  // with an alpha channel go to 24 bits. Asking for bitCount 24 turns this off for every type.
  const bool indexed = options.bitCount == 0 && (h.ColourType == 0 || h.ColourType == 3);
  decoder.SetBottomUp24(!indexed);
  png::BitmapRows rows;
  const png::Bgr background = BgrOf(options.background);
  if (e == png::DecodeError::kNone) e = decoder.DecodeImage([background] { return background; }, rows);
  // kTooLarge counts as lack of memory only when a prompt was recorded; without one it is reported
  // below as an invalid picture, with the error's name as detail.
  if (e == png::DecodeError::kOutOfMemory || (e == png::DecodeError::kTooLarge && !prompts.Records().empty())) {
    Raise(err::kOutOfMemory);
  }
  if (e != png::DecodeError::kNone) {
    Raise(err::kInvalidPicture,
          InvalidPicture(name, prompts.Records().empty() ? FromUtf8(png::DecodeErrorName(e))
                                                         : prompts.Records().back().request.message));
  }
  // The choice follows the depth the decoder delivered, not the indexed flag.
  return rows.bits == 24 ? Image24(std::move(rows)) : IndexedImage(rows);
}

// A picture of the platform's readers as an image: bitmaps keep their depth (32 bits come
// over as 24) unless 24 is asked for; icons are drawn over the background.
ImagePtr FromPicture(const platform::Picture& picture, const ImageLoadOptions& options) {
  auto image = std::make_shared<cImage>();
  if (picture.Type() == platform::Picture::kIcon) {
    if (!image->Create(picture.PixelWidth(), picture.PixelHeight(), 24)) Raise(err::kOutOfMemory);
    // The fill has to come before Render, because the icon's transparent pixels leave whatever is
    // already there showing. Icons are 24-bit here whatever bitCount says.
    gdi::FillSolid(image->hdc(), 0, 0, image->Width(), image->Height(), options.background);
    picture.Render(image->hdc(), 0, 0, image->Width(), image->Height());
    return image;
  }
  int16_t bits = options.bitCount;
  // A bitCount of 0 asks for the picture's own depth. If that copy fails it is tried again at 24
  // bits, and only a second failure is raised.
  if (!image->CopyStdPicture(&picture, bits)) {
    bits = 24;
    if (!image->CopyStdPicture(&picture, bits)) Raise(err::kOutOfMemory);
  }
  return image;
}

bool IsPng(std::span<const uint8_t> b) {
  // The fixed eight-byte PNG signature; the size is compared first so that shorter input is not
  // read past its end.
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return b.size() >= sizeof kPng && std::memcmp(b.data(), kPng, sizeof kPng) == 0;
}

bool IsOtherPicture(std::span<const uint8_t> b) {
  // "GIF8" covers both GIF87a and GIF89a. Each test checks the length before it reads, so empty
  // input simply matches none of these three.
  return (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') || (b.size() >= 4 && std::memcmp(b.data(), "GIF8", 4) == 0) ||
         (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) || platform::LooksLikeIcon(b);
}

void CheckOptions(const ImageLoadOptions& options) {
  // Checked before the kind of the data is judged, so a wrong depth raises 5 even for bytes that
  // are no picture.
  if (options.bitCount != 0 && options.bitCount != 24) {
    Raise(err::kInvalidArgument, StandardDescription(err::kInvalidArgument) + u": bitCount 0 o 24");
  }
}

// Shared by both public calls. LoadImage passes its buffer as an rvalue that a decoder may
// consume; LoadImageBytes passes a span that stays the caller's. In both cases view must cover the
// same bytes as the first argument.
template <class Input>
ImagePtr Load(Input&& bytes, std::span<const uint8_t> view, const Text& name, const ImageLoadOptions& options) {
  CheckOptions(options);
  auto prompts = std::make_shared<ScriptedPrompt>();
  // Installed before any decoder runs, so that prompts are recorded in prompts, where the error
  // paths look for their detail.
  const ScopedPrompt quiet(prompts);
  try {
    if (IsPng(view)) return DecodePng(std::forward<Input>(bytes), name, options, *prompts);
    if (!IsOtherPicture(view)) {
      Raise(err::kInvalidPicture, InvalidPicture(name, u"no es un archivo PNG, BMP, GIF, JPEG ni ICO"));
    }
    platform::PicturePtr picture;
    if constexpr (std::is_same_v<std::remove_cvref_t<Input>, png::Bytes> && !std::is_lvalue_reference_v<Input>) {
      // A BMP file's rows stay where they were read; the buffer is consumed, so the headers
      // are kept for telling why a file is unreadable.
      const std::vector<uint8_t> head(view.begin(), view.begin() + std::min<size_t>(view.size(), 256));
      // From here view may refer to memory that is gone, so the failure below is explained from
      // head.
      picture = platform::PictureFromBuffer(std::forward<Input>(bytes), options.background);
      if (!picture) RaiseUnreadable(head, name, *prompts);
    } else {
      picture = platform::PictureFromBytes(view, options.background);
    }
    // Only the PictureFromBytes branch can arrive here with a null picture, and it consumed
    // nothing, so view is still valid.
    if (!picture) RaiseUnreadable(view, name, *prompts);
    return FromPicture(*picture, options);
  } catch (const std::bad_alloc&) {
    // Allocation failures of the standard containers become an ErrorInfo like other failures; an
    // ErrorInfo raised inside the block passes this handler unchanged.
    Raise(err::kOutOfMemory);
  }
}

}  // namespace

std::shared_ptr<cImage> LoadImageBytes(std::span<const uint8_t> bytes, const ImageLoadOptions& options) {
  // The span is passed as an lvalue, which selects the branch of Load that leaves the caller's
  // memory alone.
  return Load(bytes, bytes, Text(), options);
}

std::shared_ptr<cImage> LoadImage(TextView path, const ImageLoadOptions& options) {
  const std::string native = platform::NativePath(path);
  const Text name(path);
  auto fail = [&name](int32_t number, const Text& detail) { io::RaiseAboutFile(number, name, detail); };
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(native, ec);
  if (std::filesystem::is_directory(status)) fail(err::kPathFileAccess, u"es una carpeta, no un archivo");
  // A path whose status cannot be determined, such as one with access denied, also counts as not
  // existing here; its error code then picks the number, with ENOENT when there is none.
  if (!std::filesystem::exists(status)) fail(platform::ErrorNumberForErrno(ec ? ec.value() : ENOENT, native), Text());
  png::Bytes bytes;
  // Cleared so that a failure which sets no errno can be recognised below as 0, the case of
  // something other than a regular file.
  errno = 0;
  if (!platform::ReadFileBytes(native, bytes, options.threads)) {
    // Saved at once, because later calls may change errno.
    const int error = errno;
    if (error == EFBIG) {
      // No width or height is known at this point, so this is a plain 481 and not a
      // PictureTooLarge.
      Raise(err::kInvalidPicture,
            InvalidPicture(name, FromUtf8("el archivo pasa de " + std::to_string(MaxPictureFileBytes()) +
                                          " bytes, más que cualquier imagen dentro del límite de " +
                                          std::to_string(MaxPixels()) + " píxeles")));
    }
    fail(error == 0 ? err::kPathFileAccess : platform::ErrorNumberForErrno(error, native),
         error == 0 ? u"no es un archivo normal" : Text());
  }
  const std::span<const uint8_t> view(bytes.data(), bytes.size());
  // std::move is only a cast here: the buffer stays in place under view until Load hands it to a
  // decoder.
  return Load(std::move(bytes), view, name, options);
}

}  // namespace qor
