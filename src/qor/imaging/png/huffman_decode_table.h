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
//   bits 0-3   bits consumed at this level (code length, or main_bits for a subtable link)
//   bits 4-7   extra bits read after the code; for a subtable link, the subtable's index width
//   bits 8-10  EntryKind
//   bits 16-31 value: the literal or symbol, a length or distance base, or the subtable start
enum class EntryKind : uint32_t { kLiteral = 0, kLength = 1, kEndOfBlock = 2, kSubtable = 3, kInvalid = 4 };

// Literal/length tables also mark literals in bit 31 (their values are bytes), so the decoder's
// most frequent test is a sign test.
inline constexpr uint32_t kLiteralFlag = 0x80000000u;
constexpr bool IsLiteralEntry(uint32_t e) { return static_cast<int32_t>(e) < 0; }

constexpr uint32_t MakeEntry(EntryKind kind, uint32_t bits, uint32_t extra, uint32_t value) {
  return bits | (extra << 4) | (static_cast<uint32_t>(kind) << 8) | (value << 16);
}
constexpr uint32_t EntryBits(uint32_t e) { return e & 15u; }
constexpr uint32_t EntryExtra(uint32_t e) { return (e >> 4) & 15u; }
constexpr EntryKind EntryKindOf(uint32_t e) { return static_cast<EntryKind>((e >> 8) & 7u); }
constexpr uint32_t EntryValue(uint32_t e) { return e >> 16; }

// What the symbols of a table stand for.
enum class Alphabet {
  kCodeLength,  // 0..18, values as they are
  kLitLen,      // 0..255 literals, 256 end of block, 257..285 lengths, 286/287 invalid
  kDistance,    // 0..31 distance bases
};

// Which incomplete codes a build accepts.
enum class Completeness {
  kStrict,          // complete codes only
  kAllowDistance,   // also one code of length 1, or no code at all (RFC 1951 §3.2.7)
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
