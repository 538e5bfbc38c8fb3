// The encoder's error descriptions, quoted exactly as callers of the original component see them.
// They are English and one is misspelled ("precission"): that is the component's own wording.
#pragma once

namespace qor::jpeg::msg {

inline constexpr char16_t kInvalidSampling[] = u"Invalid Sampling Value";
inline constexpr char16_t kIllegalComment[] = u"Illegal Comment Length";
inline constexpr char16_t kBadQuantTable[] = u"Bad Quantization Table";
inline constexpr char16_t kBadHuffmanTable[] = u"Bad Huffman Table";
// Misspelled on purpose: the component's own text.
inline constexpr char16_t kIllegalPrecision[] = u"Illegal precission in Quantization Table";

}  // namespace qor::jpeg::msg
