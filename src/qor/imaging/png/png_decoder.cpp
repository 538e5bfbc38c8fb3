// The decode sequence: chunks, inflate, unfilter or de-interlace, convert.
//
// The header is validated here, once, before any buffer is sized from it: a colour type or
// bit depth PNG does not define, a compression or interlace method other than 0/1, or a zero
// or negative size ends the load, and so does an image whose bitmap would pass the size
// limit. Sizes are 64-bit throughout. The zlib wrapper's two header bytes are dropped and its
// Adler-32 trailer is never read.
#include "qor/imaging/png/png_decoder.h"

#include <new>
#include <utility>

#include "qor/core/runtime/PixelLimit.h"
#include "qor/imaging/png/adam7.h"
#include "qor/imaging/png/chunk_reader.h"
#include "qor/imaging/png/row_sink.h"
#include "qor/imaging/png/unfilter.h"

namespace qor::png {
namespace {

constexpr int64_t kOutputMargin = 100;

DecodeError FromChunkResult(ChunkReadResult r) {
  switch (r) {
    case ChunkReadResult::kOk:
      return DecodeError::kNone;
    case ChunkReadResult::kNotPng:
      return DecodeError::kNotPng;
    case ChunkReadResult::kTruncated:
      return DecodeError::kTruncatedChunk;
    case ChunkReadResult::kNoImageData:
      return DecodeError::kNoImageData;
    case ChunkReadResult::kBadChunk:
      return DecodeError::kBadChunk;
  }
  return DecodeError::kBadChunk;
}

DecodeError FromConvertResult(ConvertResult r) {
  switch (r) {
    case ConvertResult::kOk:
      return DecodeError::kNone;
    case ConvertResult::kBadPaletteIndex:
      return DecodeError::kBadPaletteIndex;
    case ConvertResult::kShortData:
      return DecodeError::kShortData;
    case ConvertResult::kUnsupported:
      return DecodeError::kUnsupported;
  }
  return DecodeError::kUnsupported;
}

// What the conversion stage reads of the decoder's chunks, for one validated geometry.
ConversionContext ContextFor(PngDecoderState& s, const ImageGeometry& g, BackgroundSource background) {
  return {g, s.palette, s.trns_seen, s.trns, s.tables, s.sample_size_override, std::move(background)};
}

}  // namespace

const char* DecodeErrorName(DecodeError error) {
  switch (error) {
    case DecodeError::kNone:
      return "ok";
    case DecodeError::kNotPng:
      return "not a PNG file";
    case DecodeError::kTruncatedChunk:
      return "truncated chunk";
    case DecodeError::kNoImageData:
      return "no image data";
    case DecodeError::kBadChunk:
      return "bad chunk";
    case DecodeError::kUnsupported:
      return "unsupported header";
    case DecodeError::kTooLarge:
      return "image too large";
    case DecodeError::kOutOfMemory:
      return "out of memory";
    case DecodeError::kCorruptData:
      return "corrupt image data";
    case DecodeError::kShortData:
      return "image data too short";
    case DecodeError::kBadPaletteIndex:
      return "palette index out of range";
  }
  return "unknown";
}

int64_t PngDecoder::ExpectedSize(const PngHeader& h) {
  ImageGeometry g;
  return CheckHeader(h, INT64_MAX, g) == HeaderCheck::kOk ? static_cast<int64_t>(g.inflated_bytes) : 0;
}

TextInflater PngDecoder::TextInflaterOfThis() {
  return [this](std::span<const uint8_t> data, uint64_t bound) -> std::optional<Bytes> {
    Bytes text;
    auto expected = static_cast<int64_t>(bound);
    const InflateResult r = Inflate(data, expected, text);
    if (r.outcome != InflateOutcome::kFinished || r.status == InflateStatus::kInvalidBlock) return std::nullopt;
    return text;
  };
}

DecodeError PngDecoder::Remember(DecodeError result) {
  if (result != DecodeError::kNone) failure_ = result;
  return result;
}

DecodeError PngDecoder::ReadFile(std::span<const uint8_t> file) {
  state_.ResetForLoad();
  failure_ = DecodeError::kNone;
  try {
    return Remember(FromChunkResult(ReadChunks(file, state_, TextInflaterOfThis())));
  } catch (const std::bad_alloc&) {
    return Remember(DecodeError::kOutOfMemory);
  }
}

DecodeError PngDecoder::ReadFile(Bytes&& file) {
  state_.ResetForLoad();
  failure_ = DecodeError::kNone;
  try {
    Bytes owned = std::move(file);
    return Remember(FromChunkResult(ReadChunksInPlace(owned, state_, TextInflaterOfThis())));
  } catch (const std::bad_alloc&) {
    return Remember(DecodeError::kOutOfMemory);
  }
}

InflateResult PngDecoder::Inflate(std::span<const uint8_t> input, int64_t& expected, Bytes& output) {
  expected += kOutputMargin;
  const InflateResult r = inflater_.Inflate(input, static_cast<uint64_t>(expected), output);
  if (r.outcome == InflateOutcome::kTreeError) ++tree_errors_;
  return r;
}

size_t PngDecoder::TakeTreeErrors() { return std::exchange(tree_errors_, 0); }

InflateResult PngDecoder::InflateStream(Bytes& buffer, int64_t& expected) {
  Bytes out;
  const InflateResult r = Inflate(buffer, expected, out);
  if (r.outcome == InflateOutcome::kFinished) buffer = std::move(out);
  return r;
}

DecodeError PngDecoder::DecodeImage(const BackgroundSource& background, BitmapRows& out) {
  if (failure_ != DecodeError::kNone) return failure_;
  try {
    return Remember(Decode(background, out));
  } catch (const std::bad_alloc&) {
    return Remember(DecodeError::kOutOfMemory);
  }
}

DecodeError PngDecoder::CheckImage(ImageGeometry& g) const {
  const PngHeader& h = state_.header;
  switch (CheckHeader(h, max_bitmap_bytes_, g)) {
    case HeaderCheck::kOk:
      break;
    case HeaderCheck::kUnsupported:
      return DecodeError::kUnsupported;
    case HeaderCheck::kTooLarge:
      return DecodeError::kTooLarge;
  }
  if (!WithinPixelLimit(h.Width, h.Height)) return DecodeError::kTooLarge;
  return DecodeError::kNone;
}

std::span<const uint8_t> PngDecoder::DeflateData() const {
  if (state_.image_data.size() <= 2) return {};
  return std::span<const uint8_t>(state_.image_data).subspan(2);
}

DecodeError PngDecoder::Unpack(Bytes& image, ImageGeometry& g) {
  if (DecodeError e = CheckImage(g); e != DecodeError::kNone) return e;
  // Inflate straight from the joined IDAT data, past the two zlib header bytes.
  auto expected = static_cast<int64_t>(g.inflated_bytes);
  const std::span<const uint8_t> deflate_data = DeflateData();
  const InflateResult inflated = Inflate(deflate_data, expected, image);
  if (inflated.outcome == InflateOutcome::kBadData) return DecodeError::kCorruptData;
  if (inflated.outcome == InflateOutcome::kTreeError) {
    // Counted for the caller to tell; the stages below see the data as it came.
    image.assign(deflate_data.begin(), deflate_data.end());
  }
  state_.image_data = Bytes();  // the compressed data is no longer needed

  const bool ok = g.interlaced ? DeinterlaceImage(image, g)
                               : UnfilterImage(image, g.height, static_cast<int64_t>(g.row_bytes) + 1, g.filter_step);
  return ok ? DecodeError::kNone : DecodeError::kShortData;
}

DecodeError PngDecoder::Decode(const BackgroundSource& background, BitmapRows& out) {
  if (bottom_up_24_) return DecodeTo24(background, out);
  Bytes image;
  ImageGeometry geometry;
  if (DecodeError e = Unpack(image, geometry); e != DecodeError::kNone) return e;
  ConversionContext context = ContextFor(state_, geometry, background);
  return FromConvertResult(ConvertImage(context, image, out));
}

// The same decisions and results as inflating, unfiltering and converting the whole image in
// turn (`Decode`), in one pass over the rows. The conversion changes the decoder state only
// when the whole-image path would have: it works on copies, kept once every row has arrived.
DecodeError PngDecoder::DecodeTo24(const BackgroundSource& background, BitmapRows& out) {
  ImageGeometry g;
  if (DecodeError e = CheckImage(g); e != DecodeError::kNone) return e;
  std::vector<uint8_t> palette = state_.palette;
  ColourTables tables = state_.tables;
  int32_t sample_size_override = state_.sample_size_override;
  ConversionContext context{g, palette, state_.trns_seen, state_.trns, tables, sample_size_override, background};
  const RowConverter converter = RowConverter::For(context);
  RowSink sink(g, converter, out);

  const std::span<const uint8_t> deflate_data = DeflateData();
  InflateResult inflated;
  {
    WindowInflater window(inflater_, deflate_data, g.inflated_bytes + kOutputMargin, sink.LongestRow(), window_chunk_);
    while (window.Next()) window.Consume(sink.Take(window.Unconsumed()));
    inflated = window.Result();
  }
  if (inflated.outcome == InflateOutcome::kBadData) return DecodeError::kCorruptData;
  if (inflated.outcome == InflateOutcome::kTreeError) {
    // As in `Unpack`: counted, and the rows are read from the data as it came.
    ++tree_errors_;
    sink.Restart();
    sink.Take(deflate_data);
  }
  state_.image_data = Bytes();
  if (!sink.Complete()) return DecodeError::kShortData;
  state_.palette = std::move(palette);
  state_.tables = tables;
  state_.sample_size_override = sample_size_override;
  return sink.BadIndex() ? DecodeError::kBadPaletteIndex : DecodeError::kNone;
}

DecodeError PngDecoder::DecodeImageToBgra(std::vector<uint8_t>& bgra) {
  if (failure_ != DecodeError::kNone) return failure_;
  try {
    Bytes image;
    ImageGeometry geometry;
    if (DecodeError e = Unpack(image, geometry); e != DecodeError::kNone) return Remember(e);
    ConversionContext context = ContextFor(state_, geometry, {});
    return Remember(FromConvertResult(ConvertToBgra(context, image, bgra)));
  } catch (const std::bad_alloc&) {
    return Remember(DecodeError::kOutOfMemory);
  }
}

DecodeError DecodePng(PngDecoder& decoder, std::span<const uint8_t> file, Bgr background, BitmapRows& out) {
  if (DecodeError e = decoder.ReadFile(file); e != DecodeError::kNone) return e;
  return decoder.DecodeImage([background] { return background; }, out);
}

}  // namespace qor::png
