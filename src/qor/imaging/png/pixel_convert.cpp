// Pixel conversion: packed PNG rows to bitmap rows.
//
// Formats the bitmap can show directly keep their samples: grey and palette images become
// 1-, 4- or 8-bit bitmaps with a colour table (2-bit samples are widened to 8 bits, since
// bitmaps have no 2-bit form), truecolour becomes 24-bit blue-green-red. Anything with
// transparency (an alpha channel, or a tRNS chunk) is composited over the background into
// 24 bits. 16-bit samples keep their most significant byte, after any 16-bit transparency key
// has been compared at full precision.
//
// Each conversion is one pass over the pixels. The background is one colour (the control the
// image is drawn into is cleared to it), so palette images blend their colour table once and
// then only look up indices.
#include "qor/imaging/png/pixel_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qor/imaging/png/png_constants.h"

namespace qor::png {
namespace {

BgrQuad Quad(Bgr c) { return {c.blue, c.green, c.red, 0}; }

// Entry i of a PLTE chunk; black when the chunk is shorter.
Bgr PaletteEntry(const std::vector<uint8_t>& palette, size_t i) {
  if (3 * i + 2 >= palette.size()) return {};
  return {palette[3 * i + 2], palette[3 * i + 1], palette[3 * i]};
}

size_t PaletteEntries(const std::vector<uint8_t>& palette) { return palette.size() / 3; }

// Sample k of a row of `bits`-bit values (1, 2, 4 or 8), most significant bits first.
inline unsigned SampleAt(const uint8_t* row, int64_t k, int bits) {
  switch (bits) {
    case 8:
      return row[k];
    case 4:
      return (row[k >> 1] >> (k & 1 ? 0 : 4)) & 15u;
    case 2:
      return (row[k >> 2] >> (6 - 2 * (k & 3))) & 3u;
    default:
      return (row[k >> 3] >> (7 - (k & 7))) & 1u;
  }
}

// Copies rows of `src_row` bytes into rows of `dst_row` bytes, zero padded.
void AlignRows(Bytes& buffer, int64_t height, size_t src_row, size_t dst_row) {
  if (src_row == dst_row) {
    buffer.resize(static_cast<size_t>(height) * dst_row);
    return;
  }
  const size_t rows = static_cast<size_t>(height);
  Bytes aligned(rows * dst_row);
  for (size_t y = 0; y < rows; ++y) {
    uint8_t* d = aligned.data() + y * dst_row;
    std::memcpy(d, buffer.data() + y * src_row, src_row);
    std::memset(d + src_row, 0, dst_row - src_row);
  }
  buffer = std::move(aligned);
}

// Packed 2-bit rows to 8-bit rows, one value 0..3 per byte, zero padded.
void ExpandTwoBitSamples(Bytes& buffer, int64_t width, int64_t height, size_t src_row) {
  const size_t dst_row = static_cast<size_t>(AlignedRowBytes(width, 8));
  const size_t rows = static_cast<size_t>(height);
  Bytes expanded(rows * dst_row);
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* s = buffer.data() + y * src_row;
    uint8_t* d = expanded.data() + y * dst_row;
    for (int64_t k = 0; k < width; ++k) d[k] = static_cast<uint8_t>(SampleAt(s, k, 2));
    std::memset(d + width, 0, dst_row - static_cast<size_t>(width));
  }
  buffer = std::move(expanded);
}

// Keeps the most significant byte of every 16-bit sample.
void ReduceTo8Bits(Bytes& buffer) {
  const size_t n = buffer.size() / 2;
  uint8_t* p = buffer.data();
  for (size_t i = 0; i < n; ++i) p[i] = p[2 * i];
  buffer.resize(n);
}

// Red-first pixels to blue-first in rows of `stride` bytes.
void SwapRedBlue(uint8_t* p, size_t w, size_t rows, size_t stride) {
  for (size_t y = 0; y < rows; ++y) {
    uint8_t* r = p + y * stride;
    for (size_t x = 0; x < 3 * w; x += 3) std::swap(r[x], r[x + 2]);
  }
}

// One row of 16-bit truecolour to blue-green-red: the high bytes. Each pixel is read before
// it is written, so `d` may trail `s` in the same buffer.
inline void Rgb16Row(const uint8_t* s, size_t w, uint8_t* d) {
  for (size_t x = 0; x < w; ++x, s += 6, d += 3) {
    const uint8_t r = s[0], g = s[2], b = s[4];
    d[0] = b;
    d[1] = g;
    d[2] = r;
  }
}

// Truecolour rows (8 or 16 bits per sample, red first) to 24-bit blue-green-red rows, in place.
// 16-bit rows shrink, so they are rewritten front to back; 8-bit rows only gain padding, so
// they are moved back to front. Either way no byte is overwritten before it is read; the
// channel swap is one pass at the final stride.
void RgbToBgrRows(Bytes& buffer, int64_t width, int64_t height, int sample_bytes) {
  const size_t w = static_cast<size_t>(width);
  const size_t src_row = w * 3 * static_cast<size_t>(sample_bytes);
  const size_t dst_row = static_cast<size_t>(AlignedRowBytes(width, 24));
  const size_t rows = static_cast<size_t>(height);
  if (sample_bytes == 2) {
    uint8_t* p = buffer.data();
    for (size_t y = 0; y < rows; ++y) {
      const uint8_t* s = p + y * src_row;
      uint8_t* d = p + y * dst_row;
      Rgb16Row(s, w, d);
      std::memset(p + y * dst_row + 3 * w, 0, dst_row - 3 * w);
    }
    buffer.resize(rows * dst_row);
    return;
  }
  buffer.resize(std::max(buffer.size(), rows * dst_row));
  uint8_t* p = buffer.data();
  if (src_row != dst_row) {
    for (size_t y = rows; y-- > 0;) {
      std::memmove(p + y * dst_row, p + y * src_row, src_row);
      std::memset(p + y * dst_row + 3 * w, 0, dst_row - 3 * w);
    }
  }
  SwapRedBlue(p, w, rows, dst_row);
  buffer.resize(rows * dst_row);
}

// One pixel over the background.
inline void BlendPixel(uint8_t* d, uint8_t r, uint8_t g, uint8_t b, uint8_t a, Bgr bg) {
  d[0] = BlendChannel(b, bg.blue, a);
  d[1] = BlendChannel(g, bg.green, a);
  d[2] = BlendChannel(r, bg.red, a);
}

// The colour key of a grey or truecolour image's tRNS chunk, in the image's sample precision:
// 16-bit images compare the whole key value, others its low byte. Absent for palette images,
// and when the chunk is missing or too short for its key (it is then ignored).
struct ColourKey {
  bool present = false;
  std::array<uint16_t, 3> samples{};
  bool Matches(unsigned a) const { return present && a == samples[0]; }
  bool Matches(unsigned r, unsigned g, unsigned b) const {
    return present && r == samples[0] && g == samples[1] && b == samples[2];
  }
};

ColourKey KeyOf(const ConversionContext& c) {
  ColourKey key;
  const size_t n = c.geometry.header.ColourType == static_cast<int32_t>(ColourType::kGrey)         ? 1
                   : c.geometry.header.ColourType == static_cast<int32_t>(ColourType::kTruecolour) ? 3
                                                                                                   : 0;
  if (n == 0 || !c.trns_seen || c.trns.size() < 2 * n) return key;
  key.present = true;
  for (size_t i = 0; i < n; ++i) {
    key.samples[i] = c.geometry.header.BitDepth == 16 ? static_cast<uint16_t>((c.trns[2 * i] << 8) | c.trns[2 * i + 1])
                                                      : c.trns[2 * i + 1];
  }
  return key;
}

// Each index's colour over the background, blended once.
std::array<Bgr, 256> BlendedColours(const std::vector<Bgr>& colours, const std::vector<uint8_t>& alpha, Bgr bg) {
  std::array<Bgr, 256> blended{};
  for (size_t i = 0; i < colours.size() && i < 256; ++i) {
    const uint8_t a = i < alpha.size() ? alpha[i] : 255;
    blended[i] = {BlendChannel(colours[i].blue, bg.blue, a), BlendChannel(colours[i].green, bg.green, a),
                  BlendChannel(colours[i].red, bg.red, a)};
  }
  return blended;
}

// Indexed samples (palette indices or grey levels) with an alpha per index, composited:
// rows are looked up in the blended colours, indices from `entries` on refused. Top-down
// 24-bit output.
ConvertResult IndexedOverBackground(const Bytes& packed, size_t src_row, int bits, int64_t width, int64_t height,
                                    const std::array<Bgr, 256>& blended, size_t entries, BitmapRows& out) {
  NewBitmap24(out, width, height, true);
  const size_t stride = out.Stride();
  const size_t rows = static_cast<size_t>(height);
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* s = packed.data() + y * src_row;
    uint8_t* d = out.rows.data() + y * stride;
    for (int64_t x = 0; x < width; ++x, d += 3) {
      const unsigned index = SampleAt(s, x, bits);
      if (index >= entries) return ConvertResult::kBadPaletteIndex;
      d[0] = blended[index].blue;
      d[1] = blended[index].green;
      d[2] = blended[index].red;
    }
  }
  return ConvertResult::kOk;
}

