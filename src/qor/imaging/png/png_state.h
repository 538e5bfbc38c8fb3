// What a decoder keeps about the file it is loading, and from one load to the next.
#pragma once

#include <cstdint>
#include <vector>

#include "qor/core/value/Text.h"
#include "qor/imaging/png/pixel_convert.h"
#include "qor/imaging/png/png_buffer.h"
#include "qor/imaging/png/png_header.h"

namespace qor::png {

/// Characters a text store keeps at most, over all the loads of one decoder. No operation
/// returns the stores, so what passes the limit is left out (and never inflated): a file
/// of metadata costs the decoder no more than this, however many chunks it holds.
inline constexpr size_t kTextStoreLimit = size_t{64} << 10;

/// Every load on one decoder reads and updates the same state. A load clears only the
/// per-load fields (`ResetForLoad`); the palette, the header, the metadata and the colour
/// tables keep what earlier loads left until a chunk of the new file replaces them.
struct PngDecoderState {
  PngHeader header;
  std::vector<uint8_t> palette;  // PLTE as read: red, green, blue per entry
  Bytes image_data;              // every IDAT joined, in file order
  bool trns_seen = false;
  std::vector<uint8_t> trns;
  bool bkgd_seen = false;
  std::vector<uint8_t> bkgd;
  Text text_store;             // tEXt: keyword, NUL, text, NUL, ... (only grows, up to kTextStoreLimit)
  Text compressed_text_store;  // zTXt: keyword, NUL, inflated text, NUL, ... (the same)
  Text time_text;              // the last tIME, "dd.mm.yyyy hh:mm:ss"
  int32_t gamma = 0;
  int32_t sample_size_override = 0;  // 8 once the samples have been made whole bytes
  ColourTables tables;

  void ResetForLoad() {
    bkgd_seen = false;
    trns_seen = false;
    sample_size_override = 0;
    image_data.clear();
  }
};

}  // namespace qor::png
