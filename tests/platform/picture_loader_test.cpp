// Picture loading from files made here: BMP in every depth and compression, GIF and JPEG
// checked against giflib's and libjpeg-turbo's own decodes, icons, saving, and the errors.
#include "qor/platform/pictures/PictureLoader.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "TestUtil.h"
#include "dc_fixture.h"
#include "jpeg_peer.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/core/runtime/PixelLimit.h"
#include "qor/imaging/dib/cImage.h"
#include "qor/imaging/png/png_decoder.h"
#include "qor/platform/imagefiles/bmp_reader.h"
#include "qor/platform/imagefiles/file_bytes.h"
#include "qor/platform/imagefiles/gif_reader.h"
#include "qor/platform/imagefiles/ico_reader.h"
#include "qor/platform/imagefiles/jpeg_reader.h"
#include "qor/platform/raster/HandleTable.h"

namespace qor::platform {
namespace {

using test::ErrorNumberOf;
using test::Rgb;
using Bytes = std::vector<uint8_t>;

void Put16(Bytes& o, uint32_t v) {
  o.push_back(v & 0xFF);
  o.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& o, uint32_t v) {
  Put16(o, v & 0xFFFF);
  Put16(o, v >> 16);
}

// A 40-byte header, colour table and pixels (a packed bitmap, as icons store them).
Bytes PackedDib(int w, int h, int bpp, const std::vector<gdi::RgbQuad>& table, const Bytes& pixels,
                uint32_t compression = 0, const std::vector<uint32_t>& masks = {}) {
  Bytes o;
  Put32(o, 40);
  Put32(o, static_cast<uint32_t>(w));
  Put32(o, static_cast<uint32_t>(h));
  Put16(o, 1);
  Put16(o, static_cast<uint32_t>(bpp));
  Put32(o, compression);
  Put32(o, static_cast<uint32_t>(pixels.size()));
  Put32(o, 0);
  Put32(o, 0);
  Put32(o, static_cast<uint32_t>(table.size()));
  Put32(o, 0);
  for (uint32_t m : masks) Put32(o, m);
  for (const gdi::RgbQuad& c : table) {
    o.push_back(c.blue);
    o.push_back(c.green);
    o.push_back(c.red);
    o.push_back(0);
  }
  o.insert(o.end(), pixels.begin(), pixels.end());
  return o;
}

// A 12-byte header (16-bit sizes), its colour table of 3-byte entries, and pixels.
Bytes CoreDib(int w, int h, int bpp, const std::vector<gdi::RgbQuad>& table, const Bytes& pixels) {
  Bytes o;
  Put32(o, 12);
  Put16(o, static_cast<uint32_t>(w));
  Put16(o, static_cast<uint32_t>(h));
  Put16(o, 1);
  Put16(o, static_cast<uint32_t>(bpp));
  for (const gdi::RgbQuad& c : table) o.insert(o.end(), {c.blue, c.green, c.red});
  o.insert(o.end(), pixels.begin(), pixels.end());
  return o;
}

Bytes BmpFile(const Bytes& dib, size_t table_and_header) {
  Bytes o = {'B', 'M'};
  Put32(o, static_cast<uint32_t>(14 + dib.size()));
  Put32(o, 0);
  Put32(o, static_cast<uint32_t>(14 + table_and_header));
  o.insert(o.end(), dib.begin(), dib.end());
  return o;
}

Bytes Bmp(int w, int h, int bpp, const std::vector<gdi::RgbQuad>& table, const Bytes& pixels, uint32_t compression = 0,
          const std::vector<uint32_t>& masks = {}) {
  return BmpFile(PackedDib(w, h, bpp, table, pixels, compression, masks), 40 + masks.size() * 4 + table.size() * 4);
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Pixel (x, y) from the top of a bitmap picture.
gdi::ColorRef PixelOf(const Picture& p, int x, int y) { return test::BitmapPixel(p.Handle(), x, y); }

int Depth(const Picture& p) {
  gdi::BitmapObject o;
  return gdi::GetObjectA(p.Handle(), sizeof o, &o) ? o.bmBitsPixel : 0;
}

const std::vector<gdi::RgbQuad> kFour = {{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};

std::vector<gdi::RgbQuad> Table256() {
  std::vector<gdi::RgbQuad> t = kFour;
  t.resize(256, gdi::RgbQuad{7, 7, 7, 0});
  return t;
}

TEST(BmpReader, ReadsEveryDepthAndOrder) {
  struct Case {
    const char* name;
    Bytes file;
    int bpp;
  };
  // Each is 3 × 2: top row red, green, blue; bottom row black, red, green (rows stored bottom-up).
  const Case cases[] = {
      {"4-bit", Bmp(3, 2, 4, kFour, {0x01, 0x20, 0, 0, 0x12, 0x30, 0, 0}), 4},
      {"8-bit", Bmp(3, 2, 8, kFour, {0, 1, 2, 0, 1, 2, 3, 0}), 8},
      {"24-bit", Bmp(3, 2, 24, {}, {0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0}),
       24},
      {"32-bit", Bmp(3, 2, 32, {}, {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0}),
       32},
      // 5-5-5: red 0x7C00, green 0x03E0, blue 0x001F.
      {"16-bit", Bmp(3, 2, 16, {}, {0, 0, 0x00, 0x7C, 0xE0, 0x03, 0, 0, 0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0}), 16},
      // 5-6-5 bit fields: red 0xF800, green 0x07E0, blue 0x001F; read as 24 bits.
      {"bit fields",
       Bmp(3, 2, 16, {}, {0, 0, 0x00, 0xF8, 0xE0, 0x07, 0, 0, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0}, 3,
           {0xF800, 0x07E0, 0x001F}),
       24},
      // RLE8: bottom row as a run then a literal pair made of runs, end of line, top row as a
      // padded literal, end of bitmap.
      {"RLE8", Bmp(3, 2, 8, kFour, {1, 0, 1, 1, 1, 2, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}, 1), 8},
      // RLE4: bottom row literal 0 1 2, end of line, top row run "1 2 3" as literal, end.
      {"RLE4", Bmp(3, 2, 4, kFour, {0, 3, 0x01, 0x20, 0, 0, 0, 3, 0x12, 0x30, 0, 1}, 2), 4},
      // The 12-byte header: a table of 3-byte entries (all 256 of them, as 8 bits promise).
      {"12-byte header", BmpFile(CoreDib(3, 2, 8, Table256(), {0, 1, 2, 0, 1, 2, 3, 0}), 12 + 256 * 3), 8},
  };
  const gdi::ColorRef top[3] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)};
  const gdi::ColorRef bottom[3] = {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 255, 0)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PicturePtr p = PictureFromBytes(c.file);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->PixelWidth(), 3);
    EXPECT_EQ(p->PixelHeight(), 2);
    EXPECT_EQ(Depth(*p), c.bpp);
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(PixelOf(*p, x, 0), top[x]) << x;
      EXPECT_EQ(PixelOf(*p, x, 1), bottom[x]) << x;
    }
  }
}