// One row of 16-bit grey with a 16-bit key: transparent where the whole sample equals the key.
inline void Grey16KeyRow(const uint8_t* s, int64_t width, uint16_t key, Bgr bg, uint8_t* d) {
  for (int64_t x = 0; x < width; ++x, s += 2, d += 3) {
    const bool clear = ((s[0] << 8) | s[1]) == key;
    const uint8_t v = s[0];
    BlendPixel(d, v, v, v, clear ? 0 : 255, bg);
  }
}

void Grey16KeyOverBackground(const Bytes& packed, int64_t width, int64_t height, uint16_t key, Bgr bg,
                             BitmapRows& out) {
  NewBitmap24(out, width, height, true);
  const size_t stride = out.Stride();
  const size_t rows = static_cast<size_t>(height), src_row = static_cast<size_t>(width) * 2;
  for (size_t y = 0; y < rows; ++y)
    Grey16KeyRow(packed.data() + y * src_row, width, key, bg, out.rows.data() + y * stride);
}

// One row of truecolour with a colour key (8 or 16 bits per sample).
inline void RgbKeyRow(const uint8_t* s, int64_t width, int sample_bytes, const std::array<uint16_t, 3>& key, Bgr bg,
                      uint8_t* d) {
  for (int64_t x = 0; x < width; ++x, d += 3) {
    uint16_t r, g, b;
    if (sample_bytes == 1) {
      r = s[0], g = s[1], b = s[2];
      s += 3;
    } else {
      r = static_cast<uint16_t>((s[0] << 8) | s[1]);
      g = static_cast<uint16_t>((s[2] << 8) | s[3]);
      b = static_cast<uint16_t>((s[4] << 8) | s[5]);
      s += 6;
    }
    const bool clear = r == key[0] && g == key[1] && b == key[2];
    const int shift = sample_bytes == 1 ? 0 : 8;
    BlendPixel(d, static_cast<uint8_t>(r >> shift), static_cast<uint8_t>(g >> shift), static_cast<uint8_t>(b >> shift),
               clear ? 0 : 255, bg);
  }
}

