/*
 * Turns image bytes into Picture objects and writes pictures back out as 24-bit BMP files. Loading
 * checks the path, reads the whole file, picks a reader from the leading bytes, registers the
 * decoded image in the current HandleTable and wraps the resulting handle in a Picture. Decoders
 * report unreadable data as null, which passes up unchanged until LoadPictureToFit raises it as an
 * error; the functions taking bytes return the null to their caller. Without a current table
 * nothing can be registered, so those functions return null as well.
 */
#include "qor/platform/pictures/PictureLoader.h"

#include <cerrno>
#include <filesystem>
#include <new>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/fs/FileOps.h"
#include "qor/platform/fs/Paths.h"
#include "qor/platform/imagefiles/bmp_reader.h"
#include "qor/platform/imagefiles/file_bytes.h"
#include "qor/platform/imagefiles/gif_reader.h"
#include "qor/platform/imagefiles/ico_reader.h"
#include "qor/platform/imagefiles/jpeg_reader.h"
#include "qor/platform/raster/HandleTable.h"

namespace qor::platform {

PicturePtr PictureFromBitmap(raster::BitmapPtr bitmap) {
  raster::HandleTable* t = raster::HandleTable::Current();
  // The null test lets callers pass a reader's result straight in: a failed decode comes out as a
  // null picture.
  if (!t || !bitmap) return nullptr;
  return Picture::FromBitmap(t->AddBitmap(std::move(bitmap)));
}

namespace {

PicturePtr PictureFromBytesToFit(std::span<const uint8_t> data, gdi::ColorRef background, JpegFit fit) try {
  raster::HandleTable* t = raster::HandleTable::Current();
  if (!t) return nullptr;
  if (LooksLikeIcon(data)) {
    // An icon picture keeps the image nearest the standard icon size at its own size.
    raster::IconPtr icon = ReadIcon(data, 0, 0);
    return icon ? Picture::FromIcon(t->AddIcon(std::move(icon))) : nullptr;
  }
  // Stays null when no signature matches or the data is too short to hold one, which makes the
  // final call return null. The fit only reaches the JPEG reader; the other formats are decoded
  // without it.
  raster::BitmapPtr b;
  if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') {
    b = ReadBmp(data, background);
  } else if (data.size() >= 4 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F') {
    b = ReadGif(data, background);
  } else if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
    b = ReadJpeg(data, fit);
  }
  return PictureFromBitmap(std::move(b));
} catch (const std::bad_alloc&) {
  // Memory running out in a reader is the library's error 7, never an exception of its own.
  Raise(err::kOutOfMemory);
}

}  // namespace

PicturePtr PictureFromBytes(std::span<const uint8_t> data, gdi::ColorRef background) {
  return PictureFromBytesToFit(data, background, JpegFit{});
}

PicturePtr PictureFromBuffer(UninitialisedVector<uint8_t>&& data, gdi::ColorRef background) {
  // Memory running out in a reader is the library's error 7, never an exception of its own.
  try {
    // Only a BMP takes over the buffer. Other formats are decoded through a view of it, so the
    // buffer must stay alive until the decoder returns.
    if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M')
      return PictureFromBitmap(ReadBmp(std::move(data), background));
    return PictureFromBytes(std::span<const uint8_t>(data.data(), data.size()), background);
  } catch (const std::bad_alloc&) {
    Raise(err::kOutOfMemory);
  }
}

PicturePtr LoadPicture(TextView path, gdi::ColorRef background) { return LoadPictureToFit(path, 0, 0, background); }

PicturePtr LoadPictureToFit(TextView path, int32_t fit_width, int32_t fit_height, gdi::ColorRef background) {
  if (path.empty()) return nullptr;
  const std::string native = NativePath(path);
  std::error_code ec;
  const std::filesystem::path p(native);
  // The error_code overloads keep a failed file query from throwing a filesystem exception. For
  // "fotos/a.bmp" with no folder "fotos" the path error is raised; a bare "a.bmp" has an empty
  // parent and goes straight to the file error. A directory given as the path also ends as file
  // not found.
  if (!std::filesystem::is_regular_file(p, ec)) {
    const std::filesystem::path parent = p.parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) Raise(err::kPathNotFound);
    Raise(err::kFileNotFound);
  }
  UninitialisedVector<uint8_t> bytes;
  // errno is tested directly after the failed read, before another call can change it: EFBIG
  // counts as an invalid picture, other failures as an access error.
  if (!ReadFileBytes(native, bytes)) Raise(errno == EFBIG ? err::kInvalidPicture : err::kPathFileAccess);
  const bool bmp = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
  PicturePtr picture = bmp ? PictureFromBuffer(std::move(bytes), background)
                           : PictureFromBytesToFit(std::span<const uint8_t>(bytes.data(), bytes.size()), background,
                                                   JpegFit{fit_width, fit_height});
  if (!picture) Raise(err::kInvalidPicture);
  return picture;
}

void SavePicture(const Picture& picture, TextView path) {
  raster::HandleTable* t = raster::HandleTable::Current();
  // A bitmap found in the table is written from its own pixels, without first encoding the whole
  // file in memory when it is already 24-bit and bottom-up. Icons, and bitmaps the table does not
  // know, go on to EncodeBmp24, whose empty result means there was nothing to write.
  if (const raster::Bitmap* b = t && picture.Type() == Picture::kBitmap ? t->BitmapOf(picture.Handle()) : nullptr) {
    if (!WriteBmp24(*b, NativePath(path))) Raise(err::kInvalidPicture);
    return;
  }
  std::vector<uint8_t> bytes = EncodeBmp24(picture);
  if (bytes.empty()) Raise(err::kInvalidPicture);
  WriteFileAtomically(NativePath(path), bytes);
}

}  // namespace qor::platform

namespace qor::platform {

void SaveBitmapAsBmp(gdi::HBITMAP bitmap, TextView path) {
  raster::HandleTable* t = raster::HandleTable::Current();
  const raster::Bitmap* b = t ? t->BitmapOf(bitmap) : nullptr;
  // The handle is only read and stays with the caller. An unknown handle and a file too large for
  // the format raise the same error.
  if (!b || !WriteBmp24(*b, NativePath(path))) Raise(err::kInvalidPicture);
}

}  // namespace qor::platform
