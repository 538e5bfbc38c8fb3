// Table construction. GenerateOptimalTable merges the two least frequent symbols until one is
// left (K.2, Figure K.1), counts codes per length, moves codes longer than 16 bits up the tree
// (K.3, Figure K.3) and drops the pseudo-symbol from the longest length. Code sizes can exceed
// 32 bits for pathological counts, so the per-length tally is sized for any symbol count.
#include "qor/imaging/jpeg/huffman.h"

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/imaging/jpeg/messages.h"

namespace qor::jpeg {

void GenerateOptimalTable(SymbolCounts freq, HuffTable& table) {
  constexpr int kSymbols = 257;
  std::array<int32_t, kSymbols> codesize{};
  std::array<int32_t, kSymbols> others;
  others.fill(-1);
  freq[256] = 1;

  for (;;) {
    // c1: smallest nonzero frequency; c2: the next smallest. Ties go to the larger symbol.
    int c1 = -1, c2 = -1;
    int64_t v1 = 0, v2 = 0;
    for (int s = 0; s < kSymbols; ++s) {
      int64_t f = freq[s];
      if (f == 0) continue;
      if (c1 < 0 || f <= v1) {
        c2 = c1;
        v2 = v1;
        c1 = s;
        v1 = f;
      } else if (c2 < 0 || f <= v2) {
        c2 = s;
        v2 = f;
      }
    }
    if (c2 < 0) break;
    freq[c1] += freq[c2];
    freq[c2] = 0;
    ++codesize[c1];
    int s = c1;
    while (others[s] >= 0) {
      s = others[s];
      ++codesize[s];
    }
    others[s] = c2;
    ++codesize[c2];
    s = c2;
    while (others[s] >= 0) {
      s = others[s];
      ++codesize[s];
    }
  }

  std::array<int32_t, kSymbols + 1> bits{};
  int largest = 0;
  for (int s = 0; s < kSymbols; ++s) {
    if (codesize[s] > 0) {
      ++bits[codesize[s]];
      if (codesize[s] > largest) largest = codesize[s];
    }
  }
  for (int i = largest; i > 16; --i) {
    while (bits[i] > 0) {
      int j = i - 2;
      while (j >= 1 && bits[j] == 0) --j;
      bits[i] -= 2;
      bits[i - 1] += 1;
      bits[j + 1] += 2;
      bits[j] -= 1;
    }
  }
  --bits[largest > 16 ? 16 : largest];

  table.bits.fill(0);
  for (int l = 1; l <= 16; ++l) table.bits[l] = static_cast<uint8_t>(bits[l]);
  int k = 0;
  for (int size = 1; size <= largest; ++size) {
    for (int s = 0; s < 256; ++s) {
      if (codesize[s] == size) table.huffval[k++] = static_cast<uint8_t>(s);
    }
  }
}

void BuildCodeTable(HuffTable& table, int32_t largest_symbol) {
  table.code.fill(-1);
  table.length.fill(0);
  int k = 0;
  int32_t code = 0;
  int32_t bit = 1;
  for (int l = 1; l <= 16; ++l) {
    int n = table.bits[l];
    if (k + n > 256) Raise(1, msg::kBadHuffmanTable);
    for (int i = 0; i < n; ++i) {
      int s = table.huffval[k];
      if (s > largest_symbol || table.code[s] >= 0) Raise(1, msg::kBadHuffmanTable);
      table.code[s] = code;
      table.length[s] = static_cast<uint8_t>(l);
      ++code;
      ++k;
    }
    bit *= 2;
    if (code >= bit) Raise(1, msg::kBadHuffmanTable);
    code *= 2;
  }
  if (k == 0) Raise(1, msg::kBadHuffmanTable);
}

}  // namespace qor::jpeg
