// Bitmaps sharing their pixels: reads keep one copy, the first write takes a private one.
#include <gtest/gtest.h>

#include <utility>

#include "qor/platform/raster/Bitmap.h"

namespace qor::raster {
namespace {

TEST(PixelStore, SharedPixelsAreCopiedOnTheFirstWriteOnly) {
  BitmapPtr a = MakeBitmap(3, 2, 24, false, BitmapKind::kDevice);
  a->pixels.data()[0] = 7;
  BitmapPtr b = ShareBitmap(*a, BitmapKind::kDibSection);
  EXPECT_EQ(b->kind, BitmapKind::kDibSection);
  EXPECT_TRUE(a->pixels.Shared());
  EXPECT_EQ(std::as_const(*a).pixels.data(), std::as_const(*b).pixels.data());  // reading copies nothing

  b->RowPtr(1)[0] = 9;  // a write while shared: b takes its own bytes
  EXPECT_FALSE(a->pixels.Shared());
  EXPECT_NE(std::as_const(*a).pixels.data(), std::as_const(*b).pixels.data());
  EXPECT_EQ(std::as_const(*a).RowPtr(1)[0], 7);
  EXPECT_EQ(std::as_const(*b).RowPtr(1)[0], 9);

  // Alone again, a write keeps the same memory.
  const uint8_t* before = std::as_const(*a).pixels.data();
  a->pixels.data()[1] = 1;
  EXPECT_EQ(std::as_const(*a).pixels.data(), before);
}

TEST(PixelStore, BitmapsToBeOverwrittenStillHaveZeroPadding) {
  for (const int bpp : {1, 4, 8, 24}) {
    BitmapPtr b = MakeBitmap(5, 3, bpp, true, BitmapKind::kDibSection, Contents::kToBeOverwritten);
    const size_t used = static_cast<size_t>(5) * bpp / 8;
    for (int y = 0; y < 3; ++y) {
      for (size_t i = used; i < b->stride; ++i) EXPECT_EQ(std::as_const(*b).RowPtr(y)[i], 0) << bpp;
    }
  }
}

}  // namespace
}  // namespace qor::raster
