// Canonical Huffman decode tables. See huffman_decode_table.h for the entry layout.
//
// The build trusts nothing about the lengths: it counts them, checks the Kraft sum
// (left = 2 × left − count[b] for each length; negative means over-subscribed, non-zero
// at the end incomplete) and only then fills entries. Indices that no code reaches keep
// an invalid entry, so a stream that matches no code is caught by the decoder.
#include "qor/imaging/png/huffman_decode_table.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "qor/imaging/png/deflate_constants.h"

namespace qor::png {
namespace {

// Bit reversal of codes up to 15 bits, a byte at a time.
constexpr std::array<uint8_t, 256> kReversedBytes = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned r = 0;
    for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
    t[b] = static_cast<uint8_t>(r);
  }
  return t;
}();

uint32_t ReverseBits(uint32_t code, unsigned length) {
  const uint32_t r16 = (uint32_t{kReversedBytes[code & 0xFF]} << 8) | kReversedBytes[(code >> 8) & 0xFF];
  return r16 >> (16 - length);
}

// A symbol's entry with no code bits yet: its entry is this plus kPerCodeBit × code length
// (the consumed-bits field and the code-length field both grow by the length).
constexpr uint32_t kPerCodeBit = 1u | (1u << 8);

constexpr uint32_t SymbolTemplate(Alphabet alphabet, uint32_t symbol) {
  switch (alphabet) {
    case Alphabet::kCodeLength:
      return MakeEntry(EntryKind::kLiteral, 0, 0, symbol);
    case Alphabet::kLitLen:
      if (symbol < 256) return MakeEntry(EntryKind::kLiteral, 0, 0, symbol) | kLiteralFlag;
      if (symbol == kEndOfBlock) return MakeEntry(EntryKind::kEndOfBlock, 0, 0, 0);
      if (symbol <= 285) return MakeEntry(EntryKind::kLength, 0, kLengthExtra[symbol - 257], kLengthBase[symbol - 257]);
      return MakeEntry(EntryKind::kInvalid, 0, 0, 0);  // 286, 287: never valid lengths
    case Alphabet::kDistance:
      return MakeEntry(EntryKind::kLength, 0, kDistanceExtra[symbol], kDistanceBase[symbol]);
  }
  return MakeEntry(EntryKind::kInvalid, 0, 0, 0);
}

template <Alphabet kAlphabet, size_t kSymbols>
constexpr std::array<uint32_t, kSymbols> Templates() {
  std::array<uint32_t, kSymbols> t{};
  for (uint32_t s = 0; s < kSymbols; ++s) t[s] = SymbolTemplate(kAlphabet, s);
  return t;
}

constexpr std::array<uint32_t, kMaxLitLenSymbols> kLitLenTemplates = Templates<Alphabet::kLitLen, kMaxLitLenSymbols>();
constexpr std::array<uint32_t, kMaxDistanceSymbols> kDistanceTemplates =
    Templates<Alphabet::kDistance, kMaxDistanceSymbols>();
constexpr std::array<uint32_t, 19> kCodeLengthTemplates = Templates<Alphabet::kCodeLength, 19>();

// Marks a main-table entry whose subtable is not placed yet (no real entry has this value:
// links consume main_bits, at least 1).
constexpr uint32_t kSubtablePending = MakeLink(0, 0, 0);

std::span<const uint32_t> TemplatesOf(Alphabet alphabet) {
  switch (alphabet) {
    case Alphabet::kCodeLength:
      return kCodeLengthTemplates;
    case Alphabet::kLitLen:
      return kLitLenTemplates;
    case Alphabet::kDistance:
      return kDistanceTemplates;
  }
  return {};
}

}  // namespace

