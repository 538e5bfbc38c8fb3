// Components of a 24-bit picture in memory are sampled where its pixels lie (subsampled
// ones rendered from them in bands); any other source is first drawn into a work bitmap
// through the graphics services. A 32-bit bitmap with the same colours takes that path, so
// both must make the very same file, on any number of threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qor/imaging/jpeg/cJpeg.h"
#include "qor/platform/gdi/Gdi.h"
#include "source_dc.h"

namespace qor::jpeg {
namespace {

// RGB pixels (top row first) in a DIB section of `bpp` bits, bottom-up or top-down.
using PictureDc = ::qor::test::RgbDc;

std::vector<uint8_t> Encode(gdi::HDC dc, int w, int h, int left, int top, const int (&f)[6], int32_t threads) {
  cJpeg jpeg;
  jpeg.Threads(threads);
  jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
  EXPECT_EQ(jpeg.SampleHDC(dc, w, h, left, top), 0);
  return jpeg.EncodeToMemory();
}

TEST(CJpegDirectSourceTest, SameFileAsFromACopy) {
  // Subsampled components of a 24-bit picture are rendered in bands on the sampling threads;
  // those of the 32-bit one through the graphics services, whole (or in bands on one thread).
  struct Case {
    int bitmap_w, bitmap_h;  // the picture
    int w, h, left, top;     // the rectangle encoded
    int f[6];                // sampling factors
  };
  const Case cases[] = {
      {37, 21, 37, 21, 0, 0, {1, 1, 1, 1, 1, 1}},   // padding on both edges
      {37, 21, 37, 21, 0, 0, {2, 2, 1, 1, 1, 1}},   // cells cut at both edges
      {40, 24, 40, 24, 0, 0, {1, 1, 1, 1, 1, 1}},   // whole blocks, no padding
      {50, 33, 29, 17, 13, 9, {1, 1, 1, 1, 1, 1}},  // an inner rectangle
      {50, 33, 29, 17, 13, 9, {2, 1, 1, 1, 1, 1}},
      {9, 1, 9, 1, 0, 0, {1, 2, 1, 1, 1, 1}},      // one row
      {30, 20, 30, 20, 5, 6, {1, 1, 1, 1, 1, 1}},  // partly outside: copied, black beyond the picture
      {30, 20, 30, 20, 5, 6, {2, 2, 1, 1, 1, 1}},
      {96, 200, 96, 200, 0, 0, {2, 2, 1, 1, 1, 1}},  // whole cells, many bands
      {70, 150, 70, 150, 0, 0, {2, 1, 1, 1, 1, 1}},  // 4:2:2
      {61, 145, 61, 145, 0, 0, {4, 1, 1, 1, 1, 1}},  // 4:1:1, the last cells cut
      {80, 60, 71, 53, 4, 3, {3, 1, 1, 1, 1, 1}},    // thirds, inner rectangle
      {99, 130, 97, 129, 1, 1, {3, 3, 1, 1, 1, 1}},
      {83, 90, 83, 90, 0, 0, {4, 4, 3, 3, 1, 1}},  // cells of 4/3 pixels: sources shared by neighbours
      {47, 70, 47, 70, 0, 0, {3, 2, 2, 1, 1, 1}},
      {5, 3, 5, 3, 0, 0, {4, 4, 1, 1, 1, 1}},  // smaller than one cell
  };
  for (const Case& c : cases) {
    for (bool top_down : {false, true}) {
      for (int32_t threads : {1, 3, 16}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.left << "," << c.top << " of " << c.bitmap_w
                                        << "x" << c.bitmap_h << " sampling " << c.f[0] << "x" << c.f[1] << "," << c.f[2]
                                        << "x" << c.f[3] << (top_down ? " top-down" : " bottom-up") << " on "
                                        << threads);
        const std::vector<uint8_t> rgb = test::PhotoLike(c.bitmap_w, c.bitmap_h, c.w);
        PictureDc in_place(rgb, c.bitmap_w, c.bitmap_h, 24, top_down);
        PictureDc copied(rgb, c.bitmap_w, c.bitmap_h, 32, top_down);
        EXPECT_EQ(Encode(in_place.Dc(), c.w, c.h, c.left, c.top, c.f, threads),
                  Encode(copied.Dc(), c.w, c.h, c.left, c.top, c.f, threads));
      }
    }
  }
}

}  // namespace
}  // namespace qor::jpeg
