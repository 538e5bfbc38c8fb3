// The container: signature, chunk lengths, the truncation test, chunk kinds, metadata, and
// what carries over between loads on one decoder.
#include <gtest/gtest.h>

#include "png_reference.h"
#include "qor/core/runtime/UserPrompt.h"
#include "qor/imaging/png/chunk_reader.h"
#include "qor/imaging/png/png_decoder.h"

namespace qor::png {
namespace {

using test::PngWriter;

// A 2 × 1 grey image: filter 0 and two samples, zlib-compressed.
const std::vector<uint8_t> kTinyIdat = PngWriter::Zlib({0, 10, 200});

std::vector<uint8_t> Text8(const std::string& s) { return {s.begin(), s.end()}; }

PngWriter Tiny() {
  PngWriter w;
  w.Ihdr(2, 1, 8, 0);
  return w;
}

DecodeError Load(PngDecoder& decoder, const std::vector<uint8_t>& file) {
  BitmapRows out;
  return DecodePng(decoder, file, {}, out);
}

TEST(ChunkTest, SignatureAndTruncation) {
  PngDecoder decoder;
  std::vector<uint8_t> bad = Tiny().Chunk("IDAT", kTinyIdat).Iend().Bytes();
  bad[1] = 'p';
  EXPECT_EQ(decoder.ReadFile(bad), DecodeError::kNotPng);

  // A chunk whose data reaches the last byte of the file fails; one more byte passes.
  PngWriter w = Tiny();
  w.Chunk("IDAT", kTinyIdat);
  std::vector<uint8_t> file = w.Bytes();
  const std::vector<uint8_t> text = Text8("Title\0x");
  file.insert(file.end(), {0, 0, 0, uint8_t(text.size())});
  file.insert(file.end(), {'t', 'E', 'X', 't'});
  file.insert(file.end(), text.begin(), text.end());
  EXPECT_EQ(decoder.ReadFile(file), DecodeError::kTruncatedChunk);
  file.push_back(0);  // one byte of CRC: the data no longer reaches the end
  EXPECT_EQ(decoder.ReadFile(file), DecodeError::kTruncatedChunk);  // then no IEND: truncated again
  const std::vector<uint8_t> with_end = PngWriter(w).Chunk("IEND", {}).Bytes();
  EXPECT_EQ(decoder.ReadFile(with_end), DecodeError::kNone);
}

// A load that failed stays failed: no later step decodes what it read, and it leaves the
// output alone, until the next ReadFile starts a new load.
TEST(ChunkTest, FailedLoadsRefuseEveryLaterStep) {
  const std::vector<uint8_t> good = Tiny().Chunk("IDAT", kTinyIdat).Iend().Bytes();
  std::vector<uint8_t> cut = Tiny().Chunk("IDAT", kTinyIdat).Bytes();
  cut.resize(cut.size() - 4);  // the IDAT data now reaches the end of the file
  const std::vector<uint8_t> corrupt = Tiny().Chunk("IDAT", {0x78, 0x9C, 0x03, 0x02, 0x00, 0x00}).Iend().Bytes();
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    DecodeError read, decode;  // of ReadFile, then of the first DecodeImage
  };
  const Case cases[] = {
      {"truncated chunk", cut, DecodeError::kTruncatedChunk, DecodeError::kTruncatedChunk},
      {"corrupt image data", corrupt, DecodeError::kNone, DecodeError::kCorruptData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PngDecoder decoder;
    ASSERT_EQ(Load(decoder, good), DecodeError::kNone);  // a header and rows the next load could reuse
    EXPECT_EQ(decoder.ReadFile(c.file), c.read);
    BitmapRows out;
    EXPECT_EQ(decoder.DecodeImage([] { return Bgr{}; }, out), c.decode);
    EXPECT_EQ(decoder.DecodeImage([] { return Bgr{}; }, out), c.decode);
    EXPECT_EQ(out.width, 0);
    EXPECT_TRUE(out.rows.empty());
    std::vector<uint8_t> bgra;
    EXPECT_EQ(decoder.DecodeImageToBgra(bgra), c.decode);
    EXPECT_TRUE(bgra.empty());
    EXPECT_EQ(Load(decoder, good), DecodeError::kNone);
  }
}

TEST(ChunkTest, ChunksAreReadAsTheDecoderNeedsThem) {
  // Bad CRCs, an empty unknown chunk, an unknown critical chunk, IDAT split around a tEXt.
  std::vector<uint8_t> first(kTinyIdat.begin(), kTinyIdat.begin() + 3);
  std::vector<uint8_t> rest(kTinyIdat.begin() + 3, kTinyIdat.end());
  PngWriter w = Tiny();
  w.Chunk("zzZz", {}).Chunk("CRIT", {1, 2, 3}).Chunk("IDAT", first).Chunk("tEXt", Text8("A\0b")).Chunk("IDAT", rest);
  w.Chunk("IEND", {});
  std::vector<uint8_t> file = w.Bytes();
  for (size_t pos = 8; pos + 12 <= file.size();) {
    const uint32_t len = (file[pos] << 24) | (file[pos + 1] << 16) | (file[pos + 2] << 8) | file[pos + 3];
    file[pos + 8 + len] ^= 0xFF;  // every CRC wrong
    pos += 12 + len;
  }
  PngDecoder decoder;
  BitmapRows out;
  ASSERT_EQ(DecodePng(decoder, file, {}, out), DecodeError::kNone);
  EXPECT_EQ(out.Pixel(1, 0), (Bgr{200, 200, 200}));

  // IHDR and IEND with no IDAT: no image data.
  EXPECT_EQ(Load(decoder, Tiny().Iend().Bytes()), DecodeError::kNoImageData);
  // A negative length, and a short IHDR, end the load.
  std::vector<uint8_t> negative = Tiny().Bytes();
  negative.insert(negative.end(), {0x80, 0, 0, 0, 'I', 'D', 'A', 'T', 0, 0, 0, 0, 0});
  EXPECT_EQ(decoder.ReadFile(negative), DecodeError::kBadChunk);
  PngWriter short_header;
  short_header.Chunk("IHDR", {0, 0, 0, 2}).Chunk("IDAT", kTinyIdat).Iend();
  EXPECT_EQ(decoder.ReadFile(short_header.Bytes()), DecodeError::kBadChunk);
}

TEST(ChunkTest, MetadataIsKeptAndNeverFailsTheLoad) {
  // A text compressed far better than 12:1, so a bound of 12 × (n − 1) could not hold it.
  const std::string long_text(20000, 'x');
  std::vector<uint8_t> ztxt = Text8(std::string("Comment") + '\0' + '\0');
  const auto z = PngWriter::Zlib(Text8(long_text), 9);
  ztxt.insert(ztxt.end(), z.begin(), z.end());
  std::vector<uint8_t> broken = Text8(std::string("Bad") + '\0' + '\0');
  broken.insert(broken.end(), {0x78, 0x9C, 0xFF, 0xFF, 0xFF});  // block type 3
  PngWriter w = Tiny();
  w.Chunk("zTXt", ztxt).Chunk("zTXt", broken).Chunk("gAMA", {0, 1}).Chunk("tIME", {0x07, 0xD4, 3, 7, 15, 30, 9});
  w.Chunk("gAMA", {0, 0, 0xB1, 0x8F}).Chunk("tIME", {1, 2}).Chunk("IDAT", kTinyIdat).Iend();
  PngDecoder decoder;
  ASSERT_EQ(Load(decoder, w.Bytes()), DecodeError::kNone);
  const PngDecoderState& s = decoder.State();
  EXPECT_EQ(s.compressed_text_store, u"Comment" + Text(1, u'\0') + FromUtf8(long_text) + Text(1, u'\0'));
  EXPECT_EQ(s.gamma, 45455);
  EXPECT_EQ(s.time_text, u"07.03.2004 15:30:09");
}

// Metadata that nothing returns costs next to nothing: each text store keeps at most
// kTextStoreLimit characters over every chunk and every load, and a zTXt chunk is inflated
// only as far as its store has room.
TEST(ChunkTest, TextStoresStayBoundedOverChunksAndLoads) {
  const std::string mb_of_x(1 << 20, 'x');
  std::vector<uint8_t> ztxt = Text8(std::string("Comment") + '\0' + '\0');
  const auto z = PngWriter::Zlib(Text8(mb_of_x), 9);  // about a kilobyte that inflates to a megabyte
  ztxt.insert(ztxt.end(), z.begin(), z.end());
  const std::vector<uint8_t> text = Text8("Title" + std::string(1, '\0') + std::string(5000, 't'));
  const struct {
    const char* type;
    const std::vector<uint8_t>& data;
    int chunks;
    Text PngDecoderState::*store;
    TextView starts;
  } cases[] = {
      {"tEXt", text, 400, &PngDecoderState::text_store, u"Title"},               // 2 MB of text
      {"zTXt", ztxt, 200, &PngDecoderState::compressed_text_store, u"Comment"},  // 200 MB once inflated
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    PngWriter w = Tiny();
    for (int i = 0; i < c.chunks; ++i) w.Chunk(c.type, c.data);
    w.Chunk("IDAT", kTinyIdat).Iend();
    const std::vector<uint8_t> file = w.Bytes();
    PngDecoder decoder;
    for (int load = 0; load < 3; ++load) {
      ASSERT_EQ(Load(decoder, file), DecodeError::kNone);
      const Text& store = decoder.State().*c.store;
      EXPECT_EQ(store.size(), kTextStoreLimit);
      EXPECT_LE(store.capacity(), 2 * kTextStoreLimit);
      EXPECT_EQ(TextView(store).substr(0, c.starts.size()), c.starts);
    }
  }
}

TEST(ChunkTest, StateCarriesOverBetweenLoads) {
  PngDecoder decoder;
  PngWriter a = Tiny();
  a.Chunk("tEXt", Text8(std::string("Author") + '\0' + "Ana")).Chunk("tRNS", {0, 10}).Chunk("IDAT", kTinyIdat).Iend();
  PngWriter b = Tiny();
  b.Chunk("tEXt", Text8(std::string("Title") + '\0' + "Sol")).Chunk("IDAT", kTinyIdat).Iend();
  ASSERT_EQ(Load(decoder, a.Bytes()), DecodeError::kNone);
  EXPECT_TRUE(decoder.State().trns_seen);
  ASSERT_EQ(Load(decoder, b.Bytes()), DecodeError::kNone);
  const Text nul(1, u'\0');
  EXPECT_EQ(decoder.State().text_store, u"Author" + nul + u"Ana" + nul + u"Title" + nul + u"Sol" + nul);
  EXPECT_FALSE(decoder.State().trns_seen);  // cleared by the second load

  // A palette image without PLTE uses the palette an earlier load left.
  PngWriter with_palette;
  with_palette.Ihdr(1, 1, 8, 3).Chunk("PLTE", {1, 2, 3}).Chunk("IDAT", PngWriter::Zlib({0, 0})).Iend();
  PngWriter without;
  without.Ihdr(1, 1, 8, 3).Chunk("IDAT", PngWriter::Zlib({0, 0})).Iend();
  PngDecoder palette_decoder;
  BitmapRows out;
  ASSERT_EQ(DecodePng(palette_decoder, with_palette.Bytes(), {}, out), DecodeError::kNone);
  ASSERT_EQ(DecodePng(palette_decoder, without.Bytes(), {}, out), DecodeError::kNone);
  EXPECT_EQ(out.Pixel(0, 0), (Bgr{3, 2, 1}));
}

TEST(ChunkTest, HeadersOutsideTheStandardAreRefused) {
  struct Case {
    uint32_t w, h;
    uint8_t depth, colour, interlace;
  };
  for (const Case& c : {Case{0, 1, 8, 0, 0}, Case{1, 0, 8, 0, 0}, Case{0x80000000u, 1, 8, 0, 0}, Case{1, 1, 3, 0, 0},
                        Case{1, 1, 8, 1, 0}, Case{1, 1, 16, 3, 0}, Case{1, 1, 8, 0, 2}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " depth " << int(c.depth) << " colour " << int(c.colour));
    PngWriter w;
    w.Ihdr(c.w, c.h, c.depth, c.colour, c.interlace).Chunk("IDAT", kTinyIdat).Iend();
    PngDecoder decoder;
    EXPECT_EQ(Load(decoder, w.Bytes()), DecodeError::kUnsupported);
  }
  // Images whose bitmap would pass 2^31 bytes are refused before anything is allocated.
  PngWriter huge;
  huge.Ihdr(50000, 50000, 8, 2).Chunk("IDAT", kTinyIdat).Iend();
  PngDecoder decoder;
  EXPECT_EQ(Load(decoder, huge.Bytes()), DecodeError::kTooLarge);
}

// A code that cannot be built is counted for the caller to tell (the decoder prompts no one)
// and the load goes on with the data as it came.
TEST(DecoderTest, TreeErrorsAreCountedAndTheDataGoesOnUnchanged) {
  auto prompt = std::make_shared<ScriptedPrompt>();
  ScopedPrompt scope(prompt);
  // zlib header, then a dynamic block whose code-length code is all zeros (no codes).
  std::vector<uint8_t> idat = {0x78, 0x9C, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  PngWriter w = Tiny();
  w.Chunk("IDAT", idat).Iend();
  PngDecoder decoder;
  // The still-compressed bytes are then taken as rows: 7 bytes for one row of 3.
  EXPECT_EQ(Load(decoder, w.Bytes()), DecodeError::kNone);
  EXPECT_EQ(decoder.TakeTreeErrors(), 1u);
  EXPECT_EQ(decoder.TakeTreeErrors(), 0u);
  EXPECT_TRUE(prompt->Records().empty());

  // InflateStream leaves the caller's buffer as it came and the bound in `expected`.
  Bytes buffer(idat.begin() + 2, idat.end());
  int64_t expected = 50;
  EXPECT_EQ(decoder.InflateStream(buffer, expected).outcome, InflateOutcome::kTreeError);
  EXPECT_EQ(decoder.TakeTreeErrors(), 1u);
  EXPECT_EQ(expected, 150);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end()), std::vector<uint8_t>(idat.begin() + 2, idat.end()));
}

TEST(DecoderTest, CorruptImageDataFailsTheLoad) {
  PngDecoder decoder;
  // A fixed block whose first symbol is a match reaching before the start.
  PngWriter w = Tiny();
  w.Chunk("IDAT", {0x78, 0x9C, 0x03, 0x02, 0x00, 0x00}).Iend();
  EXPECT_EQ(Load(decoder, w.Bytes()), DecodeError::kCorruptData);
  // Too little data for the rows.
  PngWriter short_rows = Tiny();
  short_rows.Chunk("IDAT", PngWriter::Zlib({0, 1})).Iend();
  EXPECT_EQ(Load(decoder, short_rows.Bytes()), DecodeError::kShortData);
}

}  // namespace
}  // namespace qor::png