TEST(BmpReader, TopDownAndOneBit) {
  // 1 bit, top-down (negative height): top row 1 0 1, bottom row 0 1 0.
  Bytes dib = PackedDib(3, 2, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0});
  dib[8] = 0xFE;  // height -2
  dib[9] = dib[10] = dib[11] = 0xFF;
  PicturePtr p = PictureFromBytes(BmpFile(dib, 48));
  ASSERT_TRUE(p);
  EXPECT_EQ(PixelOf(*p, 0, 0), Rgb(255, 255, 255));
  EXPECT_EQ(PixelOf(*p, 1, 0), Rgb(0, 0, 0));
  EXPECT_EQ(PixelOf(*p, 1, 1), Rgb(255, 255, 255));
}

TEST(BmpReader, RefusesFilesThatDoNotHoldWhatTheyPromise) {
  Bytes good = Bmp(3, 2, 24, {}, Bytes(24, 0));
  Bytes truncated(good.begin(), good.end() - 1);
  Bytes huge = good;
  huge[18 + 3] = 0x7F;  // width 0x7F000003
  Bytes bad_bpp = good;
  bad_bpp[28] = 7;
  Bytes bad_offset = good;
  bad_offset[10] = 0xFF;
  bad_offset[11] = 0xFF;
  Bytes rle_top_down = Bmp(3, 2, 8, kFour, {0, 1}, 1);
  rle_top_down[22] = 0xFE;
  rle_top_down[23] = rle_top_down[24] = rle_top_down[25] = 0xFF;
  for (const Bytes* b : {&truncated, &huge, &bad_bpp, &bad_offset, &rle_top_down}) {
    EXPECT_FALSE(ReadBmp(*b));
  }
  // An RLE stream that runs off the image is cut at the edge, never written outside.
  Bytes wild = Bmp(2, 2, 8, kFour, {255, 1, 0, 2, 200, 200, 40, 2, 0, 1}, 1);
  EXPECT_TRUE(ReadBmp(wild));
}

// A 5 × 4 screen with a 4 × 3 frame at (1, 1) (optionally interlaced), 9 rows when
// interlaced so every pass has rows; index 3 transparent, background index 2.
void WriteGif(const std::string& path, bool interlaced) {
  const int fh = interlaced ? 9 : 3;
  int error = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_TRUE(g);
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 200}, {9, 9, 9}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(g, true);
  ASSERT_EQ(EGifPutScreenDesc(g, 5, fh + 1, 2, 2, map), GIF_OK);
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 3;
  GifByteType ext[4];
  const size_t n = EGifGCBToExtension(&gcb, ext);
  ASSERT_EQ(EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext), GIF_OK);
  ASSERT_EQ(EGifPutImageDesc(g, 1, 1, 4, fh, interlaced, nullptr), GIF_OK);
  std::vector<std::vector<GifPixelType>> rows;
  for (int y = 0; y < fh; ++y) rows.push_back({GifPixelType(y % 4), GifPixelType((y + 1) % 4), 3, GifPixelType(y & 1)});
  // Interlaced rows are written pass by pass: every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
  std::vector<int> order;
  if (interlaced) {
    for (int y = 0; y < fh; y += 8) order.push_back(y);
    for (int y = 4; y < fh; y += 8) order.push_back(y);
    for (int y = 2; y < fh; y += 4) order.push_back(y);
    for (int y = 1; y < fh; y += 2) order.push_back(y);
  } else {
    for (int y = 0; y < fh; ++y) order.push_back(y);
  }
  for (int y : order) ASSERT_EQ(EGifPutLine(g, rows[static_cast<size_t>(y)].data(), 4), GIF_OK);
  GifFreeMapObject(map);
  ASSERT_EQ(EGifCloseFile(g, &error), GIF_OK);
}

TEST(GifReader, MatchesGiflibAndShowsTheCallersBackgroundThroughTransparency) {
  const gdi::ColorRef background = Rgb(10, 20, 30);
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "plain");
    test::TempDir dir;
    const std::string path = dir.File("t.gif");
    WriteGif(path, interlaced);
    PicturePtr p = LoadPicture(FromUtf8(path), background);
    ASSERT_TRUE(p);

    // giflib's own reading of the same file (DGifSlurp puts interlaced rows in place).
    int error = 0;
    GifFileType* g = DGifOpenFileName(path.c_str(), &error);
    ASSERT_TRUE(g);
    ASSERT_EQ(DGifSlurp(g), GIF_OK);
    EXPECT_EQ(p->PixelWidth(), g->SWidth);
    EXPECT_EQ(p->PixelHeight(), g->SHeight);
    const SavedImage& f = g->SavedImages[0];
    for (int y = 0; y < g->SHeight; ++y) {
      for (int x = 0; x < g->SWidth; ++x) {
        // Transparent pixels, and the screen outside the frame, show the caller's background.
        gdi::ColorRef expected = background;
        const int fx = x - f.ImageDesc.Left, fy = y - f.ImageDesc.Top;
        if (fx >= 0 && fy >= 0 && fx < f.ImageDesc.Width && fy < f.ImageDesc.Height) {
          const int index = f.RasterBits[fy * f.ImageDesc.Width + fx];
          if (index != 3) {
            const GifColorType c = g->SColorMap->Colors[index];
            expected = Rgb(c.Red, c.Green, c.Blue);
          }
        }
        EXPECT_EQ(PixelOf(*p, x, y), expected) << x << "," << y;
      }
    }
    DGifCloseFile(g, &error);
    // Without a background the button face shows through.
    PicturePtr plain = LoadPicture(FromUtf8(path));
    ASSERT_TRUE(plain);
    EXPECT_EQ(PixelOf(*plain, 0, 0), gdi::ResolveColor(gdi::kButtonFace));
  }
}

