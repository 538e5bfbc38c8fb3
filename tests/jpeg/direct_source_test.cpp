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
class PictureDc {
 public:
  PictureDc(const std::vector<uint8_t>& rgb, int width, int height, int bpp, bool top_down) {
    dc_ = gdi::CreateCompatibleDC(0);
    gdi::BitmapInfo info;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = top_down ? -height : height;
    info.bmiHeader.biBitCount = static_cast<uint16_t>(bpp);
    void* bits = nullptr;
    bitmap_ = gdi::CreateDIBSection(dc_, &info, gdi::kDibRgbColors, &bits);
    previous_ = gdi::SelectObject(dc_, bitmap_);
    const size_t bytes = size_t(bpp) / 8;
    const size_t stride = (size_t(width) * bytes + 3) / 4 * 4;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = static_cast<uint8_t*>(bits) + stride * size_t(top_down ? y : height - 1 - y);
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = rgb.data() + (size_t(y) * width + x) * 3;
        for (int c = 0; c < 3; ++c) row[bytes * x + c] = p[2 - c];
      }
    }
  }
  ~PictureDc() {
    gdi::SelectObject(dc_, previous_);
    gdi::DeleteObject(bitmap_);
    gdi::DeleteDC(dc_);
  }
  PictureDc(const PictureDc&) = delete;
  PictureDc& operator=(const PictureDc&) = delete;
  gdi::HDC Dc() const { return dc_; }

 private:
  gdi::HDC dc_ = 0;
  gdi::HBITMAP bitmap_ = 0;
  gdi::HGDIOBJ previous_ = 0;
};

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
      {37, 21, 37, 21, 0, 0, 1, 1},   // padding on both edges
      {37, 21, 37, 21, 0, 0, 2, 2},   // luminance in place, chroma rendered
      {40, 24, 40, 24, 0, 0, 1, 1},   // whole blocks, no padding
      {50, 33, 29, 17, 13, 9, 1, 1},  // an inner rectangle
      {50, 33, 29, 17, 13, 9, 2, 1},
      {9, 1, 9, 1, 0, 0, 1, 2},       // one row
      {30, 20, 30, 20, 5, 6, 1, 1},   // partly outside: copied, black beyond the picture
  };
  for (const Case& c : cases) {
    for (bool top_down : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.left << "," << c.top << " of "
                                      << c.bitmap_w << "x" << c.bitmap_h << " sampling " << c.hf << "x" << c.vf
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
