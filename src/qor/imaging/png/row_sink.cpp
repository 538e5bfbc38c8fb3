// The row stage of a streamed decode.
//
// A row is unfiltered from the inflated bytes into a row buffer of its own (the inflated bytes
// stay as they are: later data refers back to them), then converted into the bitmap row it
// becomes, counted from the bottom, so no pass reverses or widens rows afterwards. Adam7
// pass rows are converted into a row of 24-bit pixels and spread to their columns.
#include "qor/imaging/png/row_sink.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "qor/imaging/png/unfilter.h"

namespace qor::png {

RowSink::RowSink(const ImageGeometry& geometry, const RowConverter& converter, BitmapRows& out)
    : geometry_(geometry), converter_(converter), out_(out) {
  if (geometry.interlaced) {
    passes_ = Adam7Passes(geometry.width, geometry.height, geometry.bits_per_pixel);
    pass_count_ = passes_.size();
  } else {
    PassGeometry& whole = passes_[0];
    whole.width = geometry.width;
    whole.rows = geometry.height;
    whole.row_bytes = static_cast<int64_t>(geometry.row_bytes);
  }
  int64_t widest = 0, widest_pixels = 0;
  for (size_t p = 0; p < pass_count_; ++p) {
    widest = std::max(widest, passes_[p].row_bytes);
    widest_pixels = std::max(widest_pixels, passes_[p].width);
  }
  longest_row_ = static_cast<size_t>(widest) + 1;
  previous_.resize(static_cast<size_t>(widest));
  current_.resize(static_cast<size_t>(widest));
  if (geometry.interlaced) pixels_.resize(static_cast<size_t>(widest_pixels) * 3);

  NewBitmap24(out, geometry.width, geometry.height, false);
  Restart();
}

void RowSink::Restart() {
  pass_ = 0;
  row_ = 0;
  bad_index_ = false;
  std::fill(previous_.begin(), previous_.end(), uint8_t{0});
  SkipEmptyPasses();
}

// Passes with no columns or no rows carry no data. A new pass starts against a row of zeros.
void RowSink::SkipEmptyPasses() {
  while (pass_ < pass_count_ && (!passes_[pass_].HasData() || row_ == passes_[pass_].rows)) {
    ++pass_;
    row_ = 0;
    std::fill(previous_.begin(), previous_.end(), uint8_t{0});
  }
}

void RowSink::ConvertRow(const PassGeometry& pass, int64_t image_row) {
  uint8_t* dst = out_.rows.data() + static_cast<size_t>(geometry_.height - 1 - image_row) * out_.Stride();
  if (pass.column_step == 1) {
    if (!converter_.Convert(current_.data(), pass.width, dst)) bad_index_ = true;
    return;
  }
  if (!converter_.Convert(current_.data(), pass.width, pixels_.data())) bad_index_ = true;
  const uint8_t* s = pixels_.data();
  uint8_t* d = dst + 3 * static_cast<size_t>(pass.column_start);
  const size_t step = 3 * static_cast<size_t>(pass.column_step);
  for (int64_t k = 0; k < pass.width; ++k, s += 3, d += step) std::memcpy(d, s, 3);
}

size_t RowSink::Take(std::span<const uint8_t> bytes) {
  size_t taken = 0;
  while (!Complete()) {
    const PassGeometry& pass = passes_[pass_];
    const size_t n = static_cast<size_t>(pass.row_bytes);
    if (bytes.size() - taken < n + 1) return taken;
    const uint8_t* filtered = bytes.data() + taken;
    taken += n + 1;
    UnfilterRowFrom({current_.data(), n}, filtered + 1, filtered[0], {previous_.data(), n}, geometry_.filter_step);
    ConvertRow(pass, pass.row_start + row_ * pass.row_step);
    std::swap(previous_, current_);
    ++row_;
    SkipEmptyPasses();
  }
  return bytes.size();
}

}  // namespace qor::png