// A GIF made by hand: a screen with a two-colour table (black, white) and one frame whose
// image data is `lzw` (minimum code size 2: clear 4, end 5, three-bit codes at first).
Bytes HandGif(int screen_w, int screen_h, int left, int top, int frame_w, int frame_h, const Bytes& lzw) {
  Bytes g = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(g, static_cast<uint32_t>(screen_w));
  Put16(g, static_cast<uint32_t>(screen_h));
  g.insert(g.end(), {0x80, 1, 0, 0, 0, 0, 255, 255, 255, ','});  // background index 1 (white)
  for (int v : {left, top, frame_w, frame_h}) Put16(g, static_cast<uint32_t>(v));
  g.insert(g.end(), {0, 2, static_cast<uint8_t>(lzw.size())});
  g.insert(g.end(), lzw.begin(), lzw.end());
  g.insert(g.end(), {0, ';'});
  return g;
}
const Bytes kOneBlackPixel = {0x44, 0x01};   // clear, 0, end
const Bytes kTwoWhitePixels = {0x4C, 0x0A};  // clear, 1, 1, end

// A frame off the edge of the screen is cut to it; one wholly outside leaves the screen its
// background colour. A frame larger than its data could ever hold (a 30-byte file declaring
// 169 million pixels) is refused before anything is allocated for it.
TEST(GifReader, ClipsFramesToTheScreenAndRefusesFramesTheDataCannotHold) {
  const struct {
    const char* name;
    Bytes file;
    std::vector<uint8_t> pixels;  // the screen's indexes, row by row; empty: unreadable
  } cases[] = {
      {"covers the screen", HandGif(1, 1, 0, 0, 1, 1, kOneBlackPixel), {0}},
      {"inside", HandGif(2, 2, 1, 1, 1, 1, kOneBlackPixel), {1, 1, 1, 0}},
      {"cut at the right", HandGif(2, 2, 1, 0, 2, 1, {0x4C, 0x0A}), {1, 1, 1, 1}},
      {"cut at the bottom", HandGif(2, 1, 0, 0, 1, 2, {0x4C, 0x0A}), {1, 1}},
      {"outside", HandGif(2, 2, 3, 3, 1, 1, kOneBlackPixel), {1, 1, 1, 1}},
      {"data ends early", HandGif(4, 4, 1, 1, 2, 2, kOneBlackPixel), {}},
      {"frame past its data", HandGif(13000, 13000, 0, 0, 13000, 13000, kOneBlackPixel), {}},
      {"large frame past its data", HandGif(13000, 13000, 1, 1, 13000, 12999, kOneBlackPixel), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const raster::BitmapPtr b = ReadGif(c.file);
    if (c.pixels.empty()) {
      EXPECT_FALSE(b);
      continue;
    }
    ASSERT_TRUE(b);
    std::vector<uint8_t> got;
    for (int y = 0; y < b->height; ++y) got.insert(got.end(), b->RowPtr(y), b->RowPtr(y) + b->width);
    EXPECT_EQ(got, c.pixels);
  }
}

// Memory running out for a GIF's screen is the library's error 7, in the reader and through
// LoadPicture, and a frame its data cannot hold asks for no memory at all (a child process
// with little address space left; the sanitizers' shadow memory needs more than that).
TEST(GifReader, RunningOutOfMemoryIsError7) {
  if (test::kUnderAddressSanitizer || test::kUnderThreadSanitizer)
    GTEST_SKIP() << "the sanitizer needs the address space";
  test::TempDir dir;
  const std::string big = dir.File("big.gif");
  const Bytes screen = HandGif(13000, 13000, 0, 0, 1, 1, kOneBlackPixel);  // valid: 169 MB of screen
  std::ofstream(big, std::ios::binary)
      .write(reinterpret_cast<const char*>(screen.data()), static_cast<std::streamsize>(screen.size()));
  const Bytes hollow = HandGif(13000, 13000, 0, 0, 13000, 13000, kOneBlackPixel);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for 64 MiB more than the process maps now.
    long mapped_kb = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmSize:", 0) == 0) mapped_kb = std::stol(line.substr(7));
    }
    const rlim_t room = static_cast<rlim_t>(mapped_kb) * 1024 + (rlim_t{64} << 20);
    const rlimit limit{room, room};
    if (mapped_kb == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) test::ExitChild(10);
    int code = 0;
    try {
      if (ReadGif(hollow)) code |= 1;
    } catch (...) {
      code |= 2;  // it asked for the memory
    }
    try {
      if (ErrorNumberOf([&] { ReadGif(screen); }) != err::kOutOfMemory) code |= 4;
      if (ErrorNumberOf([&] { LoadPicture(FromUtf8(big)); }) != err::kOutOfMemory) code |= 8;
    } catch (...) {
      code |= 16;  // not the library's error
    }
    test::ExitChild(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: read, 2: asked for memory, 4: reader not 7, 8: LoadPicture not 7, 16: not an ErrorInfo";
}

Bytes CompressJpeg(int w, int h, int components, bool progressive = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  c.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * components);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * components; ++x) row[x] = static_cast<uint8_t>((x * 7 + y * 13) ^ (x * y));
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  Bytes result(out, out + size);
  jpeg_destroy_compress(&c);
  free(out);
  return result;
}

TEST(JpegReader, MatchesLibjpegTurbo) {
  for (int components : {3, 1}) {
    SCOPED_TRACE(components);
    const Bytes file = CompressJpeg(37, 21, components);
    PicturePtr p = PictureFromBytes(file);
    ASSERT_TRUE(p);
    EXPECT_EQ(Depth(*p), 24);
    const jpeg::test::PeerImage peer = jpeg::test::PeerDecode(file, jpeg::test::PeerColour::kBgr);
    ASSERT_TRUE(peer.ok) << peer.error;
    ASSERT_EQ(peer.width, 37);
    ASSERT_EQ(peer.height, 21);
    for (int y = 0; y < 21; ++y) {
      for (int x = 0; x < 37; ++x) {
        const uint8_t* bgr = &peer.pixels[(size_t(y) * 37 + x) * 3];
        ASSERT_EQ(PixelOf(*p, x, y), Rgb(bgr[2], bgr[1], bgr[0])) << x << "," << y;
      }
    }
  }
  // Cut inside the headers: no picture, and no crash.
  Bytes broken = CompressJpeg(16, 16, 3);
  broken.resize(40);
  EXPECT_FALSE(PictureFromBytes(broken));
}