// Truecolour with a colour key. Bottom-up 24-bit output.
void RgbKeyOverBackground(const Bytes& packed, int64_t width, int64_t height, int sample_bytes,
                          const std::array<uint16_t, 3>& key, Bgr bg, BitmapRows& out) {
  NewBitmap24(out, width, height, false);
  const size_t stride = out.Stride();
  const size_t src_row = static_cast<size_t>(width) * 3 * static_cast<size_t>(sample_bytes);
  const size_t rows = static_cast<size_t>(height);
  for (size_t y = 0; y < rows; ++y) {
    RgbKeyRow(packed.data() + (rows - 1 - y) * src_row, width, sample_bytes, key, bg, out.rows.data() + y * stride);
  }
}

// One row of grey + alpha or truecolour + alpha pixels over the background. Every sample of a
// pixel is read before its three bytes are written, so `d` may trail `s` in the same row.
inline void BlendRow(const uint8_t* s, uint8_t* d, int64_t width, int channels, size_t sb, Bgr bg) {
  const size_t pixel = static_cast<size_t>(channels) * sb;
  if (channels == 4) {
    for (int64_t x = 0; x < width; ++x, s += pixel, d += 3) BlendPixel(d, s[0], s[sb], s[2 * sb], s[3 * sb], bg);
  } else {
    for (int64_t x = 0; x < width; ++x, s += pixel, d += 3) BlendPixel(d, s[0], s[0], s[0], s[sb], bg);
  }
}

