// File layout: segment order and bytes, comments, size limits, and the peer's view of it.
#include <gtest/gtest.h>

#include <random>

#include "jpeg_peer.h"
#include "jpeg_test_util.h"
#include "qor/imaging/jpeg/jfif_writer.h"

namespace qor::jpeg {
namespace {

using test::Bytes;
using test::HandMadeState;
using test::RaisesError;
using test::ReadSegments;
using test::Segment;

// Markers in file order, so one comparison checks both which segments exist and their sequence.
std::vector<uint8_t> Markers(const std::vector<Segment>& segments) {
  std::vector<uint8_t> m;
  for (const Segment& s : segments) m.push_back(s.marker);
  return m;
}
// nth counts from 0 and drops only on a matching marker, since && skips the decrement otherwise.
// The result points into the caller's vector, which must outlive it; it is null when there are too
// few matches.
const Segment* Find(const std::vector<Segment>& segments, uint8_t marker, int nth = 0) {
  for (const Segment& s : segments)
    if (s.marker == marker && nth-- == 0) return &s;
  return nullptr;
}

// Random small coefficients, so every table holds several symbols.
void Scribble(EncoderState& s, unsigned seed) {
  // A fixed seed makes the coefficients repeat from run to run.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> v(-40, 40), pos(0, 63);
  for (JpegComponent& c : s.components) {
    for (size_t b = 0; b < c.coefficients.size() / 64; ++b) {
      // DC values are multiples of 10 from -400 to 400, giving larger differences than the AC
      // values would.
      c.coefficients[64 * b] = static_cast<int16_t>(v(rng) * 10);
      // Positions may repeat or hit 0, so a block gets at most six AC values and its DC may be
      // overwritten.
      for (int k = 0; k < 6; ++k) c.coefficients[64 * b + pos(rng)] = static_cast<int16_t>(v(rng));
    }
  }
}

TEST(JfifWriterTest, GreyscaleLayout) {
  EncoderState s = HandMadeState(17, 9, 1, 1, true);
  Scribble(s, 1);
  std::vector<uint8_t> file = AssembleFile(s);
  auto seg = ReadSegments(file);
  // Start, JFIF header, credit comment, one quantization table, frame, DC and AC Huffman tables,
  // scan, end.
  EXPECT_EQ(Markers(seg), Bytes({0xD8, 0xE0, 0xFE, 0xDB, 0xC0, 0xC4, 0xC4, 0xDA, 0xD9}));
  EXPECT_EQ(seg[1].body, Bytes({'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
  EXPECT_EQ(std::string(seg[2].body.begin(), seg[2].body.end()), CreditComment());
  // One byte for precision and table number plus 64 entries; the two length bytes make 67, or hex
  // 43.
  EXPECT_EQ(seg[3].body.size(), 65u);  // length 00 43
  EXPECT_EQ(seg[3].body[0], 0x00);
  // Height comes before width: 0, 9 and then 0, 17. The component has id 1, factors 1x1 and
  // quantization table 0.
  EXPECT_EQ(seg[4].body, Bytes({8, 0, 9, 0, 17, 1, 1, 0x11, 0}));  // length 11
  // The high half of this byte is the class (0 for DC, 1 for AC), the low half the table number.
  EXPECT_EQ(seg[5].body[0], 0x00);
  EXPECT_EQ(seg[6].body[0], 0x10);
  EXPECT_EQ(seg[7].body, Bytes({1, 1, 0x00, 0x00, 0x3F, 0x00}));  // FF DA 00 08 ...
  test::PeerImage img = test::PeerDecode(file);
  ASSERT_TRUE(img.ok) << img.error;
  EXPECT_EQ(img.warnings, 0) << img.error;
  EXPECT_EQ(img.components, 1);
  EXPECT_EQ(img.width, 17);
  EXPECT_EQ(img.height, 9);
}

TEST(JfifWriterTest, DefaultSamplingLayout) {
  EncoderState s = HandMadeState(40, 24, 2, 2);
  Scribble(s, 2);
  auto seg = ReadSegments(AssembleFile(s));
  // Colour adds a second quantization table and a second pair of Huffman tables. The fixed indices
  // below rely on this order, so a new segment would shift them.
  EXPECT_EQ(Markers(seg), Bytes({0xD8, 0xE0, 0xFE, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9}));
  EXPECT_EQ(seg[4].body[0], 0x01);
  // Component 1 has factors 2x2 and quantization table 0; components 2 and 3 are 1x1 and share
  // table 1.
  EXPECT_EQ(seg[5].body, Bytes({8, 0, 24, 0, 40, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
  const uint8_t classes[] = {0x00, 0x10, 0x01, 0x11};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(seg[6 + i].body[0], classes[i]);
  // Each component id is followed by its DC and AC table numbers, so 0x11 selects table 1 for
  // both.
  EXPECT_EQ(seg[10].body, Bytes({3, 1, 0x00, 2, 0x11, 3, 0x11, 0x00, 0x3F, 0x00}));
}

TEST(JfifWriterTest, LargeLuminanceFactorsSplitTheScans) {
  // 4x4 luminance alone is 16 blocks per MCU, over the limit of ten for an interleaved scan, so it
  // gets its own scan and the two chrominance components share the next.
  EncoderState s = HandMadeState(70, 35, 4, 4);
  Scribble(s, 3);
  std::vector<uint8_t> file = AssembleFile(s);
  auto seg = ReadSegments(file);
  const Segment* first = Find(seg, 0xDA, 0);
  const Segment* second = Find(seg, 0xDA, 1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, Bytes({1, 1, 0x00, 0x00, 0x3F, 0x00}));
  EXPECT_EQ(second->body, Bytes({2, 2, 0x11, 3, 0x11, 0x00, 0x3F, 0x00}));
  EXPECT_EQ(Find(seg, 0xDA, 2), nullptr);
  test::PeerImage img = test::PeerDecode(file);
  ASSERT_TRUE(img.ok) << img.error;
  EXPECT_EQ(img.warnings, 0) << img.error;
}

TEST(JfifWriterTest, UserCommentPrecedesTheCredit) {
  EncoderState s = HandMadeState(8, 8, 1, 1, true);
  // The text is UTF-16 here, and its 15 characters must become exactly 15 bytes, with no
  // terminator.
  ApplyComment(s, u"Fotografía nº 1");
  auto seg = ReadSegments(AssembleFile(s));
  ASSERT_EQ(seg[2].marker, 0xFE);
  ASSERT_EQ(seg[3].marker, 0xFE);
  // One byte per character in the single-byte code page: í is ED, º is BA.
  EXPECT_EQ(seg[2].body, Bytes({'F', 'o', 't', 'o', 'g', 'r', 'a', 'f', 0xED, 'a', ' ', 'n', 0xBA, ' ', '1'}));
  EXPECT_EQ(std::string(seg[3].body.begin(), seg[3].body.end()), CreditComment());
  EXPECT_EQ(Find(seg, 0xFE, 2), nullptr);
}

TEST(JfifWriterTest, OverflowFailures) {
  // The frame header stores the width in 16 bits, so 65536 is the first value that does not fit.
  EncoderState wide = HandMadeState(65536, 1, 1, 1, true);
  EXPECT_TRUE(RaisesError([&] { AssembleFile(wide); }, 6));
  EncoderState widest = HandMadeState(65535, 1, 1, 1, true);  // the largest width a frame holds
  const Segment* sof = nullptr;
  // Kept in a variable because sof points into it.
  auto seg = ReadSegments(AssembleFile(widest));
  sof = Find(seg, 0xC0);
  ASSERT_NE(sof, nullptr);
  EXPECT_EQ(sof->body, Bytes({8, 0, 1, 0xFF, 0xFF, 1, 1, 0x11, 0}));
  EncoderState mismatched = HandMadeState(16, 16, 1, 1, true);
  // 17 pixels need 3 blocks across, but the coefficients were laid out for 16 pixels, which is 2.
  mismatched.width = 17;  // blocks of another size than the one recorded
  EXPECT_TRUE(RaisesError([&] { AssembleFile(mismatched); }, 9));
  EncoderState greek = HandMadeState(8, 8, 1, 1, true);
  // Omega has no byte in the code page. This call lies outside RaisesError, so the error is
  // expected only when the file is assembled.
  ApplyComment(greek, u"Ωmega");
  EXPECT_TRUE(RaisesError([&] { AssembleFile(greek); }, 6));
}

TEST(JfifWriterTest, DummyBlocksHaveAnEobCode) {
  // Every stored block ends on a nonzero last coefficient, so no stored block codes an EOB;
  // the three dummy luminance blocks of the single MCU still need one.
  EncoderState s = HandMadeState(8, 8, 2, 2);
  // Index 63 is the last coefficient of the first block, and an 8x8 picture at 2x2 has just one
  // stored block per component.
  for (JpegComponent& c : s.components) c.coefficients[63] = 3;
  std::vector<uint8_t> file = AssembleFile(s);
  test::PeerImage img = test::PeerDecode(file);
  ASSERT_TRUE(img.ok) << img.error;
  EXPECT_EQ(img.warnings, 0) << img.error;
}

TEST(JfifWriterTest, PeerDecodesEverySampling) {
  // 4x4 luminance and 2x2 for all three (12 blocks) exceed ten blocks per MCU, so split scans are
  // decoded as well as interleaved ones.
  const int factors[][6] = {{2, 2, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {2, 1, 1, 1, 1, 1}, {1, 2, 1, 1, 1, 1},
                            {4, 4, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}, {4, 1, 2, 1, 1, 1}, {3, 2, 1, 1, 1, 1}};
  const int sizes[][2] = {{1, 1}, {17, 9}, {255, 3}, {64, 64}, {33, 70}};
  unsigned seed = 10;
  for (const auto& f : factors) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(testing::Message() << f[0] << "x" << f[1] << "," << f[2] << "x" << f[3] << "," << f[4] << "x" << f[5]
                                      << " at " << size[0] << "x" << size[1]);
      EncoderState s;
      ApplySampling(s, f[0], f[1], f[2], f[3], f[4], f[5]);
      s.width = size[0];
      s.height = size[1];
      s.precision = 8;
      for (size_t i = 0; i < 3; ++i) {
        JpegComponent& c = s.components[i];
        c.id = static_cast<int32_t>(i + 1);
        // Both divisions round up. At 3x2 and 17x9, chrominance is 6x5 samples, or 1x1 block,
        // while luminance stays 17x9, or 3x2 blocks.
        int cw = (c.h * size[0] + s.hmax - 1) / s.hmax, ch = (c.v * size[1] + s.vmax - 1) / s.vmax;
        c.blocks_wide = (cw + 7) / 8;
        c.blocks_high = (ch + 7) / 8;
        c.coefficients.assign(size_t(64) * c.blocks_wide * c.blocks_high, 0);
        c.sampled = true;
      }
      // A new seed for each combination, so no two share the same random sequence.
      Scribble(s, seed++);
      test::PeerImage img = test::PeerDecode(AssembleFile(s));
      ASSERT_TRUE(img.ok) << img.error;
      EXPECT_EQ(img.warnings, 0) << img.error;
      EXPECT_EQ(img.width, size[0]);
      EXPECT_EQ(img.height, size[1]);
    }
  }
}

TEST(JfifWriterTest, SavingTwiceGivesTheSameBytes) {
  EncoderState s = HandMadeState(50, 20, 2, 1);
  Scribble(s, 4);
  std::vector<uint8_t> a = AssembleFile(s);
  // The same state is assembled again, so anything the first call left behind in it must not
  // change the output.
  std::vector<uint8_t> b = AssembleFile(s);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace qor::jpeg