TEST(JpegReader, ScaleForAFitDividesTheSizeExactlyAndKeepsTwiceTheDrawnPixels) {
  struct Case {
    uint32_t w, h;
    JpegFit fit;
    int32_t scale;
  };
  const Case cases[] = {
      {2560, 1600, {264, 220}, 4},  // drawn 264 x 165: 1/8 would leave 320 x 200, less than twice
      {5120, 2880, {264, 220}, 8},  // 640 x 360 for 264 x 149
      {5120, 2884, {264, 220}, 4},  // 2884 is not a multiple of 8: 1/8 would change the proportions
      {5121, 2880, {264, 220}, 1},  {400, 300, {800, 600}, 1},  // never enlarged: drawn at its own size
      {4000, 3000, {0, 0}, 1},                                  // no fit: the whole picture
      {4000, 3000, {1000, 100}, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReducedJpegScale(c.w, c.h, c.fit), c.scale)
        << c.w << "x" << c.h << " in " << c.fit.width << "x" << c.fit.height;
  }
}

// At 1/8 a progressive file without subsampling (here grey) is read only up to its first DC
// scan, one with subsampled colour whole; the pixels are those of libjpeg-turbo's own decode
// of the whole file at that scale, within a level for the DC read at half precision.
TEST(JpegReader, ReducedDecodeMatchesLibjpegTurboAtThatScale) {
  for (const bool progressive : {true, false}) {
    for (int components : {3, 1}) {
      SCOPED_TRACE(::testing::Message() << components << (progressive ? " progressive" : ""));
      const Bytes file = CompressJpeg(256, 128, components, progressive);
      raster::BitmapPtr b = ReadJpeg(file, JpegFit{16, 16});
      ASSERT_TRUE(b);
      ASSERT_EQ(b->width, 32);
      ASSERT_EQ(b->height, 16);
      const jpeg::test::PeerImage peer = jpeg::test::PeerDecode(file, jpeg::test::PeerColour::kBgr, 8);
      ASSERT_TRUE(peer.ok) << peer.error;
      ASSERT_EQ(peer.width, 32);
      ASSERT_EQ(peer.height, 16);
      const size_t row_bytes = size_t(peer.width) * 3;
      for (int y = 0; y < 16; ++y) {
        const uint8_t* row = &peer.pixels[size_t(y) * row_bytes];
        // A progressive file stops after its first DC scan, whose values lack their last bit
        // (a quantiser of 5 here: within one level).
        for (size_t i = 0; i < row_bytes; ++i) {
          ASSERT_LE(std::abs(int{row[i]} - int{b->RowPtr(y)[i]}), progressive ? 1 : 0) << "row " << y << " byte " << i;
        }
      }
      // Cut after its DC scans, a progressive file is still drawn at 1/8.
      if (progressive) {
        Bytes cut = file;
        cut.resize(cut.size() / 2);
        EXPECT_TRUE(ReadJpeg(cut, JpegFit{16, 16}));
      }
    }
  }
}