// Grey + alpha or truecolour + alpha (8 or 16 bits per sample). Bottom-up 24-bit output.
void AlphaOverBackground(const Bytes& packed, int64_t width, int64_t height, int channels, int sample_bytes, Bgr bg,
                         BitmapRows& out) {
  NewBitmap24(out, width, height, false);
  const size_t stride = out.Stride();
  const size_t sb = static_cast<size_t>(sample_bytes);
  const size_t src_row = static_cast<size_t>(width) * static_cast<size_t>(channels) * sb;
  const size_t rows = static_cast<size_t>(height);
  for (size_t y = 0; y < rows; ++y) {
    BlendRow(packed.data() + (rows - 1 - y) * src_row, out.rows.data() + y * stride, width, channels, sb, bg);
  }
}

// The colour table of an opaque grey or palette bitmap of `bits` bits per pixel.
void FillColourTable(ConversionContext& c, int bits, BitmapRows& out) {
  const bool grey = c.geometry.header.ColourType == static_cast<int32_t>(ColourType::kGrey);
  const int depth = c.geometry.header.BitDepth;
  std::span<BgrQuad> table;
  switch (bits) {
    case 1:
      table = c.tables.two;
      break;
    case 4:
      table = c.tables.sixteen;
      break;
    default:
      table = c.tables.full;
      break;
  }
  if (grey) {
    if (bits == 1) {
      table[0] = {0, 0, 0, 0};
      table[1] = {255, 255, 255, 0};
    } else {
      const std::vector<Bgr> levels = GreyPalette(depth);
      for (size_t i = 0; i < levels.size() && i < table.size(); ++i) table[i] = Quad(levels[i]);
    }
  } else {
    // The first entries of PLTE, black where it is shorter.
    for (size_t i = 0; i < table.size(); ++i) table[i] = Quad(PaletteEntry(c.palette, i));
  }
  out.colours.assign(table.begin(), table.end());
}

// How a grey or palette image converts, decided once, with the changes to the decoder state
// that go with it (the sample size, and the palette grey images with a key replace).
struct IndexedPlan {
  bool grey16_key = false;  // 16-bit grey with a key: compared at 16 bits, then the high byte shown
  uint16_t key16 = 0;
  int sample_bits = 8;  // samples as the whole-image conversion reads them
  int bits = 8;         // the bitmap's bits per pixel
  bool keyed = false;   // composited: the colours and an alpha per index
  std::vector<Bgr> colours;
  std::vector<uint8_t> alpha;
};

void SetGreyPalette(ConversionContext& c, const std::vector<Bgr>& levels) {
  c.palette.clear();
  for (const Bgr& l : levels) c.palette.insert(c.palette.end(), {l.red, l.green, l.blue});
}

IndexedPlan PlanIndexed(ConversionContext& c) {
  const PngHeader& h = c.geometry.header;
  const bool grey = h.ColourType == static_cast<int32_t>(ColourType::kGrey);
  const bool interlaced = c.geometry.interlaced;
  const int depth = h.BitDepth;
  const ColourKey key = KeyOf(c);
  IndexedPlan plan;
  plan.keyed = grey ? key.present : c.trns_seen;
  if (grey && depth == 16 && plan.keyed) {
    // The key is compared at 16 bits before the samples lose their low byte.
    c.sample_size_override = 8;
    SetGreyPalette(c, GreyPalette(16));
    plan.grey16_key = true;
    plan.key16 = key.samples[0];
    return plan;
  }
  // Samples as the bitmap will hold them: interlaced rows already carry one value per byte.
  plan.sample_bits = (interlaced || depth == 16) ? 8 : depth;
  plan.bits = plan.sample_bits == 2 ? 8 : plan.sample_bits;
  if (interlaced || depth == 2 || depth == 16) c.sample_size_override = 8;
  if (!plan.keyed) return plan;
  if (grey) {
    plan.colours = GreyPalette(depth);
    SetGreyPalette(c, plan.colours);
    plan.alpha.assign(plan.colours.size(), 255);
    if (key.samples[0] < plan.alpha.size()) plan.alpha[key.samples[0]] = 0;
  } else {
    for (size_t i = 0; i < PaletteEntries(c.palette); ++i) plan.colours.push_back(PaletteEntry(c.palette, i));
    plan.alpha.assign(c.trns.begin(), c.trns.end());
  }
  return plan;
}

