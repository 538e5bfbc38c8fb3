// Inflated image data to 24-bit bottom-up bitmap rows as it arrives, row by row.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "qor/imaging/png/adam7.h"
#include "qor/imaging/png/pixel_convert.h"
#include "qor/imaging/png/png_buffer.h"
#include "qor/imaging/png/png_header.h"

namespace qor::png {

/// Takes the filtered rows of an image (or of its Adam7 passes) in order, in pieces of any
/// size: each whole row is unfiltered against the row before it in its pass and converted
/// straight into its place in a 24-bit bottom-up bitmap. Bytes after the last row are taken
/// and dropped.
class RowSink {
 public:
  /// `out` becomes the bitmap (24 bits, bottom-up, its padding zeroed).
  RowSink(const ImageGeometry& geometry, const RowConverter& converter, BitmapRows& out);

  /// Takes the whole rows at the front of `bytes`; returns the bytes taken.
  size_t Take(std::span<const uint8_t> bytes);
  /// Starts again from the first row, for data that restarts.
  void Restart();

  /// The longest filtered row, with its filter byte: the most `Take` leaves untaken.
  size_t LongestRow() const { return longest_row_; }
  /// True once every row has been taken.
  bool Complete() const { return pass_ >= pass_count_; }
  /// True when a row held a palette index past the palette (see RowConverter::Convert).
  bool BadIndex() const { return bad_index_; }

 private:
  void SkipEmptyPasses();
  void ConvertRow(const PassGeometry& pass, int64_t image_row);

  const ImageGeometry& geometry_;
  const RowConverter& converter_;
  BitmapRows& out_;
  std::array<PassGeometry, 7> passes_{};  // one for an image without interlace
  size_t pass_count_ = 1;
  size_t pass_ = 0;
  int64_t row_ = 0;  // within the pass
  size_t longest_row_ = 0;
  Bytes previous_, current_;  // unfiltered rows of the pass
  Bytes pixels_;              // a pass row's 24-bit pixels, before they are spread
  bool bad_index_ = false;
};

}  // namespace qor::png