Bytes ReadFixture(const char* name) {
  std::ifstream in(std::string(QOR_SOURCE_DIR) + "/tests/data/platform/photos/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Real photographs, progressive with the usual script, whose last scan refines the luminance
// AC coefficients' lowest bit: decoded at 1/4 the reader draws the picture without that scan
// (the same pixels as the file cut before it; at 1/2 the larger transform needs it), and at
// both scales stays within 1.5 levels RMS of libjpeg-turbo's decode of the whole file at that
// scale (44.6 dB), as its estimate promises.
TEST(JpegReader, ReducedProgressiveDecodeLeavesTheLastRefinementUnread) {
  for (const char* name : {"autumn_progressive_420.jpg", "autumn_progressive_444.jpg"}) {
    const Bytes file = ReadFixture(name);
    ASSERT_GT(file.size(), 1000u) << name;
    size_t last_scan = 0;
    for (size_t i = 0; i + 1 < file.size(); ++i) {
      if (file[i] == 0xFF && file[i + 1] == 0xDA) last_scan = i;
    }
    Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(last_scan));
    cut.insert(cut.end(), {0xFF, 0xD9});
    for (const int scale : {4, 2}) {
      SCOPED_TRACE(::testing::Message() << name << " at 1/" << scale);
      const JpegFit fit{512 / scale / 2, 320 / scale / 2};
      ASSERT_EQ(ReducedJpegScale(512, 320, fit), scale);
      raster::BitmapPtr b = ReadJpeg(file, fit);
      raster::BitmapPtr without_last = ReadJpeg(cut, fit);
      ASSERT_TRUE(b && without_last);
      const jpeg::test::PeerImage peer = jpeg::test::PeerDecode(file, jpeg::test::PeerColour::kBgr, scale);
      ASSERT_TRUE(peer.ok) << peer.error;
      ASSERT_EQ(b->width, peer.width);
      ASSERT_EQ(b->height, peer.height);
      std::vector<uint8_t> ours;
      for (int y = 0; y < b->height; ++y) {
        const size_t row_bytes = size_t(b->width) * 3;
        ours.insert(ours.end(), b->RowPtr(y), b->RowPtr(y) + row_bytes);
        if (scale == 4) {
          ASSERT_TRUE(std::equal(b->RowPtr(y), b->RowPtr(y) + row_bytes, without_last->RowPtr(y))) << "row " << y;
        }
      }
      if (scale == 4) {
        EXPECT_NE(ours, peer.pixels);  // the last scan does change the picture a little
      }
      EXPECT_GE(jpeg::test::Psnr(ours, peer.pixels), 44.6);
    }
  }
  // Decoded whole, the last scan counts: the pixels are libjpeg-turbo's.
  const Bytes file = ReadFixture("autumn_progressive_420.jpg");
  raster::BitmapPtr whole = ReadJpeg(file);
  const jpeg::test::PeerImage peer = jpeg::test::PeerDecode(file, jpeg::test::PeerColour::kBgr);
  ASSERT_TRUE(whole && peer.ok);
  for (int y = 0; y < whole->height; ++y) {
    ASSERT_TRUE(std::equal(whole->RowPtr(y), whole->RowPtr(y) + size_t(whole->width) * 3,
                           &peer.pixels[size_t(y) * whole->width * 3]))
        << "row " << y;
  }
}

// An icon file with the given images (each a complete packed bitmap or PNG) and sizes.
Bytes IconFile(const std::vector<std::tuple<int, int, int, Bytes>>& images) {
  Bytes o;
  Put16(o, 0);
  Put16(o, 1);
  Put16(o, static_cast<uint32_t>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (const auto& [w, h, bpp, data] : images) {
    o.push_back(static_cast<uint8_t>(w));
    o.push_back(static_cast<uint8_t>(h));
    o.push_back(0);
    o.push_back(0);
    Put16(o, 1);
    Put16(o, static_cast<uint32_t>(bpp));
    Put32(o, static_cast<uint32_t>(data.size()));
    Put32(o, offset);
    offset += static_cast<uint32_t>(data.size());
  }
  for (const auto& image : images) o.insert(o.end(), std::get<3>(image).begin(), std::get<3>(image).end());
  return o;
}

// A w × w icon image: 32 bits with alpha (left half opaque red, right half clear), or 8 bits
// with a mask (everything blue, the right half masked out).
Bytes IconImage(int w, int bpp) {
  Bytes pixels;
  const size_t colour_stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  for (int y = 0; y < w; ++y) {
    Bytes row(colour_stride, 0);
    for (int x = 0; x < w; ++x) {
      if (bpp == 32) {
        row[4 * x + 2] = 255;
        row[4 * x + 3] = x < w / 2 ? 255 : 0;
      } else {
        row[x] = 1;
      }
    }
    pixels.insert(pixels.end(), row.begin(), row.end());
  }
  const size_t mask_stride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  for (int y = 0; y < w; ++y) {
    Bytes row(mask_stride, 0);
    for (int x = w / 2; x < w; ++x) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    pixels.insert(pixels.end(), row.begin(), row.end());
  }
  std::vector<gdi::RgbQuad> table;
  if (bpp == 8) table = {{0, 0, 0, 0}, {255, 0, 0, 0}};
  Bytes dib = PackedDib(w, 2 * w, bpp, table, pixels);
  return dib;
}

// A progressive file whose last scan is repeated: every scan is a pass over the whole image,
// so the reader stops at 100 scans and refuses the file as unreadable.
TEST(JpegReader, ManyScansAreRefused) {
  const Bytes file = CompressJpeg(64, 48, 3, true);  // ten scans
  size_t last_scan = 0;
  for (size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA) last_scan = i;
  }
  ASSERT_GT(last_scan, 0u);
  const Bytes scan(file.begin() + static_cast<std::ptrdiff_t>(last_scan), file.end() - 2);  // up to EOI
  const struct {
    int repeats;
    bool reads;
  } cases[] = {{0, true}, {90, true}, {91, false}, {10000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repeats);
    Bytes many(file.begin(), file.end() - 2);
    for (int i = 0; i < c.repeats; ++i) many.insert(many.end(), scan.begin(), scan.end());
    many.insert(many.end(), {0xFF, 0xD9});
    EXPECT_EQ(ReadJpeg(many) != nullptr, c.reads);
  }
}

TEST(IconLoading, PicksTheNearestSizeAndBlendsOverTheTarget) {
  test::TempDir dir;
  const std::string path = dir.File("two.ico");
  WriteFile(path, IconFile({{16, 16, 32, IconImage(16, 32)}, {32, 32, 8, IconImage(32, 8)}}));
  struct Case {
    int ask;
    int size;
    gdi::ColorRef left;  // the opaque half
  };
  const Case cases[] = {
      {32, 32, Rgb(0, 0, 255)}, {16, 16, Rgb(255, 0, 0)}, {20, 20, Rgb(255, 0, 0)}, {64, 64, Rgb(0, 0, 255)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ask);
    const gdi::HICON icon = gdi::LoadImageA(0, path, gdi::kImageIcon, c.ask, c.ask, gdi::kLrLoadFromFile);
    ASSERT_NE(icon, 0u);
    test::DibDc target(c.size + 2, c.size + 2, 24);
    gdi::FillSolid(target.dc(), 0, 0, c.size + 2, c.size + 2, Rgb(0, 200, 0));
    ASSERT_TRUE(gdi::DrawIconEx(target.dc(), 0, 0, icon, 0, 0, 0, 0, gdi::kDiNormal));
    EXPECT_EQ(target.Get(1, 1), c.left);
    EXPECT_EQ(target.Get(c.size - 2, 1), Rgb(0, 200, 0));  // transparent half
    EXPECT_EQ(target.Get(c.size + 1, 1), Rgb(0, 200, 0));  // beyond the icon
    EXPECT_TRUE(gdi::DestroyIcon(icon));
    EXPECT_FALSE(gdi::DestroyIcon(icon));
  }
  EXPECT_EQ(gdi::LoadImageA(0, dir.File("none.ico"), gdi::kImageIcon, 32, 32, gdi::kLrLoadFromFile), 0u);
  // As a picture, an icon keeps its type and the image nearest the standard size.
  PicturePtr p = LoadPicture(FromUtf8(path));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Type(), Picture::kIcon);
  EXPECT_EQ(p->PixelWidth(), 32);
}

raster::IconPtr FakePngDecoder(std::span<const uint8_t> png) {
  auto icon = std::make_shared<raster::Icon>();
  icon->width = icon->height = 2;
  icon->bgra.assign(16, 0);
  for (int i = 0; i < 4; ++i) {
    icon->bgra[4 * i] = static_cast<uint8_t>(png.size());  // blue = the PNG's byte count, as a witness
    icon->bgra[4 * i + 3] = 255;
  }
  return icon;
}

// A PNG image goes to the hook; with none set (a program that never started the library) the
// read fails with error 91 through every way of loading an icon, rather than losing the image.
TEST(IconLoading, PngImagesGoThroughTheHook) {
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
  const Bytes file = IconFile({{2, 2, 32, png}});
  test::TempDir dir;
  WriteFile(dir.File("png.ico"), file);
  const IconPngDecoder saved = GetIconPngDecoder();
  SetIconPngDecoder(nullptr);
  EXPECT_EQ(ErrorNumberOf([&] { (void)ReadIcon(file, 2, 2); }), err::kObjectNotSet);
  EXPECT_EQ(ErrorNumberOf([&] { (void)LoadPicture(FromUtf8(dir.File("png.ico"))); }), err::kObjectNotSet);
  EXPECT_EQ(ErrorNumberOf(
                [&] { (void)gdi::LoadImageA(0, dir.File("png.ico"), gdi::kImageIcon, 2, 2, gdi::kLrLoadFromFile); }),
            err::kObjectNotSet);
  SetIconPngDecoder(&FakePngDecoder);
  raster::IconPtr icon = ReadIcon(file, 2, 2);
  SetIconPngDecoder(saved);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->bgra[0], png.size());
}

