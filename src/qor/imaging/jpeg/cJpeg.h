// cJpeg: the baseline JPEG encoder. Reads the picture of a device context (SampleHDC), keeps
// it as quantized blocks and writes a JFIF file with Huffman tables optimal for that image
// (SaveFile). Failures reach the caller as ErrorInfo (number 1 with the encoder's own English
// descriptions, 6 and 9); SampleHDC and SaveFile also return status codes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qor/core/automation/Dispatch.h"
#include "qor/core/automation/Object.h"
#include "qor/core/runtime/Export.h"
#include "qor/core/value/Text.h"

namespace qor {

namespace jpeg {
struct EncoderState;
}

/// The baseline JPEG encoder: samples a device context, then writes the JFIF file.
class QOR_API cJpeg : public Object {
 public:
  cJpeg();
  ~cJpeg() override;

  /// The class's member table: its name, identifiers and members, as late binding sees them.
  static const ClassInfo& Info();
  const ClassInfo& Class() const override { return Info(); }

  /// The quality 1..100 of the quantization tables (75 for a new object).
  [[nodiscard]] int32_t Quality() const;
  /// Rebuilds the tables for quality 1..100; any other value is ignored without an error.
  void Quality(int32_t value);

  /// Sampling factors 1..4 for Y, Cb and Cr; H2, v2, H3 and V3 all 0 select greyscale.
  /// A factor outside 1..4 raises 1 "Invalid Sampling Value" and changes nothing.
  /// Discards a sampled image.
  void SetSamplingFrequencies(int32_t H1, int32_t V1, int32_t H2, int32_t v2, int32_t H3, int32_t V3);

  /// Reads lWidth x lHeight pixels of `lHDC` from (lSrcLeft, lSrcTop), transforms and
  /// quantizes them. 0 on success; 1 when no work context or bitmap can be had (a size that
  /// is not positive included). Sizes beyond the 32-bit range raise error 6.
  [[nodiscard]] int32_t SampleHDC(uint32_t lHDC, int32_t lWidth, int32_t lHeight, int32_t lSrcLeft = 0,
                                  int32_t lSrcTop = 0);

  /// Threads SampleHDC and SaveFile use: 0 (the default) for every core on an image of a
  /// megapixel or more and one below (QOR_THREADS, when set, gives the number instead); a
  /// positive number for that many. The file is the same whatever the number.
  [[nodiscard]] int32_t Threads() const;
  /// Sets the threads (0: the default above); a negative number counts as 0.
  void Threads(int32_t count);

  /// The comment written in the file's COM segment (empty: none).
  [[nodiscard]] const Text& Comment() const;
  /// Raises 1 "Illegal Comment Length" when the text cannot fit one COM segment.
  void Comment(const Text& value);

  /// Writes the sampled image: 0 written, 1 empty name, 2 a file of that name exists (it is
  /// never touched). Raises 9 without a sampled image, 6 for a size above 65535 or a comment
  /// character outside the code page, and the file system's error when writing fails.
  [[nodiscard]] int32_t SaveFile(const Text& FileName);

  /// The bytes SaveFile would write, for callers that keep the file in memory.
  [[nodiscard]] std::vector<uint8_t> EncodeToMemory();

 private:
  // The library's own view of the state (imaging/jpeg/encoder_state.h), found by argument lookup.
  friend jpeg::EncoderState& StateOf(cJpeg& encoder);

  std::unique_ptr<jpeg::EncoderState> state_;
};

}  // namespace qor