ConvertResult ConvertIndexed(ConversionContext& c, Bytes& packed, BitmapRows& out) {
  const PngHeader& h = c.geometry.header;
  size_t src_row =
      c.geometry.interlaced ? static_cast<size_t>(c.geometry.width) * c.geometry.pixel_bytes : c.geometry.row_bytes;
  const IndexedPlan plan = PlanIndexed(c);
  if (plan.grey16_key) {
    Grey16KeyOverBackground(packed, h.Width, h.Height, plan.key16, c.background(), out);
    return ConvertResult::kOk;
  }
  if (h.BitDepth == 16) {
    ReduceTo8Bits(packed);
    src_row /= 2;
  }
  const int sample_bits = plan.sample_bits;
  const int bits = plan.bits;
  if (plan.keyed) {
    return IndexedOverBackground(packed, src_row, sample_bits, h.Width, h.Height,
                                 BlendedColours(plan.colours, plan.alpha, c.background()), plan.colours.size(), out);
  }

  out.width = h.Width;
  out.height = h.Height;
  out.bits = bits;
  out.top_down = true;
  if (sample_bits == 2) {
    ExpandTwoBitSamples(packed, h.Width, h.Height, src_row);
  } else {
    AlignRows(packed, h.Height, src_row, static_cast<size_t>(AlignedRowBytes(h.Width, bits)));
  }
  out.rows = std::move(packed);
  FillColourTable(c, bits, out);
  return ConvertResult::kOk;
}

ConvertResult ConvertTruecolour(ConversionContext& c, Bytes& packed, BitmapRows& out) {
  const PngHeader& h = c.geometry.header;
  const int sample_bytes = h.BitDepth == 16 ? 2 : 1;
  c.sample_size_override = 8;
  if (const ColourKey key = KeyOf(c); key.present) {
    RgbKeyOverBackground(packed, h.Width, h.Height, sample_bytes, key.samples, c.background(), out);
    return ConvertResult::kOk;
  }
  RgbToBgrRows(packed, h.Width, h.Height, sample_bytes);
  out.width = h.Width;
  out.height = h.Height;
  out.bits = 24;
  out.top_down = true;
  out.colours.clear();
  out.rows = std::move(packed);
  return ConvertResult::kOk;
}

}  // namespace

size_t BitmapRows::Stride() const { return static_cast<size_t>(AlignedRowBytes(width, bits)); }

Bgr BitmapRows::Pixel(int64_t x, int64_t y) const {
  const auto row = static_cast<size_t>(top_down ? y : height - 1 - y);
  const uint8_t* r = rows.data() + row * Stride();
  if (bits == 24) return {r[3 * x], r[3 * x + 1], r[3 * x + 2]};
  const BgrQuad& q = colours[SampleAt(r, x, bits)];
  return {q[0], q[1], q[2]};
}

int64_t AlignedRowBytes(int64_t width, int bits) { return (static_cast<int64_t>(bits) * width + 31) / 32 * 4; }

void NewBitmap24(BitmapRows& out, int64_t width, int64_t height, bool top_down) {
  out.width = width;
  out.height = height;
  out.bits = 24;
  out.top_down = top_down;
  out.colours.clear();
  const size_t stride = out.Stride();
  out.rows.resize(stride * static_cast<size_t>(height));
  const size_t used = static_cast<size_t>(width) * 3;
  if (used == stride) return;
  for (size_t y = 0, rows = static_cast<size_t>(height); y < rows; ++y) {
    std::memset(out.rows.data() + y * stride + used, 0, stride - used);
  }
}

