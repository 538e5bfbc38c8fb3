// The public encoder object end to end: sampling from a device context, saving, and the
// libjpeg-turbo round trip for every sampling, odd sizes, comments and qualities.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "TempDir.h"
#include "jpeg_peer.h"
#include "jpeg_test_util.h"
#include "qor/core/automation/Registry.h"
#include "qor/imaging/jpeg/cJpeg.h"
#include "qor/imaging/jpeg/encoder_state.h"
#include "qor/imaging/jpeg/jpeg_tables.h"
#include "qor/imaging/jpeg/messages.h"
#include "qor/imaging/jpeg/settings.h"
#include "source_dc.h"

namespace qor::jpeg {
namespace {

using test::PeerDecode;
using test::PeerImage;
using test::RaisesError;
using test::SourceDc;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Sampling {
  const char* name;
  int f[6];
};
const Sampling kSamplings[] = {
    {"2x2,1x1,1x1", {2, 2, 1, 1, 1, 1}}, {"1x1,1x1,1x1", {1, 1, 1, 1, 1, 1}}, {"2x1,1x1,1x1", {2, 1, 1, 1, 1, 1}},
    {"1x2,1x1,1x1", {1, 2, 1, 1, 1, 1}}, {"4x4,1x1,1x1", {4, 4, 1, 1, 1, 1}}, {"2x2,2x2,2x2", {2, 2, 2, 2, 2, 2}},
    {"4x1,2x1,1x1", {4, 1, 2, 1, 1, 1}}, {"3x2,1x1,1x1", {3, 2, 1, 1, 1, 1}}, {"grey", {1, 1, 0, 0, 0, 0}},
};

std::vector<std::pair<int, int>> PeerFactors(const Sampling& s) {
  if (s.f[2] == 0) return {{1, 1}};
  return {{s.f[0], s.f[1]}, {s.f[2], s.f[3]}, {s.f[4], s.f[5]}};
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& rgb, int w, int h, const int f[6], int quality,
                            const Text& comment = u"") {
  SourceDc source(rgb, w, h);
  cJpeg jpeg;
  jpeg.Quality(quality);
  jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
  jpeg.Comment(comment);
  EXPECT_EQ(jpeg.SampleHDC(source.Dc(), w, h), 0);
  return jpeg.EncodeToMemory();
}

// Squared errors summed over several images, so that PSNR compares encoders rather than the
// rounding luck of one image of a few pixels.
struct ErrorSum {
  double squared = 0;
  size_t samples = 0;
  void Add(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) squared += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    samples += a.size();
  }
  double Db() const { return squared == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * samples / squared); }
};

