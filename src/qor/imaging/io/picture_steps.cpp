/*
 * Looks up the bitmap selected into the image's device context and has it split into BMP file
 * pieces; a missing handle table, a missing bitmap or a refused split raises the invalid picture
 * error.
 */
#include "qor/imaging/io/picture_steps.h"

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/gdi/Gdi.h"
#include "qor/platform/raster/HandleTable.h"

namespace qor {

platform::Bmp24File Bmp24FileOf(const cImage& image) {
  raster::HandleTable* table = raster::HandleTable::Current();
  const raster::Bitmap* bitmap = table ? table->BitmapOf(gdi::GetCurrentObject(image.hdc(), gdi::kObjBitmap)) : nullptr;
  if (!bitmap) Raise(err::kInvalidPicture);
  platform::Bmp24File file = platform::Bmp24Pieces(*bitmap);
  if (!file.ok) Raise(err::kInvalidPicture);
  return file;
}

}  // namespace qor