std::vector<Bgr> GreyPalette(int depth) {
  const int entries = depth >= 8 ? 256 : 1 << depth;
  const int scale = static_cast<int>(std::lround(255.0 / (entries - 1)));
  std::vector<Bgr> levels(static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    const auto v = static_cast<uint8_t>(i * scale);
    levels[static_cast<size_t>(i)] = {v, v, v};
  }
  return levels;
}

ConvertResult ConvertImage(ConversionContext& c, Bytes& packed, BitmapRows& out) {
  const PngHeader& h = c.geometry.header;
  if (packed.size() < c.geometry.packed_bytes) return ConvertResult::kShortData;

  ConvertResult result = ConvertResult::kUnsupported;
  switch (static_cast<ColourType>(h.ColourType)) {
    case ColourType::kGrey:
    case ColourType::kIndexed:
      result = ConvertIndexed(c, packed, out);
      break;
    case ColourType::kTruecolour:
      result = ConvertTruecolour(c, packed, out);
      break;
    case ColourType::kGreyAlpha:
    case ColourType::kTruecolourAlpha: {
      const int sample_bytes = h.BitDepth == 16 ? 2 : 1;
      c.sample_size_override = 8;
      const int channels = h.ColourType == static_cast<int32_t>(ColourType::kGreyAlpha) ? 2 : 4;
      AlphaOverBackground(packed, h.Width, h.Height, channels, sample_bytes, c.background(), out);
      result = ConvertResult::kOk;
      break;
    }
  }
  return result;
}

RowConverter RowConverter::For(ConversionContext& c) {
  const PngHeader& h = c.geometry.header;
  RowConverter r;
  r.sample_bytes_ = h.BitDepth == 16 ? 2 : 1;
  switch (static_cast<ColourType>(h.ColourType)) {
    case ColourType::kGrey:
    case ColourType::kIndexed: {
      const IndexedPlan plan = PlanIndexed(c);
      if (plan.grey16_key) {
        r.kind_ = Kind::kGrey16Key;
        r.key_[0] = plan.key16;
        r.background_ = c.background();
        break;
      }
      r.kind_ = Kind::kLookup;
      r.sample_bits_ = h.BitDepth;
      if (plan.keyed) {
        r.colours_ = BlendedColours(plan.colours, plan.alpha, c.background());
        r.entries_ = plan.colours.size();
        break;
      }
      // The colour table the bitmap would have had.
      BitmapRows table;
      FillColourTable(c, plan.bits, table);
      for (size_t i = 0; i < table.colours.size() && i < r.colours_.size(); ++i) {
        r.colours_[i] = {table.colours[i][0], table.colours[i][1], table.colours[i][2]};
      }
      r.entries_ = SIZE_MAX;
      break;
    }
    case ColourType::kTruecolour:
      c.sample_size_override = 8;
      if (const ColourKey key = KeyOf(c); key.present) {
        r.kind_ = Kind::kRgbKey;
        r.key_ = key.samples;
        r.background_ = c.background();
      } else {
        r.kind_ = Kind::kRgb;
      }
      break;
    case ColourType::kGreyAlpha:
    case ColourType::kTruecolourAlpha:
      c.sample_size_override = 8;
      r.kind_ = Kind::kAlpha;
      r.channels_ = h.ColourType == static_cast<int32_t>(ColourType::kGreyAlpha) ? 2 : 4;
      r.background_ = c.background();
      break;
  }
  return r;
}

namespace {

// Samples of `kBits` bits (16: the high byte of each) looked up in a colour table.
template <int kBits>
bool LookupRow(const uint8_t* s, int64_t count, const std::array<Bgr, 256>& colours, size_t entries, uint8_t* d) {
  for (int64_t x = 0; x < count; ++x, d += 3) {
    const unsigned index = kBits == 16 ? s[2 * x] : SampleAt(s, x, kBits);
    if (index >= entries) return false;
    const Bgr c = colours[index];
    d[0] = c.blue, d[1] = c.green, d[2] = c.red;
  }
  return true;
}

}  // namespace

