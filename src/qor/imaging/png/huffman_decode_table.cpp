// Canonical Huffman decode tables. See huffman_decode_table.h for the entry layout.
//
// The build trusts nothing about the lengths: it counts them, checks the Kraft sum
// (left = 2 × left − count[b] for each length; negative means over-subscribed, non-zero
// at the end incomplete) and only then fills entries. Indices that no code reaches keep
// an invalid entry, so a stream that matches no code is caught by the decoder.
#include "qor/imaging/png/huffman_decode_table.h"

#include <algorithm>
#include <array>

#include "qor/imaging/png/deflate_constants.h"

namespace qor::png {
namespace {

uint32_t ReverseBits(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) {
    r = (r << 1) | (code & 1u);
    code >>= 1;
  }
  return r;
}

uint32_t SymbolEntry(Alphabet alphabet, uint32_t symbol, uint32_t bits) {
  switch (alphabet) {
    case Alphabet::kCodeLength:
      return MakeEntry(EntryKind::kLiteral, bits, 0, symbol);
    case Alphabet::kLitLen:
      if (symbol < 256) return MakeEntry(EntryKind::kLiteral, bits, 0, symbol) | kLiteralFlag;
      if (symbol == kEndOfBlock) return MakeEntry(EntryKind::kEndOfBlock, bits, 0, 0);
      if (symbol <= 285) {
        return MakeEntry(EntryKind::kLength, bits, kLengthExtra[symbol - 257], kLengthBase[symbol - 257]);
      }
      return MakeEntry(EntryKind::kInvalid, bits, 0, 0);  // 286, 287: never valid lengths
    case Alphabet::kDistance:
      return MakeEntry(EntryKind::kLength, bits, kDistanceExtra[symbol], kDistanceBase[symbol]);
  }
  return MakeEntry(EntryKind::kInvalid, bits, 0, 0);
}

}  // namespace

bool BuildInflateTable(std::span<const uint8_t> lengths, Alphabet alphabet, int main_bits, Completeness completeness,
                       DecodeTable& table) {
  if (main_bits < 1 || main_bits > kMaxMainBits) return false;
  std::array<int, 17> count{};
  for (uint8_t l : lengths) {
    if (l > kMaxCodeLength) return false;
    ++count[l];
  }
  int longest = 0;
  for (int b = kMaxCodeLength; b >= 1; --b) {
    if (count[b] != 0) {
      longest = b;
      break;
    }
  }
  // Kraft sum over the lengths present.
  int64_t left = 1;
  for (int b = 1; b <= longest; ++b) {
    left = 2 * left - count[b];
    if (left < 0) return false;  // over-subscribed
  }
  const int used = static_cast<int>(lengths.size()) - count[0];
  if (left != 0) {
    const bool allowed = completeness == Completeness::kAllowDistance && (used == 0 || (used == 1 && count[1] == 1));
    if (!allowed) return false;  // incomplete
  }

  // Canonical first codes per length (RFC 1951 §3.2.2 step 2).
  std::array<uint32_t, 17> next{};
  uint32_t code = 0;
  count[0] = 0;
  for (int b = 1; b <= kMaxCodeLength; ++b) {
    code = (code + static_cast<uint32_t>(count[b - 1])) << 1;
    next[b] = code;
  }

  const uint32_t main_size = 1u << main_bits;
  const uint32_t main_mask = main_size - 1;
  const uint32_t invalid = MakeEntry(EntryKind::kInvalid, 0, 0, 0);
  table.main_bits = main_bits;
  // A complete code reaches every main entry (directly or through a subtable link), so only
  // an incomplete one needs the invalid marks first.
  table.entries.resize(main_size);
  if (left != 0) std::fill(table.entries.begin(), table.entries.end(), invalid);

  // Codes longer than main_bits: the longest code under each main-table prefix sizes its subtable.
  std::array<uint32_t, kMaxLitLenSymbols> reversed{};
  std::array<uint8_t, 1u << kMaxMainBits> sub_width;  // per prefix, 0 when no long code
  const bool has_long_codes = longest > main_bits;
  if (has_long_codes) std::fill_n(sub_width.begin(), main_size, uint8_t{0});
  {
    std::array<uint32_t, 17> n = next;
    for (size_t s = 0; s < lengths.size(); ++s) {
      const int l = lengths[s];
      if (l == 0) continue;
      reversed[s] = ReverseBits(n[l]++, l);
      if (l > main_bits) {
        uint8_t& w = sub_width[reversed[s] & main_mask];
        w = std::max<uint8_t>(w, static_cast<uint8_t>(l - main_bits));
      }
    }
  }
  if (has_long_codes) {
    for (uint32_t prefix = 0; prefix < main_size; ++prefix) {
      if (sub_width[prefix] == 0) continue;
      const auto start = static_cast<uint32_t>(table.entries.size());
      table.entries.resize(start + (1u << sub_width[prefix]), invalid);
      table.entries[prefix] = MakeLink(static_cast<uint32_t>(main_bits), sub_width[prefix], start);
    }
  }

  for (size_t s = 0; s < lengths.size(); ++s) {
    const int l = lengths[s];
    if (l == 0) continue;
    const uint32_t r = reversed[s];
    if (l <= main_bits) {
      const uint32_t e = SymbolEntry(alphabet, static_cast<uint32_t>(s), static_cast<uint32_t>(l));
      for (uint32_t i = r; i < main_size; i += 1u << l) table.entries[i] = e;
    } else {
      const uint32_t link = table.entries[r & main_mask];
      const uint32_t start = EntryValue(link);
      const uint32_t width = SubtableBits(link);
      const int sub_len = l - main_bits;
      const uint32_t e = SymbolEntry(alphabet, static_cast<uint32_t>(s), static_cast<uint32_t>(sub_len));
      for (uint32_t i = r >> main_bits; i < (1u << width); i += 1u << sub_len) table.entries[start + i] = e;
    }
  }
  return true;
}

}  // namespace qor::png