TEST(PictureLoading, ReportsMissingAndUnreadableFiles) {
  test::TempDir dir;
  WriteFile(dir.File("junk.bmp"), Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  EXPECT_EQ(LoadPicture(u""), nullptr);
  EXPECT_EQ(ErrorNumberOf([&] { LoadPicture(FromUtf8(dir.File("none.bmp"))); }), 53);
  EXPECT_EQ(ErrorNumberOf([&] { LoadPicture(FromUtf8(dir.File("no/such/folder/x.bmp"))); }), 76);
  EXPECT_EQ(ErrorNumberOf([&] { LoadPicture(FromUtf8(dir.File("junk.bmp"))); }), 481);
  EXPECT_EQ(ErrorNumberOf([&] { LoadPicture(FromUtf8(dir.Path().string())); }), 53);
}

// A file longer than any picture within the pixel limit is refused before it is read, by
// every reader of picture files (sparse files: their length costs no disk).
TEST(PictureLoading, FilesLongerThanAnyPictureWithinTheLimitAreNotRead) {
  struct Restore {
    uint64_t saved = MaxPixels();
    ~Restore() { SetMaxPixels(saved); }
  } restore;
  SetMaxPixels(1);
  const uint64_t limit = MaxPictureFileBytes();
  EXPECT_EQ(limit, 8u + (16u << 20));
  test::TempDir dir;
  const std::string at_limit = dir.File("at_limit.bmp"), over = dir.File("over.bmp"), icon = dir.File("over.ico");
  WriteFile(at_limit, Bytes{'B', 'M'});
  std::filesystem::resize_file(at_limit, limit);
  WriteFile(over, Bytes{'B', 'M'});
  std::filesystem::resize_file(over, limit + 1);
  WriteFile(icon, Bytes{0, 0, 1, 0, 1, 0});
  std::filesystem::resize_file(icon, limit + 1);

  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadFileBytes(at_limit, bytes));
  EXPECT_EQ(bytes.size(), limit);
  errno = 0;
  EXPECT_FALSE(ReadFileBytes(over, bytes));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(ErrorNumberOf([&] { LoadPicture(FromUtf8(over)); }), 481);
  EXPECT_EQ(ReadIconFile(icon, 16, 16), nullptr);
}

// A large file is read in parts on several threads: every byte must land in its place, in
// both kinds of buffer.
TEST(PictureLoading, LargeFileReadInPartsHoldsEveryByteInPlace) {
  test::TempDir dir;
  const std::string path = dir.File("large.bmp");
  std::vector<uint8_t> written((size_t{20} << 20) + 3);
  uint32_t x = 12345;
  for (uint8_t& b : written) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  WriteFile(path, written);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(path, bytes));
  EXPECT_TRUE(bytes == written);
  UninitialisedVector<uint8_t> adopted;
  ASSERT_TRUE(ReadFileBytes(path, adopted));
  ASSERT_EQ(adopted.size(), written.size());
  EXPECT_EQ(std::memcmp(adopted.data(), written.data(), written.size()), 0);
}

TEST(PictureLoading, SavesAs24BitBmpAndReadsBack) {
  test::TempDir dir;
  PicturePtr p = PictureFromBytes(Bmp(3, 2, 8, kFour, {0, 1, 2, 0, 1, 2, 3, 0}));
  ASSERT_TRUE(p);
  // Backslashes in the path are separators too.
  std::string path = dir.File("out.bmp");
  SavePicture(*p, FromUtf8(path));
  PicturePtr back = LoadPicture(FromUtf8(path));
  ASSERT_TRUE(back);
  EXPECT_EQ(Depth(*back), 24);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelOf(*back, x, y), PixelOf(*p, x, y));
  }
  EXPECT_EQ(ErrorNumberOf([&] { SavePicture(*p, FromUtf8(dir.File("no/folder/x.bmp"))); }), 76);
  // A link named as the output is replaced by the file; what it points to is not written.
  std::filesystem::create_symlink(dir.File("elsewhere.bmp"), dir.File("link.bmp"));
  SavePicture(*p, FromUtf8(dir.File("link.bmp")));
  EXPECT_FALSE(std::filesystem::is_symlink(dir.File("link.bmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere.bmp")));
  EXPECT_EQ(ErrorNumberOf([&] { SavePicture(*p, FromUtf8(dir.File("x") + '\0' + ".bmp")); }), 52);
}

Bytes FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The banded JPEG -> BMP conversion writes the bytes of the whole decode saved as BMP: rows
// with padding (odd widths), several bands (a tall picture of wide rows), grey and progressive.
TEST(PictureLoading, JpegWrittenAsBmpInBandsIsTheWholeDecodeSaved) {
  test::TempDir dir;
  struct Case {
    int w, h, components;
    bool progressive;
  };
  for (const Case c : {Case{37, 21, 3, false}, Case{4001, 300, 3, true}, Case{1235, 1000, 1, false}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    const Bytes file = CompressJpeg(c.w, c.h, c.components, c.progressive);
    raster::BitmapPtr whole = ReadJpeg(file);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(WriteBmp24(*whole, dir.File("whole.bmp")));
    ASSERT_TRUE(WriteJpegAsBmp24(file, dir.File("bands.bmp"), Existing::kReplace));
    EXPECT_EQ(FileBytes(dir.File("bands.bmp")), FileBytes(dir.File("whole.bmp")));
  }
  // Not a JPEG the decoder reads: false, and the file there before is left as it was.
  Bytes broken = CompressJpeg(16, 16, 3);
  broken.resize(40);
  EXPECT_FALSE(WriteJpegAsBmp24(broken, dir.File("bands.bmp"), Existing::kReplace));
  const Bytes kept = FileBytes(dir.File("bands.bmp"));
  EXPECT_FALSE(kept.empty());
  // A write that fails raises the file error and leaves the earlier file whole, nothing beside it.
  testing::FailNextWrite(ENOSPC);
  EXPECT_EQ(
      ErrorNumberOf([&] { WriteJpegAsBmp24(CompressJpeg(64, 64, 3), dir.File("bands.bmp"), Existing::kReplace); }), 61);
  EXPECT_EQ(FileBytes(dir.File("bands.bmp")), kept);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
  // Without replacing, a taken name is error 58.
  EXPECT_EQ(ErrorNumberOf([&] { WriteJpegAsBmp24(CompressJpeg(8, 8, 3), dir.File("bands.bmp"), Existing::kKeep); }),
            58);
}

// A BMP read from a buffer it may take over keeps its rows where they were read when they
// are stored as a bitmap stores them, and is the bitmap of a plain read in every case.
TEST(BmpReader, BufferGivenUpGivesTheSameBitmap) {
  struct Case {
    const char* what;
    Bytes file;
    bool adopted;
  };
  const Bytes rows24(24, 0x5A);
  Bytes rows32(32, 0x11);
  for (size_t i = 3; i < rows32.size(); i += 4) rows32[i] = 0x80;  // alpha: composited, not adopted
  Case cases[] = {
      {"24-bit bottom-up", Bmp(3, 2, 24, {}, rows24), true},
      {"24-bit top-down", Bmp(3, -2, 24, {}, rows24), true},
      {"32-bit with alpha", Bmp(4, 2, 32, {}, rows32), false},
      {"8-bit with a table", Bmp(3, 2, 8, kFour, {0, 1, 2, 0, 1, 2, 3, 0}), false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const raster::BitmapPtr copied = ReadBmp(c.file);
    ASSERT_TRUE(copied);
    UninitialisedVector<uint8_t> buffer(c.file.begin(), c.file.end());
    const uint8_t* const read_at = buffer.data();
    const raster::BitmapPtr adopted = ReadBmp(std::move(buffer));
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->pixels.data() == read_at, c.adopted);
    EXPECT_EQ(adopted->top_down, copied->top_down);
    EXPECT_EQ(adopted->bpp, copied->bpp);
    EXPECT_EQ(Bytes(adopted->pixels.begin(), adopted->pixels.end()),
              Bytes(copied->pixels.begin(), copied->pixels.end()));
  }
  // Rows missing at the end: no bitmap either way.
  Bytes cut = Bmp(3, 2, 24, {}, rows24);
  cut.resize(cut.size() - 1);
  EXPECT_FALSE(ReadBmp(UninitialisedVector<uint8_t>(cut.begin(), cut.end())));
}

TEST(PictureLoading, PicturesFreeTheirHandles) {
  const size_t before = gdi::LiveHandleCount();
  {
    PicturePtr p = PictureFromBytes(Bmp(3, 2, 24, {}, Bytes(24, 0)));
    ASSERT_TRUE(p);
    EXPECT_EQ(gdi::LiveHandleCount(), before + 1);
  }
  EXPECT_EQ(gdi::LiveHandleCount(), before);
}

// Eight pixels, 4 × 2 from the top, with every kind of alpha: clear, nearly clear, half,
// nearly opaque, opaque.
constexpr uint8_t kAlphaPixels[8][4] = {{255, 0, 0, 0},    {0, 255, 0, 1},    {0, 0, 255, 127}, {200, 100, 50, 128},
                                        {10, 20, 30, 200}, {90, 80, 70, 254}, {1, 2, 3, 255},   {40, 50, 60, 0}};

// The same pixels as a 32-bit packed bitmap (bottom-up blue, green, red, alpha).
Bytes AlphaRows() {
  Bytes rows;
  for (int y = 1; y >= 0; --y) {
    for (int x = 0; x < 4; ++x) rows.insert(rows.end(), kAlphaPixels[y * 4 + x], kAlphaPixels[y * 4 + x] + 4);
  }
  return rows;
}

// The same pixels as an RGBA PNG, written by libpng.
Bytes AlphaPng() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 4;
  image.height = 2;
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, kAlphaPixels, 0, nullptr));
  Bytes png(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, kAlphaPixels, 0, nullptr));
  png.resize(size);
  return png;
}

