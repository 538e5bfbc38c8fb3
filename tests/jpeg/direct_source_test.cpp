// Full-size components of a 24-bit picture in memory are sampled where its pixels lie; any
// other source is first copied into a padded work bitmap. A 32-bit bitmap with the same
// colours takes the copying path, so both must make the very same file.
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

std::vector<uint8_t> Encode(gdi::HDC dc, int w, int h, int left, int top, int hf, int vf) {
  cJpeg jpeg;
  jpeg.SetSamplingFrequencies(hf, vf, 1, 1, 1, 1);
  EXPECT_EQ(jpeg.SampleHDC(dc, w, h, left, top), 0);
  return jpeg.EncodeToMemory();
}

TEST(CJpegDirectSourceTest, SameFileAsFromACopy) {
  struct Case {
    int bitmap_w, bitmap_h;  // the picture
    int w, h, left, top;     // the rectangle encoded
    int hf, vf;
  };
  const Case cases[] = {
      {37, 21, 37, 21, 0, 0, 1, 1},                             // padding on both edges
      {37, 21, 37, 21, 0, 0, 2, 2},                             // luminance in place, chroma rendered
      {40, 24, 40, 24, 0, 0, 1, 1},                             // whole blocks, no padding
      {50, 33, 29, 17, 13, 9, 1, 1},                            // an inner rectangle
      {50, 33, 29, 17, 13, 9, 2, 1}, {9, 1, 9, 1, 0, 0, 1, 2},  // one row
      {30, 20, 30, 20, 5, 6, 1, 1},                             // partly outside: copied, black beyond the picture
  };
  for (const Case& c : cases) {
    for (bool top_down : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.left << "," << c.top << " of " << c.bitmap_w
                                      << "x" << c.bitmap_h << " sampling " << c.hf << "x" << c.vf
                                      << (top_down ? " top-down" : " bottom-up"));
      const std::vector<uint8_t> rgb = test::PhotoLike(c.bitmap_w, c.bitmap_h, c.w);
      PictureDc in_place(rgb, c.bitmap_w, c.bitmap_h, 24, top_down);
      PictureDc copied(rgb, c.bitmap_w, c.bitmap_h, 32, top_down);
      EXPECT_EQ(Encode(in_place.Dc(), c.w, c.h, c.left, c.top, c.hf, c.vf),
                Encode(copied.Dc(), c.w, c.h, c.left, c.top, c.hf, c.vf));
    }
  }
}

}  // namespace
}  // namespace qor::jpeg