bool RowConverter::Convert(const uint8_t* s, int64_t count, uint8_t* d) const {
  switch (kind_) {
    case Kind::kLookup:
      switch (sample_bits_) {
        case 1:
          return LookupRow<1>(s, count, colours_, entries_, d);
        case 2:
          return LookupRow<2>(s, count, colours_, entries_, d);
        case 4:
          return LookupRow<4>(s, count, colours_, entries_, d);
        case 8:
          return LookupRow<8>(s, count, colours_, entries_, d);
        default:
          return LookupRow<16>(s, count, colours_, entries_, d);
      }
    case Kind::kGrey16Key:
      Grey16KeyRow(s, count, key_[0], background_, d);
      return true;
    case Kind::kRgb:
      if (sample_bytes_ == 2) {
        Rgb16Row(s, static_cast<size_t>(count), d);
      } else {
        for (int64_t x = 0; x < count; ++x, s += 3, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
      }
      return true;
    case Kind::kRgbKey:
      RgbKeyRow(s, count, sample_bytes_, key_, background_, d);
      return true;
    case Kind::kAlpha:
      BlendRow(s, d, count, channels_, static_cast<size_t>(sample_bytes_), background_);
      return true;
  }
  return true;
}

ConvertResult ConvertToBgra(ConversionContext& c, const Bytes& packed, std::vector<uint8_t>& bgra) {
  const ImageGeometry& image = c.geometry;
  const PngHeader& h = c.geometry.header;
  const size_t src_row = image.interlaced ? static_cast<size_t>(image.width) * image.pixel_bytes : image.row_bytes;
  if (packed.size() < image.packed_bytes) return ConvertResult::kShortData;
  const int sample_bits = image.interlaced && image.bits_per_pixel < 8 ? 8 : h.BitDepth;
  const int sb = h.BitDepth == 16 ? 2 : 1;
  const int channels = SamplesPerPixel(h.ColourType);
  const bool grey = h.ColourType == 0, indexed = h.ColourType == 3;
  const ColourKey key = KeyOf(c);
  const std::vector<Bgr> levels = grey ? GreyPalette(h.BitDepth) : std::vector<Bgr>();
  bgra.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
  uint8_t* d = bgra.data();
  for (size_t y = 0, rows = static_cast<size_t>(h.Height); y < rows; ++y) {
    const uint8_t* row = packed.data() + y * src_row;
    for (int64_t x = 0; x < h.Width; ++x, d += 4) {
      if (grey || indexed) {
        const unsigned v = sb == 2 ? (unsigned{row[2 * x]} << 8) | row[2 * x + 1] : SampleAt(row, x, sample_bits);
        Bgr colour;
        uint8_t alpha = 255;
        if (indexed) {
          if (v >= PaletteEntries(c.palette)) return ConvertResult::kBadPaletteIndex;
          colour = PaletteEntry(c.palette, v);
          if (c.trns_seen && v < c.trns.size()) alpha = c.trns[v];
        } else {
          colour = levels[sb == 2 ? v >> 8 : v];
          if (key.Matches(v)) alpha = 0;
        }
        d[0] = colour.blue, d[1] = colour.green, d[2] = colour.red, d[3] = alpha;
        continue;
      }
      const uint8_t* s = row + x * channels * sb;
      auto sample = [&](int i) { return sb == 2 ? static_cast<unsigned>((s[2 * i] << 8) | s[2 * i + 1]) : s[i]; };
      const int shift = sb == 2 ? 8 : 0;
      if (channels <= 2) {
        const auto level = static_cast<uint8_t>(sample(0) >> shift);
        d[0] = d[1] = d[2] = level;
        d[3] = static_cast<uint8_t>(sample(1) >> shift);
      } else {
        d[0] = static_cast<uint8_t>(sample(2) >> shift);
        d[1] = static_cast<uint8_t>(sample(1) >> shift);
        d[2] = static_cast<uint8_t>(sample(0) >> shift);
        d[3] = channels == 4 ? static_cast<uint8_t>(sample(3) >> shift) : 255;
        if (key.Matches(sample(0), sample(1), sample(2))) d[3] = 0;
      }
    }
  }
  return ConvertResult::kOk;
}

}  // namespace qor::png