TEST(BmpReader, AlphaIsCompositedOverTheBackgroundAsPngIs) {
  const gdi::ColorRef background = Rgb(30, 140, 250);
  png::PngDecoder decoder;
  png::BitmapRows expected;
  ASSERT_EQ(png::DecodePng(decoder, AlphaPng(), {250, 140, 30}, expected), png::DecodeError::kNone);

  Bytes v3 = PackedDib(4, 2, 32, {}, AlphaRows(), 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
  v3[0] = 56;  // a 56-byte header holds the four masks
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"32-bit RGB", Bmp(4, 2, 32, {}, AlphaRows())},
      {"bit fields in a 56-byte header", BmpFile(v3, 56)},
      {"alpha bit fields after a 40-byte header",
       Bmp(4, 2, 32, {}, AlphaRows(), 6, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PicturePtr p = PictureFromBytes(c.file, background);
    ASSERT_TRUE(p);
    EXPECT_EQ(Depth(*p), 24);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) {
        const png::Bgr e = expected.Pixel(x, y);
        EXPECT_EQ(PixelOf(*p, x, y), Rgb(e.red, e.green, e.blue)) << x << "," << y;
      }
    }
  }
  // Bit fields whose alpha is zero everywhere are opaque.
  Bytes opaque = AlphaRows();
  for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 0;
  PicturePtr p =
      PictureFromBytes(Bmp(4, 2, 32, {}, opaque, 6, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}), background);
  ASSERT_TRUE(p);
  EXPECT_EQ(PixelOf(*p, 0, 0), Rgb(0, 0, 255));
}

TEST(IconLoading, TwelveByteHeaderFindsItsMaskAfterThreeByteColours) {
  // 8 × 2, 1 bit, all white; mask rows (bottom first) 0x0F and 0xF0: 1 = clear.
  Bytes rows = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0x0F, 0xAA, 0x55, 0, 0xF0, 0x11, 0x22, 0x33};
  const Bytes file = IconFile({{8, 2, 1, CoreDib(8, 4, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, rows)}});
  raster::IconPtr icon = ReadIcon(file, 0, 0);
  ASSERT_TRUE(icon);
  ASSERT_EQ(icon->width, 8);
  ASSERT_EQ(icon->height, 2);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(icon->bgra[4 * x + 3], x < 4 ? 0 : 255) << "top " << x;
    EXPECT_EQ(icon->bgra[(8 + x) * 4 + 3], x < 4 ? 255 : 0) << "bottom " << x;
    EXPECT_EQ(icon->bgra[4 * x], 255);
  }
}

// Files that broke the readers (out-of-bounds reads, gigabyte allocations from a few bytes),
// with those the fuzzers found: each is refused, or read within its bytes.
TEST(PictureLoading, CrashersFailCleanlyWithNothingAllocated) {
  const std::filesystem::path dir = std::filesystem::path(QOR_SOURCE_DIR) / "tests/data/platform/crashers";
  struct Case {
    const char* name;
    int32_t error;  // of LoadPicture; 0 when it loads
  };
  const Case named[] = {
      {"ico_core_header_at_end.ico", 0},        // 1 × 1, 12-byte header, the last bytes of the file
      {"bmp_rle4_65535x65535.bmp", 481},        // 60 bytes
      {"gif_screen_32768x32768.gif", 481},      // 35 bytes
      {"ico_rle8_16384.ico", 481},              // 68 bytes
      {"jpeg_truncated_18000x18000.jpg", 481},  // 701 bytes
  };
  for (const Case& c : named) {
    SCOPED_TRACE(c.name);
    PicturePtr p;
    EXPECT_EQ(ErrorNumberOf([&] { p = LoadPicture(FromUtf8((dir / c.name).string())); }), c.error);
    EXPECT_EQ(p != nullptr, c.error == 0);
  }
  raster::IconPtr icon = ReadIconFile((dir / "ico_core_header_at_end.ico").string(), 0, 0);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->bgra, (Bytes{255, 255, 255, 255}));  // white, opaque: it has no mask

  const size_t before = gdi::LiveHandleCount();
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream f(entry.path(), std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ++files;
    (void)ReadIcon(data, 0, 0);
    (void)PictureFromBytes(data);
    ASSERT_EQ(gdi::LiveHandleCount(), before);
  }
  EXPECT_GE(files, 5);
}

