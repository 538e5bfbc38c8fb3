// The PNG decoder: reads a whole file from memory and decodes it to bitmap rows, keeping
// its state from one load to the next. Pure: no window, device, file or prompt is touched;
// failures are returned, and what the user is to be told is counted for the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "qor/imaging/png/chunk_reader.h"
#include "qor/imaging/png/inflate.h"
#include "qor/imaging/png/pixel_convert.h"
#include "qor/imaging/png/png_state.h"

namespace qor::png {

enum class DecodeError {
  kNone,
  kNotPng,           // no PNG signature
  kTruncatedChunk,   // a chunk reaches the end of the file
  kNoImageData,      // no IDAT data
  kBadChunk,         // a negative chunk length, a short IHDR
  kUnsupported,      // a header PNG does not define (colour type, bit depth, methods, zero size)
  kTooLarge,         // width × height × 4 above the limit
  kOutOfMemory,      // memory ran out while reading or decoding
  kCorruptData,      // the compressed image data is corrupt
  kShortData,        // fewer image bytes than the header needs
  kBadPaletteIndex,  // a transparent palette image indexes past its palette
};

/// A short English name of the error, for logs and the tool.
const char* DecodeErrorName(DecodeError error);

/// What the image is composited over: asked once, only for images with transparency.
using BackgroundSource = std::function<Bgr()>;

class PngDecoder {
 public:
  /// Largest width × height × 4 accepted (2^31 by default; the fuzzer lowers it).
  void SetMaxBitmapBytes(int64_t bytes) { max_bitmap_bytes_ = bytes; }
  /// Decode every image to 24-bit bottom-up rows (a screen bitmap's layout), each row
  /// converted into its place as the data inflates, so the inflated image is never held whole.
  void SetBottomUp24(bool on) { bottom_up_24_ = on; }
  /// New bytes the streamed decode's window takes a step (256 KiB by default); tests and the
  /// fuzzer make it small, so rows are split across steps and the window slides in small files.
  void SetWindowChunk(size_t bytes) { window_chunk_ = bytes; }

  /// Starts a load: clears the per-load state and reads the chunks of `file`. A load that
  /// fails, here or in a decode, stays failed: every later decode returns the same error
  /// (and leaves its output alone) until the next ReadFile.
  [[nodiscard]] DecodeError ReadFile(std::span<const uint8_t> file);
  /// The same for a file buffer the decoder takes over: the image data is joined inside it.
  [[nodiscard]] DecodeError ReadFile(Bytes&& file);

  /// Decodes the image data read by `ReadFile` into `out`.
  [[nodiscard]] DecodeError DecodeImage(const BackgroundSource& background, BitmapRows& out);

  /// Decodes the image data read by `ReadFile` into straight blue, green, red, alpha pixels,
  /// top row first (transparency kept, not composited).
  [[nodiscard]] DecodeError DecodeImageToBgra(std::vector<uint8_t>& bgra);

  /// Inflates `buffer` in place with room for `expected` + 100 bytes, and leaves that room in
  /// `expected`. When a Huffman code cannot be built (kTreeError, counted as TakeTreeErrors
  /// says) `buffer` is left as it came. Corrupt data gives kBadData and leaves `buffer` alone.
  InflateResult InflateStream(Bytes& buffer, int64_t& expected);

  /// The compressed streams whose Huffman code could not be built since the last call (zTXt
  /// text while reading, the image data while decoding); the step went on with the data as it
  /// came. A caller that speaks to the user tells each one.
  size_t TakeTreeErrors();

  /// The image size the data should inflate to: the filtered rows, with a filter byte each.
  static int64_t ExpectedSize(const PngHeader& header);

  PngDecoderState& State() { return state_; }
  const PngDecoderState& State() const { return state_; }
  const Inflater& GetInflater() const { return inflater_; }

 private:
  DecodeError Decode(const BackgroundSource& background, BitmapRows& out);
  // Inflates, unfilters and converts the rows in one pass, to 24-bit bottom-up rows.
  DecodeError DecodeTo24(const BackgroundSource& background, BitmapRows& out);
  TextInflater TextInflaterOfThis();
  // Validates the header into `geometry`.
  DecodeError CheckImage(ImageGeometry& geometry) const;
  // The image data past the two zlib header bytes.
  std::span<const uint8_t> DeflateData() const;
  // Inflates and unfilters (or de-interlaces) the image data into packed rows.
  DecodeError Unpack(Bytes& image, ImageGeometry& geometry);
  InflateResult Inflate(std::span<const uint8_t> input, int64_t& expected, Bytes& output);
  // Keeps a failure for the steps that follow; returns `result`.
  DecodeError Remember(DecodeError result);

  PngDecoderState state_;
  Inflater inflater_;
  int64_t max_bitmap_bytes_ = int64_t{1} << 31;
  bool bottom_up_24_ = false;
  size_t window_chunk_ = size_t{256} << 10;
  size_t tree_errors_ = 0;
  DecodeError failure_ = DecodeError::kNone;  // the current load's failure, if it failed
};

/// Reads and decodes a whole file in one call, compositing over `background`.
[[nodiscard]] DecodeError DecodePng(PngDecoder& decoder, std::span<const uint8_t> file, Bgr background,
                                    BitmapRows& out);

}  // namespace qor::png
