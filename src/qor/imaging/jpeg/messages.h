// The encoder's error descriptions, word for word as callers test them: English, and one is
// spelled "precission", which callers match as it stands.
#pragma once

namespace qor::jpeg::msg {

inline constexpr char16_t kInvalidSampling[] = u"Invalid Sampling Value";
inline constexpr char16_t kIllegalComment[] = u"Illegal Comment Length";
inline constexpr char16_t kBadQuantTable[] = u"Bad Quantization Table";
inline constexpr char16_t kBadHuffmanTable[] = u"Bad Huffman Table";
// Misspelled on purpose: the component's own text.
inline constexpr char16_t kIllegalPrecision[] = u"Illegal precission in Quantization Table";

}  // namespace qor::jpeg::msg
