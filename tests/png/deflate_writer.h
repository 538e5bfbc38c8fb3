// Hand-made deflate streams for the inflate tests: bits written least significant first,
// Huffman codes most significant first, as RFC 1951 §3.1.1 packs them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace qor::png::test {

class BitWriter {
 public:
  BitWriter& Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1u);
    return *this;
  }
  /// A Huffman code of `length` bits, most significant bit first.
  BitWriter& Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1u);
    return *this;
  }
  BitWriter& AlignToByte() {
    while (used_ != 0) Bit(0);
    return *this;
  }
  BitWriter& Byte(uint8_t b) {
    AlignToByte();
    bytes_.push_back(b);
    return *this;
  }
  std::vector<uint8_t> Finish() {
    AlignToByte();
    return bytes_;
  }

 private:
  void Bit(uint32_t b) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<uint8_t>(b << used_);
    used_ = (used_ + 1) % 8;
  }
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

/// Canonical codes of a set of lengths (RFC 1951 §3.2.2): symbol -> {code, length}.
inline std::map<int, std::pair<uint32_t, int>> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  int count[16] = {};
  for (uint8_t l : lengths) count[l]++;
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int b = 1; b < 16; ++b) {
    code = (code + count[b - 1]) << 1;
    next[b] = code;
  }
  std::map<int, std::pair<uint32_t, int>> codes;
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) codes[static_cast<int>(s)] = {next[lengths[s]]++, lengths[s]};
  }
  return codes;
}

/// A dynamic block header: code-length code of sixteen 4-bit codes for lengths 0..15 (no
/// repeat symbols unless `symbols` is given), then the literal/length and distance lengths.
/// `symbols` replaces the plain list of code-length symbols (each {symbol, extra, extra bits}).
struct LengthSymbol {
  int symbol;
  uint32_t extra = 0;
  int extra_bits = 0;
};

inline void DynamicHeader(BitWriter& w, const std::vector<uint8_t>& litlen, const std::vector<uint8_t>& dist,
                          const std::vector<LengthSymbol>* symbols = nullptr, bool with_repeats = false) {
  w.Bits(static_cast<uint32_t>(litlen.size() - 257), 5);  // HLIT
  w.Bits(static_cast<uint32_t>(dist.size() - 1), 5);      // HDIST
  w.Bits(19 - 4, 4);                                      // HCLEN: all 19
  // Order 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15.
  // Without repeats: 0..15 get 4 bits each (complete). With repeats: 16, 17, 18 and 0..12
  // get 4 bits (also sixteen codes), 13..15 none.
  const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::vector<uint8_t> cl(19, 0);
  for (int s = 0; s < 19; ++s) {
    const bool used = with_repeats ? (s >= 16 || s <= 12) : s <= 15;
    cl[s] = used ? 4 : 0;
  }
  for (int i = 0; i < 19; ++i) w.Bits(cl[order[i]], 3);
  const auto codes = CanonicalCodes(cl);
  auto put = [&](int symbol) { w.Code(codes.at(symbol).first, 4); };
  if (symbols) {
    for (const LengthSymbol& s : *symbols) {
      put(s.symbol);
      w.Bits(s.extra, s.extra_bits);
    }
    return;
  }
  for (uint8_t l : litlen) put(l);
  for (uint8_t l : dist) put(l);
}

}  // namespace qor::png::test