bool BuildInflateTable(std::span<const uint8_t> lengths, Alphabet alphabet, int main_bits, Completeness completeness,
                       DecodeTable& table) {
  const std::span<const uint32_t> templates = TemplatesOf(alphabet);
  if (main_bits < 1 || main_bits > kMaxMainBits || lengths.size() > templates.size()) return false;
  // Code lengths are counts of bits, indexes of `count` and `offset`: unsigned from here on.
  const unsigned main_len = static_cast<unsigned>(main_bits);
  std::array<int, 17> count{};
  for (uint8_t l : lengths) {
    if (l > kMaxCodeLength) return false;
    ++count[l];
  }
  unsigned longest = 0;
  for (unsigned b = kMaxCodeLength; b >= 1; --b) {
    if (count[b] != 0) {
      longest = b;
      break;
    }
  }
  // Kraft sum over the lengths present.
  int64_t left = 1;
  for (unsigned b = 1; b <= longest; ++b) {
    left = 2 * left - count[b];
    if (left < 0) return false;  // over-subscribed
  }
  const int used = static_cast<int>(lengths.size()) - count[0];
  if (left != 0) {
    const bool allowed = completeness == Completeness::kAllowDistance && (used == 0 || (used == 1 && count[1] == 1));
    if (!allowed) return false;  // incomplete
  }

  // The symbols in canonical order: by code length, then by symbol (RFC 1951 §3.2.2).
  std::array<uint16_t, 17> offset{};
  for (unsigned b = 1; b < kMaxCodeLength; ++b) offset[b + 1] = static_cast<uint16_t>(offset[b] + count[b]);
  std::array<uint16_t, kMaxLitLenSymbols> sorted;
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) sorted[offset[lengths[s]]++] = static_cast<uint16_t>(s);
  }

  const uint32_t main_size = 1u << main_bits;
  const uint32_t main_mask = main_size - 1;
  const uint32_t invalid = MakeEntry(EntryKind::kInvalid, 0, 0, 0);
  table.main_bits = main_bits;
  table.entries.resize(main_size);
  uint32_t* entries = table.entries.data();

  // Codes up to main_bits long, a length at a time: after length b the first 2^b entries are
  // right for every code of b bits or fewer, and doubling them (the bit above is not part of
  // those codes) makes the first 2^(b+1) right for the same codes. Entries no code reaches
  // stay invalid from the first two on, or become subtable links below.
  entries[0] = entries[1] = invalid;
  uint32_t code = 0;  // the next canonical code, most significant bit first
  size_t k = 0;
  for (unsigned b = 1; b <= main_len; ++b) {
    for (int n = 0; n < count[b]; ++n, ++k, ++code) {
      entries[ReverseBits(code, b)] = templates[sorted[k]] + kPerCodeBit * b;
    }
    code <<= 1;
    if (b < main_len) std::memcpy(entries + (1u << b), entries, sizeof(uint32_t) << b);
  }
  if (longest <= main_len) return true;

  // Longer codes: the longest code under each main-table prefix sizes its subtable. In
  // canonical order the codes under a prefix come longest last.
  std::array<uint8_t, 1u << kMaxMainBits> sub_width;
  std::array<uint16_t, kMaxLitLenSymbols> prefixes;
  size_t prefix_count = 0;
  const size_t first_long = k;
  uint32_t long_code = code;
  for (unsigned b = main_len + 1; b <= longest; ++b) {
    for (int n = 0; n < count[b]; ++n, ++long_code) {
      const uint32_t prefix = ReverseBits(long_code, b) & main_mask;
      if (entries[prefix] != kSubtablePending) {
        entries[prefix] = kSubtablePending;
        prefixes[prefix_count++] = static_cast<uint16_t>(prefix);
      }
      sub_width[prefix] = static_cast<uint8_t>(b - main_len);
    }
    long_code <<= 1;
  }
  std::sort(prefixes.begin(), prefixes.begin() + static_cast<std::ptrdiff_t>(prefix_count));
  for (size_t i = 0; i < prefix_count; ++i) {
    const uint32_t prefix = prefixes[i];
    const auto start = static_cast<uint32_t>(table.entries.size());
    table.entries.resize(start + (1u << sub_width[prefix]), invalid);
    table.entries[prefix] = MakeLink(main_len, sub_width[prefix], start);
  }
  entries = table.entries.data();
  long_code = code;
  k = first_long;
  for (unsigned b = main_len + 1; b <= longest; ++b) {
    for (int n = 0; n < count[b]; ++n, ++k, ++long_code) {
      const uint32_t r = ReverseBits(long_code, b);
      const uint32_t link = entries[r & main_mask];
      uint32_t* sub = entries + EntryValue(link);
      const uint32_t width = SubtableBits(link);
      const unsigned sub_len = b - main_len;
      const uint32_t e = templates[sorted[k]] + kPerCodeBit * sub_len;
      for (uint32_t i = r >> main_len; i < (1u << width); i += 1u << sub_len) sub[i] = e;
    }
    long_code <<= 1;
  }
  return true;
}

}  // namespace qor::png
