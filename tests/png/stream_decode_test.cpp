// The streamed decode to 24-bit bottom-up rows against the whole-image decode: the same
// errors, pixels and decoder state on images of every colour type, depth and interlace,
// whole, truncated, and with bytes of their compressed data changed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "png_reference.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/imaging/png/adam7.h"
#include "qor/imaging/png/png_decoder.h"

namespace qor::png {
namespace {

using test::PngWriter;

constexpr Bgr kBackground{0x10, 0x80, 0xF0};

struct ImageCase {
  uint8_t colour, depth, interlace;
  int width, height;
  int trns;  // 0 none, 1 a key (or alpha for the first palette entries), 2 a short palette with tRNS
};

// Filtered rows of random samples and filter types (some undefined), runs mixed in so the
// compressed data has matches as well as literals.
std::vector<uint8_t> RawImage(const ImageCase& c, std::mt19937& rng) {
  const int channels = c.colour == 2 ? 3 : c.colour == 4 ? 2 : c.colour == 6 ? 4 : 1;
  const int64_t bpp = int64_t{channels} * c.depth;
  int64_t size = 0;
  if (c.interlace) {
    for (const PassGeometry& p : Adam7Passes(c.width, c.height, bpp)) {
      if (p.HasData()) size += (p.row_bytes + 1) * p.rows;
    }
  } else {
    size = ((c.width * bpp + 7) / 8 + 1) * c.height;
  }
  std::vector<uint8_t> raw(static_cast<size_t>(size));
  // Every byte is a valid filtered byte, and filter types above 4 leave their row as it is.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(rng() % 7 < 3 ? 0 : rng());
  return raw;
}

std::vector<uint8_t> MakeFile(const ImageCase& c, std::mt19937& rng) {
  PngWriter w;
  w.Ihdr(c.width, c.height, c.depth, c.colour, c.interlace);
  if (c.colour == 3) {
    const size_t entries = c.trns == 2 ? 5 : 256;
    std::vector<uint8_t> plte(entries * 3);
    for (uint8_t& b : plte) b = static_cast<uint8_t>(rng());
    w.Chunk("PLTE", plte);
    if (c.trns != 0) w.Chunk("tRNS", {0, 128, 255, 7});
  } else if (c.trns != 0 && (c.colour == 0 || c.colour == 2)) {
    // A key of zero samples: a third of the random samples are zeros.
    w.Chunk("tRNS", std::vector<uint8_t>(c.colour == 0 ? 2 : 6, 0));
  }
  w.Idat(RawImage(c, rng)).Iend();
  return w.Bytes();
}

struct Outcome {
  DecodeError error;
  test::RgbImage rgb;
  std::vector<uint8_t> palette;
  int32_t sample_size_override;
  ColourTables tables;
};

// `chunk`: the new bytes of a window step, when streamed (0 for the decoder's own).
Outcome DecodeWith(const std::vector<uint8_t>& file, bool streamed, size_t chunk = 0) {
  PngDecoder decoder;
  decoder.SetBottomUp24(streamed);
  if (chunk != 0) decoder.SetWindowChunk(chunk);
  // State an earlier load left: the conversion must change it the same way in both paths.
  decoder.State().palette = {1, 2, 3};
  decoder.State().sample_size_override = 4;
  decoder.State().tables.full.fill({9, 9, 9, 0});
  BitmapRows bitmap;
  Outcome o{DecodeError::kNone, {}, {}, 0, {}};
  o.error = decoder.ReadFile(Bytes(file.begin(), file.end()));
  if (o.error == DecodeError::kNone) o.error = decoder.DecodeImage([] { return kBackground; }, bitmap);
  if (o.error == DecodeError::kNone) o.rgb = test::ToRgb(bitmap);
  if (streamed && o.error == DecodeError::kNone) {
    EXPECT_EQ(bitmap.bits, 24);
    EXPECT_FALSE(bitmap.top_down);
    for (int64_t y = 0; y < bitmap.height; ++y) {
      for (size_t i = static_cast<size_t>(bitmap.width) * 3; i < bitmap.Stride(); ++i) {
        EXPECT_EQ(bitmap.rows[y * bitmap.Stride() + i], 0) << "padding of row " << y;
      }
    }
  }
  o.palette = decoder.State().palette;
  o.sample_size_override = decoder.State().sample_size_override;
  o.tables = decoder.State().tables;
  return o;
}

void ExpectSameOutcomeAs(const Outcome& whole, const Outcome& streamed) {
  ASSERT_EQ(streamed.error, whole.error) << DecodeErrorName(streamed.error) << " vs " << DecodeErrorName(whole.error);
  EXPECT_EQ(streamed.rgb.width, whole.rgb.width);
  EXPECT_EQ(streamed.rgb.height, whole.rgb.height);
  EXPECT_TRUE(streamed.rgb.rgb == whole.rgb.rgb);
  EXPECT_EQ(streamed.palette, whole.palette);
  EXPECT_EQ(streamed.sample_size_override, whole.sample_size_override);
  EXPECT_EQ(streamed.tables.two, whole.tables.two);
  EXPECT_EQ(streamed.tables.sixteen, whole.tables.sixteen);
  EXPECT_EQ(streamed.tables.full, whole.tables.full);
}

void ExpectSameOutcome(const std::vector<uint8_t>& file) {
  const Outcome whole = DecodeWith(file, false);
  // Also in steps of 97 new bytes: rows and matches split across the steps of every image.
  for (const size_t chunk : {size_t{0}, size_t{97}}) {
    SCOPED_TRACE(testing::Message() << "window step " << chunk);
    ExpectSameOutcomeAs(whole, DecodeWith(file, true, chunk));
  }
}

// Where the IDAT chunk's data starts and how long it is, in a file of PngWriter's.
std::pair<size_t, size_t> IdatData(const std::vector<uint8_t>& file) {
  for (size_t pos = 8; pos + 8 <= file.size();) {
    const size_t length =
        (size_t{file[pos]} << 24) | (size_t{file[pos + 1]} << 16) | (file[pos + 2] << 8) | file[pos + 3];
    if (std::memcmp(file.data() + pos + 4, "IDAT", 4) == 0) return {pos + 8, length};
    pos += 12 + length;
  }
  return {0, 0};
}

const ImageCase kCases[] = {
    {2, 8, 0, 61, 40, 0},
    {2, 8, 0, 61, 40, 1},
    {2, 16, 0, 33, 20, 0},
    {2, 16, 0, 33, 20, 1},
    {6, 8, 0, 45, 30, 0},
    {6, 16, 0, 45, 30, 0},
    {4, 8, 0, 29, 17, 0},
    {4, 16, 0, 29, 17, 0},
    {0, 1, 0, 70, 9, 0},
    {0, 2, 0, 37, 9, 0},
    {0, 4, 0, 37, 9, 1},
    {0, 8, 0, 50, 30, 0},
    {0, 8, 0, 50, 30, 1},
    {0, 16, 0, 21, 12, 0},
    {0, 16, 0, 21, 12, 1},
    {3, 1, 0, 70, 9, 0},
    {3, 2, 0, 37, 9, 1},
    {3, 4, 0, 37, 9, 0},
    {3, 8, 0, 50, 30, 0},
    {3, 8, 0, 50, 30, 1},
    {3, 8, 0, 50, 30, 2},
    {2, 8, 1, 61, 40, 0},
    {6, 16, 1, 19, 23, 0},
    {0, 1, 1, 70, 9, 0},
    {0, 4, 1, 13, 11, 1},
    {3, 2, 1, 37, 9, 0},
    {3, 8, 1, 5, 3, 2},
    {2, 8, 1, 1, 1, 0},
    {0, 16, 1, 9, 9, 1},
    // Larger than the decoder's window, so rows and matches cross its steps.
    {6, 16, 0, 300, 200, 0},
    {2, 8, 1, 260, 190, 0},
};

TEST(StreamDecodeTest, SameResultsAsTheWholeImageDecode) {
  auto prompt = std::make_shared<ScriptedPrompt>();
  ScopedPrompt scope(prompt);
  std::mt19937 rng(7);
  for (const ImageCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "colour " << int(c.colour) << " depth " << int(c.depth) << " interlace "
                                    << int(c.interlace) << " " << c.width << "x" << c.height << " tRNS " << c.trns);
    const std::vector<uint8_t> file = MakeFile(c, rng);
    ExpectSameOutcome(file);
    const auto [at, length] = IdatData(file);
    ASSERT_GT(length, 6u);
    // Truncated: the IDAT chunk cut short (its length field says so, the CRC follows).
    for (const size_t keep :
         {size_t{0}, size_t{1}, size_t{2}, size_t{3}, length / 3, length / 2, length - 5, length - 4, length - 1}) {
      SCOPED_TRACE(testing::Message() << "IDAT cut to " << keep);
      std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at + keep));
      for (int i = 0; i < 4; ++i) cut[at - 8 + i] = static_cast<uint8_t>(keep >> (24 - 8 * i));
      cut.insert(cut.end(), 4, 0);                                          // CRC
      cut.insert(cut.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0, 0, 0, 0});  // IEND
      ExpectSameOutcome(cut);
    }
    // Corrupt: single bytes of the compressed data changed.
    for (int k = 0; k < 12; ++k) {
      std::vector<uint8_t> bad = file;
      const size_t i = at + 2 + rng() % (length - 2);
      bad[i] = static_cast<uint8_t>(bad[i] ^ (1u << (rng() % 8)));
      SCOPED_TRACE(testing::Message() << "byte " << i - at << " changed");
      ExpectSameOutcome(bad);
    }
  }
}

}  // namespace
}  // namespace qor::png