TEST(CJpegRoundTripTest, PeerDecodesEverySamplingSizeAndQuality) {
  const int sizes[][2] = {{1, 1}, {8, 8}, {17, 9}, {255, 3}, {3, 40}, {64, 48}, {101, 67}};
  for (const Sampling& s : kSamplings) {
    for (int quality : {30, 75, 95}) {
      SCOPED_TRACE(testing::Message() << s.name << " q" << quality);
      // The peer once with its own quality scaling, once with our quantizers: the scaling
      // rounds differently (ours to nearest, its downwards), which alone costs a little.
      EncoderState tables;
      ApplyQuality(tables, quality);
      uint16_t lum[64], chr[64];
      for (int n = 0; n < 64; ++n) {
        lum[n] = static_cast<uint16_t>(tables.quant[0].values[kZigZagIndex[n]]);
        chr[n] = static_cast<uint16_t>(tables.quant[1].values[kZigZagIndex[n]]);
      }
      ErrorSum ours_sum, own_sum, same_sum;
      for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        const int w = size[0], h = size[1];
        const bool grey = s.f[2] == 0;
        const std::vector<uint8_t> rgb = test::PhotoLike(w, h, w + h);
        const std::vector<uint8_t> file = Encode(rgb, w, h, s.f, quality, quality == 75 ? u"Comentario" : u"");
        PeerImage ours = PeerDecode(file);
        ASSERT_TRUE(ours.ok) << ours.error;
        EXPECT_EQ(ours.warnings, 0) << ours.error;
        EXPECT_EQ(ours.width, w);
        EXPECT_EQ(ours.height, h);
        EXPECT_EQ(ours.components, grey ? 1 : 3);

        const std::vector<uint8_t> reference = grey ? test::Luma(rgb) : rgb;
        const int n = grey ? 1 : 3;
        PeerImage own = PeerDecode(test::PeerEncode(reference, w, h, n, quality, PeerFactors(s)));
        PeerImage same = PeerDecode(test::PeerEncode(reference, w, h, n, quality, PeerFactors(s), true, lum, chr));
        ASSERT_TRUE(own.ok && same.ok);
        ours_sum.Add(reference, ours.pixels);
        own_sum.Add(reference, own.pixels);
        same_sum.Add(reference, same.pixels);
        // Per image, only a gross loss counts: a few pixels carry too little signal for more.
        ErrorSum one_ours, one_same;
        one_ours.Add(reference, ours.pixels);
        one_same.Add(reference, same.pixels);
        EXPECT_GE(one_ours.Db(), std::min(one_same.Db(), 45.0) - 2.0) << "peer " << one_same.Db();
      }
      EXPECT_GE(ours_sum.Db(), same_sum.Db() - 0.5) << "peer with our quantizers";
      // Our quality scaling rounds to nearest where the peer's truncates, so at high quality
      // some of our quantizers are 2 where its are 1; that alone costs up to about 1 dB.
      EXPECT_GE(ours_sum.Db(), own_sum.Db() - (quality > 90 ? 1.0 : 0.5)) << "peer at its own scaling";
    }
  }
}

TEST(CJpegRoundTripTest, DummyBlocksDecodeWhenNoBlockEndsInZeros) {
  // A one-pixel checkerboard puts energy into the last zig-zag coefficient, so at quality 100
  // the single luminance block never ends on a zero run; its MCU still has three dummy blocks.
  std::vector<uint8_t> rgb(8 * 8 * 3);
  for (int i = 0; i < 64; ++i) std::fill_n(rgb.begin() + 3 * i, 3, ((i / 8 + i % 8) % 2) ? 255 : 0);
  SourceDc source(rgb, 8, 8);
  cJpeg jpeg;
  jpeg.Quality(100);
  ASSERT_EQ(jpeg.SampleHDC(source.Dc(), 8, 8), 0);
  ASSERT_NE(StateOf(jpeg).components[0].coefficients[63], 0);
  PeerImage img = PeerDecode(jpeg.EncodeToMemory());
  ASSERT_TRUE(img.ok) << img.error;
  EXPECT_EQ(img.warnings, 0) << img.error;
  EXPECT_GT(test::Psnr(rgb, img.pixels), 30.0);
}

TEST(CJpegRoundTripTest, ChromaStaysAlignedAtSizesThatAreNotMultiples) {
  // Red left of column (or row) 8, blue from there on, 13 pixels across at 4x4 sampling: each
  // chroma sample must cover exactly 4 pixels, so the columns 8..11 decode as pure blue.
  const int n = 13;
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "edge across rows" : "edge across columns");
    std::vector<uint8_t> rgb(size_t(n) * n * 3);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        uint8_t* p = rgb.data() + (size_t(y) * n + x) * 3;
        bool blue = (vertical ? y : x) >= 8;
        p[0] = blue ? 0 : 255;
        p[2] = blue ? 255 : 0;
      }
    const int f[6] = {4, 4, 1, 1, 1, 1};
    PeerImage img = PeerDecode(Encode(rgb, n, n, f, 100));
    ASSERT_TRUE(img.ok) << img.error;
    for (int a = 0; a < n; ++a) {
      for (int b = 8; b < 12; ++b) {
        int x = vertical ? a : b, y = vertical ? b : a;
        const uint8_t* p = img.pixels.data() + (size_t(y) * n + x) * 3;
        EXPECT_LT(p[0], 40) << "red at " << x << "," << y;
        EXPECT_GT(p[2], 215) << "blue at " << x << "," << y;
      }
    }
  }
}

