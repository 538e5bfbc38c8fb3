// Every file of the PNG suite against libpng decoding the same file at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#if __has_include(<spng.h>)
#include <spng.h>
// Defined only where the libspng header is found; elsewhere the libspng test is not compiled and
// libpng is the only peer.
#define QOR_TEST_SPNG 1
#endif

#include "png_reference.h"
#include "qor/imaging/png/png_decoder.h"

namespace qor::png {
namespace {

using test::ReadAll;
using test::ReferenceDecode;
using test::SuiteDir;
using test::ToRgb;

// The three channels differ, so swapping red and blue while blending over it changes the result; a
// grey background would hide that.
constexpr Bgr kBackground{0xE0, 0x80, 0x20};  // blue, green, red

// A leading 'x' marks the suite's corrupt files. Comparing that test with `corrupt` selects either
// group: "xs1n0g01.png" is kept only when `corrupt` is true.
std::vector<std::filesystem::path> SuiteFiles(bool corrupt) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(SuiteDir())) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".png") continue;
    if ((name[0] == 'x') == corrupt) files.push_back(entry.path());
  }
  // Directory iteration has no defined order; sorting makes runs and their failure output
  // repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// In both output forms: the bitmap the format keeps, and 24-bit bottom-up rows (with the
// file buffer handed to the decoder, which joins the image data inside it).
TEST(PngSuiteTest, EveryValidFileMatchesLibpng) {
  const auto files = SuiteFiles(false);
  // Without this, an empty or partly filled suite folder would pass, since the loop would have
  // little or nothing to compare.
  ASSERT_GT(files.size(), 150u);
  for (const auto& path : files) {
    for (const bool bottom_up_24 : {false, true}) {
      SCOPED_TRACE(path.filename().string() + (bottom_up_24 ? " (24-bit bottom-up)" : ""));
      const std::vector<uint8_t> file = ReadAll(path);
      const auto expected = ReferenceDecode(file, kBackground);
      ASSERT_TRUE(expected.has_value());
      // A new decoder for each file and form, so no state carries over from an earlier decode.
      PngDecoder decoder;
      decoder.SetBottomUp24(bottom_up_24);
      BitmapRows bitmap;
      if (bottom_up_24) {
        // This form calls the two decoding steps directly and hands over a temporary copy of the
        // file, which the decoder may change; `file` itself stays as read.
        ASSERT_EQ(decoder.ReadFile(Bytes(file.begin(), file.end())), DecodeError::kNone);
        ASSERT_EQ(decoder.DecodeImage([] { return kBackground; }, bitmap), DecodeError::kNone);
      } else {
        ASSERT_EQ(DecodePng(decoder, file, kBackground, bitmap), DecodeError::kNone);
      }
      if (bottom_up_24) {
        EXPECT_EQ(bitmap.bits, 24);
        EXPECT_FALSE(bitmap.top_down);
        // Exact size, row padding included: a missing or surplus row would fail here even if the
        // visible pixels matched.
        EXPECT_EQ(bitmap.rows.size(), bitmap.Stride() * static_cast<size_t>(bitmap.height));
      }
      const test::RgbImage ours = ToRgb(bitmap);
      // The sizes must agree before std::mismatch runs, because it takes no end for the second
      // range and reads as many bytes from it as the first one has.
      ASSERT_EQ(ours.width, expected->width);
      ASSERT_EQ(ours.height, expected->height);
      const auto diff = std::mismatch(ours.rgb.begin(), ours.rgb.end(), expected->rgb.begin());
      if (diff.first != ours.rgb.end()) {
        // The offset is 3 * (y * width + x) + channel, undone below. At width 32, offset 100 is
        // pixel 33, so x = 1, y = 1, channel 1 (green).
        const auto at = diff.first - ours.rgb.begin();
        ADD_FAILURE() << "first difference at pixel " << at / 3 % ours.width << "," << at / 3 / ours.width
                      << " channel " << at % 3 << ": " << int(*diff.first) << " vs " << int(*diff.second);
      }
    }
  }
}

