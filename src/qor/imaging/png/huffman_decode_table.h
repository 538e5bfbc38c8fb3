// Canonical Huffman decode tables (RFC 1951 §3.2.2) with one level of subtables.
//
// A table is indexed by the next `main_bits` input bits (deflate sends codes most significant
// bit first, so the index is the bit-reversed code). Codes no longer than `main_bits` are
// replicated over every index they prefix; longer codes go through a subtable, so a symbol costs
// at most two probes. Code lengths are untrusted: the build checks the Kraft sum and refuses
// over-subscribed and incomplete codes, except where the caller allows the two incomplete
// distance codes that RFC 1951 permits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qor::png {

// Entry layout (32 bits):
//   bits 0-5   bits this entry consumes: the code length plus its extra bits (length and
//              distance symbols), or main_bits for a subtable link. Kept alone in the low six
//              bits, so the decoder shifts its bit buffer by the entry itself.
//   bits 8-11  the code length, where the extra bits start; for a subtable link, the
//              subtable's index width
//   bits 12-14 EntryKind
//   bits 16-31 value: the literal or symbol, a length or distance base, or the subtable start
enum class EntryKind : uint32_t { kLiteral = 0, kLength = 1, kEndOfBlock = 2, kSubtable = 3, kInvalid = 4 };

// Literal/length tables also mark literals in bit 31 (their values are bytes), so the decoder's
// most frequent test is a sign test.
inline constexpr uint32_t kLiteralFlag = 0x80000000u;
constexpr bool IsLiteralEntry(uint32_t e) { return static_cast<int32_t>(e) < 0; }

/// A symbol's entry: `code_bits` of code followed by `extra` bits.
constexpr uint32_t MakeEntry(EntryKind kind, uint32_t code_bits, uint32_t extra, uint32_t value) {
  return (code_bits + extra) | (code_bits << 8) | (static_cast<uint32_t>(kind) << 12) | (value << 16);
}
/// A main-table entry sending codes longer than `main_bits` to a subtable of `width` index bits.
constexpr uint32_t MakeLink(uint32_t main_bits, uint32_t width, uint32_t start) {
  return main_bits | (width << 8) | (static_cast<uint32_t>(EntryKind::kSubtable) << 12) | (start << 16);
}
constexpr uint32_t EntryBits(uint32_t e) { return e & 63u; }
constexpr uint32_t EntryCodeBits(uint32_t e) { return (e >> 8) & 15u; }
constexpr uint32_t EntryExtra(uint32_t e) { return EntryBits(e) - EntryCodeBits(e); }
constexpr uint32_t SubtableBits(uint32_t e) { return (e >> 8) & 15u; }
constexpr EntryKind EntryKindOf(uint32_t e) { return static_cast<EntryKind>((e >> 12) & 7u); }
constexpr uint32_t EntryValue(uint32_t e) { return e >> 16; }
/// The value of a length or distance entry plus its extra bits, from the bits the entry was
/// read from (`bits`: the bit buffer before the entry was consumed).
constexpr uint32_t EntryValueWithExtra(uint32_t e, uint64_t bits) {
  return EntryValue(e) + static_cast<uint32_t>((bits & ((uint64_t{1} << EntryBits(e)) - 1)) >> EntryCodeBits(e));
}

// What the symbols of a table stand for.
enum class Alphabet {
  kCodeLength,  // 0..18, values as they are
  kLitLen,      // 0..255 literals, 256 end of block, 257..285 lengths, 286/287 invalid
  kDistance,    // 0..31 distance bases
};

// Which incomplete codes a build accepts.
enum class Completeness {
  kStrict,         // complete codes only
  kAllowDistance,  // also one code of length 1, or no code at all (RFC 1951 §3.2.7)
};

/// Widest main table a build accepts.
inline constexpr int kMaxMainBits = 12;

struct DecodeTable {
  int main_bits = 0;
  std::vector<uint32_t> entries;  // main table, then subtables
};

// Builds `table` from the code lengths of symbols 0..lengths.size()-1.
// Returns false for lengths above 15, an over-subscribed code, or an incomplete code
// that `completeness` does not allow; the table is then unusable.
[[nodiscard]] bool BuildInflateTable(std::span<const uint8_t> lengths, Alphabet alphabet, int main_bits,
                                     Completeness completeness, DecodeTable& table);

}  // namespace qor::png