TEST(CJpegSampleTest, ComponentGeometry) {
  struct Case {
    int w, h;
    int f[6];
    std::vector<std::pair<int, int>> blocks;  // blocks across and down per component
  } cases[] = {
      {16, 16, {2, 2, 1, 1, 1, 1}, {{2, 2}, {1, 1}, {1, 1}}},
      {17, 9, {2, 2, 1, 1, 1, 1}, {{3, 2}, {2, 1}, {2, 1}}},
      {8, 8, {2, 2, 1, 1, 1, 1}, {{1, 1}, {1, 1}, {1, 1}}},
      {100, 20, {4, 1, 2, 1, 1, 1}, {{13, 3}, {7, 3}, {4, 3}}},
      {30, 30, {1, 1, 0, 0, 0, 0}, {{4, 4}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rgb = test::PhotoLike(c.w, c.h);
    SourceDc source(rgb, c.w, c.h);
    cJpeg jpeg;
    jpeg.SetSamplingFrequencies(c.f[0], c.f[1], c.f[2], c.f[3], c.f[4], c.f[5]);
    ASSERT_EQ(jpeg.SampleHDC(source.Dc(), c.w, c.h), 0);
    const EncoderState& s = StateOf(jpeg);
    EXPECT_EQ(s.precision, 8);
    ASSERT_EQ(s.components.size(), c.blocks.size());
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(s.components[i].id, int(i + 1));
      EXPECT_EQ(s.components[i].blocks_wide, c.blocks[i].first) << c.w << "x" << c.h << " component " << i;
      EXPECT_EQ(s.components[i].blocks_high, c.blocks[i].second) << c.w << "x" << c.h << " component " << i;
      EXPECT_EQ(s.components[i].coefficients.size(), size_t(64) * c.blocks[i].first * c.blocks[i].second);
    }
  }
}

TEST(CJpegSampleTest, WhiteGreyscaleGivesDc127) {
  std::vector<uint8_t> rgb(20 * 12 * 3, 255);
  SourceDc source(rgb, 20, 12);
  cJpeg jpeg;
  jpeg.SetSamplingFrequencies(1, 1, 0, 0, 0, 0);
  ASSERT_EQ(jpeg.SampleHDC(source.Dc(), 20, 12), 0);
  const Coefficients& coef = StateOf(jpeg).components[0].coefficients;
  ASSERT_EQ(coef.size(), 64u * 6);
  for (size_t i = 0; i < coef.size(); ++i) EXPECT_EQ(coef[i], i % 64 == 0 ? 127 : 0) << i;
}

TEST(CJpegSampleTest, SourceOffsetReadsTheRectangle) {
  const int w = 40, h = 30;
  std::vector<uint8_t> big = test::PhotoLike(w, h, 3);
  std::vector<uint8_t> crop(size_t(24) * 16 * 3);
  for (int y = 0; y < 16; ++y)
    std::copy_n(big.begin() + (size_t(y + 5) * w + 7) * 3, 24 * 3, crop.begin() + size_t(y) * 24 * 3);
  SourceDc whole(big, w, h), part(crop, 24, 16);
  cJpeg a, b, c;
  ASSERT_EQ(a.SampleHDC(whole.Dc(), 24, 16, 7, 5), 0);
  ASSERT_EQ(b.SampleHDC(part.Dc(), 24, 16), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(StateOf(a).components[i].coefficients, StateOf(b).components[i].coefficients);
  ASSERT_EQ(c.SampleHDC(whole.Dc(), 24, 16), 0);  // offsets omitted: the origin
  EXPECT_NE(StateOf(c).components[0].coefficients, StateOf(a).components[0].coefficients);
}

TEST(CJpegSampleTest, FailuresAndHandles) {
  std::vector<uint8_t> rgb = test::PhotoLike(16, 16);
  SourceDc source(rgb, 16, 16);
  const size_t handles = gdi::LiveHandleCount();
  cJpeg jpeg;
  ASSERT_EQ(jpeg.SampleHDC(source.Dc(), 16, 16), 0);
  EXPECT_EQ(gdi::LiveHandleCount(), handles) << "the work surface must be freed";
  EXPECT_EQ(jpeg.SampleHDC(source.Dc(), 0, 16), 1);
  EXPECT_EQ(StateOf(jpeg).width, 0);  // recorded before the failure
  EXPECT_EQ(StateOf(jpeg).components[0].coefficients.size(), 64u * 4) << "earlier blocks are kept";
  EXPECT_TRUE(RaisesError([&] { (void)jpeg.SampleHDC(source.Dc(), 2147483647, 1); }, 6));
  EXPECT_EQ(gdi::LiveHandleCount(), handles);
}

TEST(CJpegSaveTest, SavingTwiceGivesTheSameFileAndAnEmptyNameGivesOne) {
  qor::test::TempDir dir;
  std::vector<uint8_t> rgb = test::PhotoLike(30, 20);
  SourceDc source(rgb, 30, 20);
  cJpeg jpeg;
  ASSERT_EQ(jpeg.SampleHDC(source.Dc(), 30, 20), 0);

  EXPECT_EQ(jpeg.SaveFile(u""), 1);
  EXPECT_EQ(StateOf(jpeg).dc[0].CodeCount(), 0) << "an empty name builds no tables";

  const std::string first = dir.File("a.jpg"), second = dir.File("b.jpg");
  EXPECT_EQ(jpeg.SaveFile(FromUtf8(first)), 0);
  EXPECT_EQ(jpeg.SaveFile(FromUtf8(second)), 0);
  EXPECT_EQ(ReadFile(first), ReadFile(second)) << "saving twice gives identical files";
  PeerImage img = PeerDecode(ReadFile(first));
  EXPECT_TRUE(img.ok && img.warnings == 0) << img.error;
}

// A name already taken is never written through: an existing file (read-only and hidden ones
// included) or a dangling link gives 2, a folder of that name fails the creation (58), a missing
// folder 76; the name is left as it was and nothing appears elsewhere.
TEST(CJpegSaveTest, NamesAlreadyTakenAreLeftAsTheyWere) {
  qor::test::TempDir dir;
  std::vector<uint8_t> rgb = test::PhotoLike(30, 20);
  SourceDc source(rgb, 30, 20);
  cJpeg jpeg;
  ASSERT_EQ(jpeg.SampleHDC(source.Dc(), 30, 20), 0);
  const std::string elsewhere = dir.File("elsewhere.jpg");
  struct Case {
    const char* name;
    std::string file;
    std::function<void(const std::string&)> make;
    int result;     // of SaveFile, when it returns
    int32_t error;  // raised instead, when not 0
  };
  const Case cases[] = {
      {"a plain file", "plain.jpg", [](const std::string& p) { std::ofstream(p) << "keep"; }, 2, 0},
      {"a read-only file", "ro.jpg",
       [](const std::string& p) {
         std::ofstream(p) << "keep";
         chmod(p.c_str(), 0444);
       },
       2, 0},
      {"a hidden file", ".hidden.jpg", [](const std::string& p) { std::ofstream(p) << "keep"; }, 2, 0},
      {"a dangling link", "dangling.jpg", [&](const std::string& p) { std::filesystem::create_symlink(elsewhere, p); },
       2, 0},
      {"a folder", "folder.jpg", [](const std::string& p) { std::filesystem::create_directory(p); }, 0, 58},
      {"a missing folder", "missing/x.jpg", [](const std::string&) {}, 0, 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.file);
    c.make(path);
    const std::filesystem::file_status before = std::filesystem::symlink_status(path);
    auto contents = [&] { return std::filesystem::is_regular_file(path) ? ReadFile(path) : std::vector<uint8_t>(); };
    const std::vector<uint8_t> bytes = contents();
    if (c.error != 0) {
      EXPECT_TRUE(RaisesError([&] { (void)jpeg.SaveFile(FromUtf8(path)); }, c.error));
    } else {
      EXPECT_EQ(jpeg.SaveFile(FromUtf8(path)), c.result);
    }
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), before.type());
    EXPECT_EQ(contents(), bytes);
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
  }
}