#ifdef QOR_TEST_SPNG
// libspng as a second peer: its 8-bit RGBA with tRNS applied, composited the same way.
std::optional<test::RgbImage> SpngDecode(const std::vector<uint8_t>& file, Bgr bg) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
  spng_set_png_buffer(ctx, file.data(), file.size());
  spng_ihdr ihdr{};
  size_t size = 0;
  std::vector<uint8_t> rgba;
  // The && stops at the first failure, so the size is asked for only once the header has been
  // read.
  bool ok = spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
  if (ok) {
    rgba.resize(size);
    // SPNG_DECODE_TRNS turns tRNS into alpha; without it those pixels would come out opaque and
    // blend differently from ours.
    ok = spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
  }
  // Freed before the check, so failure and success both release the context.
  spng_ctx_free(ctx);
  if (!ok) return std::nullopt;
  test::RgbImage out{ihdr.width, ihdr.height, {}};
  for (size_t i = 0; i < rgba.size(); i += 4) {
    out.rgb.push_back(BlendChannel(rgba[i], bg.red, rgba[i + 3]));
    out.rgb.push_back(BlendChannel(rgba[i + 1], bg.green, rgba[i + 3]));
    out.rgb.push_back(BlendChannel(rgba[i + 2], bg.blue, rgba[i + 3]));
  }
  return out;
}

// Both output forms again: the bitmap the format keeps, and 24-bit bottom-up rows.
TEST(PngSuiteTest, EveryValidFileMatchesLibspng) {
  for (const auto& path : SuiteFiles(false)) {
    const std::vector<uint8_t> file = ReadAll(path);
    // Decoded once per file, since both output forms must give these same pixels.
    const auto expected = SpngDecode(file, kBackground);
    ASSERT_TRUE(expected.has_value());
    for (const bool bottom_up_24 : {false, true}) {
      SCOPED_TRACE(path.filename().string() + (bottom_up_24 ? " (24-bit bottom-up)" : ""));
      PngDecoder decoder;
      decoder.SetBottomUp24(bottom_up_24);
      BitmapRows bitmap;
      ASSERT_EQ(DecodePng(decoder, file, kBackground, bitmap), DecodeError::kNone);
      EXPECT_EQ(ToRgb(bitmap).rgb, expected->rgb);
    }
  }
}
#endif

// The corrupt files fail with a reason; the two whose only fault is a bad CRC load, since
// CRCs are not checked, and then give libpng's pixels.
TEST(PngSuiteTest, CorruptFilesFailCleanly) {
  // Keyed by file name. kNone marks the two files that must load despite their bad CRC.
  const std::map<std::string, DecodeError> expected_errors = {
      {"xc1n0g08.png", DecodeError::kUnsupported}, {"xc9n2c08.png", DecodeError::kUnsupported},
      {"xcrn0g04.png", DecodeError::kNotPng},      {"xd0n2c08.png", DecodeError::kUnsupported},
      {"xd3n2c08.png", DecodeError::kUnsupported}, {"xd9n2c08.png", DecodeError::kUnsupported},
      {"xdtn0g01.png", DecodeError::kNoImageData}, {"xlfn0g04.png", DecodeError::kNotPng},
      {"xs1n0g01.png", DecodeError::kNotPng},      {"xs2n0g01.png", DecodeError::kNotPng},
      {"xs4n0g01.png", DecodeError::kNotPng},      {"xs7n0g01.png", DecodeError::kNotPng},
      {"xcsn0g01.png", DecodeError::kNone},        {"xhdn0g08.png", DecodeError::kNone},
  };
  const auto files = SuiteFiles(true);
  // The loop visits only files on disk, so a listed file that is gone shows up only in this count;
  // a file not in the table makes at() below throw. Together they hold folder and table to the
  // same names.
  ASSERT_EQ(files.size(), expected_errors.size());
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = ReadAll(path);
    for (const bool bottom_up_24 : {false, true}) {
      SCOPED_TRACE(bottom_up_24 ? "24-bit bottom-up" : "as the format keeps it");
      PngDecoder decoder;
      decoder.SetBottomUp24(bottom_up_24);
      BitmapRows bitmap;
      const DecodeError e = DecodePng(decoder, file, kBackground, bitmap);
      EXPECT_EQ(e, expected_errors.at(name)) << DecodeErrorName(e);
      if (e == DecodeError::kNone) {
        // The reference decode also uses data with a bad CRC, so libpng can supply pixels for
        // these files.
        const auto reference = ReferenceDecode(file, kBackground);
        ASSERT_TRUE(reference.has_value());
        EXPECT_EQ(ToRgb(bitmap).rgb, reference->rgb);
      }
    }
  }
}

}  // namespace
}  // namespace qor::png