// Each reader, the PNG decoder and cImage.Create take a picture of exactly the limit and
// refuse one pixel more.
TEST(PictureLoading, EveryReaderStopsAtThePixelLimit) {
  test::TempDir dir;
  const std::string gif = dir.File("t.gif");
  WriteGif(gif, false);  // a 5 × 4 screen
  const Bytes jpeg = CompressJpeg(6, 4, 3);
  const Bytes png = AlphaPng();
  const Bytes icon = IconFile({{4, 4, 32, IconImage(4, 32)}});
  struct Case {
    const char* name;
    uint64_t pixels;
    std::function<bool()> load;
  };
  const Case cases[] = {
      {"BMP", 6, [] { return PictureFromBytes(Bmp(3, 2, 24, {}, Bytes(24, 0))) != nullptr; }},
      {"RLE8 BMP", 6,
       [] {
         return PictureFromBytes(Bmp(3, 2, 8, kFour, {0, 1}, 1)) != nullptr;
       }},
      {"GIF", 20, [&] { return ErrorNumberOf([&] { LoadPicture(FromUtf8(gif)); }) == 0; }},
      {"JPEG", 24, [&] { return PictureFromBytes(jpeg) != nullptr; }},
      {"icon", 16, [&] { return ReadIcon(icon, 0, 0) != nullptr; }},
      {"icon scaled to 5 × 5", 25, [&] { return ReadIcon(icon, 5, 5) != nullptr; }},
      {"PNG", 8,
       [&] {
         png::PngDecoder decoder;
         png::BitmapRows out;
         return png::DecodePng(decoder, png, {}, out) == png::DecodeError::kNone;
       }},
      {"cImage.Create", 35, [] { return cImage().Create(7, 5, 24); }},
  };
  struct Restore {
    uint64_t saved = MaxPixels();
    ~Restore() { SetMaxPixels(saved); }
  } restore;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMaxPixels(c.pixels - 1);
    EXPECT_FALSE(c.load());
    SetMaxPixels(c.pixels);
    EXPECT_TRUE(c.load());
  }
}

// The tool sets the limit from --max-pixels and from QOR_MAX_PIXELS, and composites
// transparent GIF pixels over --background.
TEST(PictureLoading, ToolTakesTheLimitAndTheBackground) {
  test::TempDir dir;
  const std::string gif = dir.File("t.gif");
  WriteGif(gif, false);
  const std::string tool = std::string(QOR_BINARY_DIR) + "/qorbasic convert '" + gif + "' '" + dir.File("o.bmp") + "'";
  struct Case {
    std::string command;
    int code;
  };
  const Case cases[] = {
      {tool + " --max-pixels 19", 1},
      {"QOR_MAX_PIXELS=19 " + tool, 1},
      {"QOR_MAX_PIXELS=19 " + tool + " --max-pixels 20", 0},
      {tool + " --max-pixels 0", 2},
      {tool + " --background 0A141E", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::filesystem::remove(dir.File("o.bmp"));
    const test::ToolRun r = test::RunCommand(c.command + " 2>&1");
    EXPECT_EQ(r.code, c.code) << r.out;
    if (c.code == 1) {
      EXPECT_NE(r.out.find("481"), std::string::npos) << r.out;
    }
  }
  // The frame's transparent column (x = 3 on the screen) shows the background.
  PicturePtr out = LoadPicture(FromUtf8(dir.File("o.bmp")));
  ASSERT_TRUE(out);
  EXPECT_EQ(PixelOf(*out, 3, 1), Rgb(10, 20, 30));

  // So do a 32-bit BMP's clear pixels (the first of the alpha pixels; the seventh is opaque).
  WriteFile(dir.File("alpha.bmp"), Bmp(4, 2, 32, {}, AlphaRows()));
  const test::ToolRun r =
      test::RunTool("convert '" + dir.File("alpha.bmp") + "' '" + dir.File("a.bmp") + "' --background 0A141E");
  ASSERT_EQ(r.code, 0) << r.out;
  PicturePtr alpha = LoadPicture(FromUtf8(dir.File("a.bmp")));
  ASSERT_TRUE(alpha);
  EXPECT_EQ(PixelOf(*alpha, 0, 0), Rgb(10, 20, 30));
  EXPECT_EQ(PixelOf(*alpha, 2, 1), Rgb(3, 2, 1));
}

}  // namespace
}  // namespace qor::platform

namespace qor::platform {
namespace {

// A 24-bit bottom-up bitmap goes to the file straight from its rows; any other layout is
// converted row by row. Both give the same file for the same pixels.
TEST(BmpWriting, RowsWrittenStraightMatchConvertedRows) {
  test::TempDir dir;
  raster::BitmapPtr bottom_up = raster::MakeBitmap(5, 3, 24, false, raster::BitmapKind::kDevice);
  raster::BitmapPtr top_down = raster::MakeBitmap(5, 3, 24, true, raster::BitmapKind::kDevice);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 15; ++x) bottom_up->RowPtr(y)[x] = top_down->RowPtr(y)[x] = static_cast<uint8_t>(y * 15 + x);
  }
  ASSERT_TRUE(WriteBmp24(*bottom_up, dir.File("a.bmp")));
  ASSERT_TRUE(WriteBmp24(*top_down, dir.File("b.bmp")));
  std::ifstream a(dir.File("a.bmp"), std::ios::binary), b(dir.File("b.bmp"), std::ios::binary);
  const std::vector<uint8_t> bytes_a{std::istreambuf_iterator<char>(a), {}},
      bytes_b{std::istreambuf_iterator<char>(b), {}};
  EXPECT_EQ(bytes_a, EncodeBmp24(*top_down));
  EXPECT_EQ(bytes_a, bytes_b);
  ASSERT_EQ(bytes_a.size(), 54u + 3 * 16);
  EXPECT_EQ(bytes_a[54 + 2 * 16], 0);  // the top row is stored last
  EXPECT_EQ(bytes_a[54 + 15], 0);      // row padding
  EXPECT_EQ(bytes_a[54], 30);          // bottom row first
}

}  // namespace
}  // namespace qor::platform