TEST(CJpegSaveTest, NoSampledImageRaises9AndWritesNothing) {
  qor::test::TempDir dir;
  cJpeg fresh;
  EXPECT_TRUE(RaisesError([&] { (void)fresh.SaveFile(FromUtf8(dir.File("x.jpg"))); }, 9));
  std::vector<uint8_t> rgb = test::PhotoLike(16, 16);
  SourceDc source(rgb, 16, 16);
  cJpeg resampled;
  ASSERT_EQ(resampled.SampleHDC(source.Dc(), 16, 16), 0);
  resampled.SetSamplingFrequencies(1, 1, 1, 1, 1, 1);  // discards the sampled image
  EXPECT_TRUE(RaisesError([&] { (void)resampled.SaveFile(FromUtf8(dir.File("x.jpg"))); }, 9));
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.jpg")));
}

TEST(CJpegSaveTest, FailedSamplingAfterASuccessfulOneSavesNothing) {
  // The failed call records its size while the blocks are those of the earlier image; a file
  // of both would be corrupt, so saving refuses until an image is sampled again.
  qor::test::TempDir dir;
  std::vector<uint8_t> rgb = test::PhotoLike(40, 24);
  SourceDc source(rgb, 40, 24);
  cJpeg jpeg;
  ASSERT_EQ(jpeg.SampleHDC(source.Dc(), 40, 24), 0);
  ASSERT_EQ(jpeg.SampleHDC(source.Dc(), -3, 24), 1);
  EXPECT_TRUE(RaisesError([&] { (void)jpeg.SaveFile(FromUtf8(dir.File("x.jpg"))); }, 9));
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.jpg")));
  ASSERT_EQ(jpeg.SampleHDC(source.Dc(), 40, 24), 0);
  EXPECT_EQ(jpeg.SaveFile(FromUtf8(dir.File("x.jpg"))), 0);
}

TEST(CJpegAutomationTest, MembersByName) {
  ObjectPtr obj = Registry::Create("QorBasicLibrary362.cJpeg");
  ASSERT_TRUE(obj);
  std::vector<Variant> none;
  EXPECT_EQ(Invoke(obj, "quality", CallType::Method, none), Variant(int32_t(75)));
  std::vector<Variant> q{Variant(int32_t(101))};
  Invoke(obj, "Quality", CallType::Let, q);
  EXPECT_EQ(Invoke(obj, "Quality", CallType::Method, none), Variant(int32_t(75)));
  std::vector<Variant> bad{Variant(int32_t(2)), Variant(int32_t(2)), Variant(int32_t(0)),
                           Variant(int32_t(1)), Variant(int32_t(0)), Variant(int32_t(0))};
  EXPECT_TRUE(
      RaisesError([&] { Invoke(obj, "SetSamplingFrequencies", CallType::Method, bad); }, 1, msg::kInvalidSampling));
  std::vector<Variant> empty_name{Variant(u"")};
  EXPECT_EQ(Invoke(obj, "SaveFile", CallType::Method, empty_name), Variant(int32_t(1)));
  std::vector<Variant> comment{Variant(u"Hola")};
  Invoke(obj, "Comment", CallType::Let, comment);
  EXPECT_EQ(Invoke(obj, "Comment", CallType::Method, none), Variant(u"Hola"));
}

}  // namespace
}  // namespace qor::jpeg
