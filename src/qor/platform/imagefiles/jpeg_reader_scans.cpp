#include "qor/platform/imagefiles/jpeg_reader_scans.h"

#include <climits>
#include <new>
#include <vector>

namespace qor::platform::jpeg {

namespace {

constexpr int kFastBits = 9;  // codes this long or shorter are decoded by one table look-up

// A Huffman table as the decoder uses it (canonical codes of 1 to 16 bits).
struct Huffman {
  uint16_t fast[1 << kFastBits];  // (length << 8) | symbol for the codes of kFastBits or fewer; 0 else
  int32_t maxcode[17];            // the largest code of each length; -1 where there is none
  int32_t offset[17];             // symbol index of each length's codes, less the length's first code
  uint8_t symbols[256];
};

// The table of a DHT entry: 16 counts, then the symbols. False where the format forbids it
// (more codes than a length can hold, a DC symbol above 15).
bool BuildHuffman(const uint8_t* counts, const uint8_t* symbols, int total, bool dc, Huffman& h) {
  for (int i = 0; i < total; ++i) {
    if (dc && symbols[i] > 15) return false;
    h.symbols[i] = symbols[i];
  }
  for (uint16_t& e : h.fast) e = 0;
  int32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    const int n = counts[length - 1];
    h.offset[length] = index - code;
    h.maxcode[length] = n > 0 ? code + n - 1 : -1;
    for (int i = 0; i < n; ++i, ++code, ++index) {
      // Codes of each length must leave room for longer ones: the all-ones code is never one.
      if (code >= (int32_t{1} << length) - 1) return false;
      if (length <= kFastBits) {
        const int shift = kFastBits - length;
        for (int j = 0; j < (1 << shift); ++j) {
          h.fast[(code << shift) + j] = static_cast<uint16_t>((length << 8) | symbols[index]);
        }
      }
    }
    code <<= 1;
  }
  return true;
}

// The entropy-coded bits of a scan, as far as the next marker (after which zeros are given, and
// counted, so that a scan that reads them is told apart).
class Bits {
 public:
  Bits(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}

  void Fill() {
    while (n_ <= 56) {
      uint64_t byte = 0;
      if (!marker_) {
        if (p_ < end_ && *p_ != 0xFF) {
          byte = *p_++;
        } else if (p_ + 1 < end_ && p_[1] == 0) {
          byte = 0xFF;  // a stuffed FF
          p_ += 2;
        } else {
          marker_ = true;
        }
      }
      if (marker_) zeros_ += 8;
      buffer_ |= byte << (56 - n_);
      n_ += 8;
    }
  }
  uint32_t Peek(int k) const { return static_cast<uint32_t>(buffer_ >> (64 - k)); }
  void Skip(int k) {
    buffer_ <<= k;
    n_ -= k;
  }
  int Get(int k) {
    if (k == 0) return 0;
    if (n_ < k) Fill();
    const auto v = static_cast<int>(Peek(k));
    Skip(k);
    return v;
  }
  /// The bits at hand (57 to 63, first bit highest in `word`), for the caller to Skip.
  int Available(uint64_t& word) {
    Fill();
    word = buffer_;
    return n_ < 64 ? n_ : 63;
  }
  bool Bit() {
    if (n_ < 1) Fill();
    const bool v = (buffer_ >> 63) != 0;
    Skip(1);
    return v;
  }
  void Ensure16() {
    if (n_ < 16) Fill();
  }
  /// True when bits past the end of the data were taken.
  bool Overran() const { return zeros_ > n_; }
  /// The first byte not taken into the buffer.
  const uint8_t* Position() const { return p_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t buffer_ = 0;
  int n_ = 0;
  int64_t zeros_ = 0;
  bool marker_ = false;
};

// A symbol, or -1 for a code the table does not hold.
inline int Decode(Bits& bits, const Huffman& h) {
  bits.Ensure16();
  if (const uint16_t e = h.fast[bits.Peek(kFastBits)]) {
    bits.Skip(e >> 8);
    return e & 0xFF;
  }
  const uint32_t code = bits.Peek(16);
  for (int length = kFastBits + 1; length <= 16; ++length) {
    const auto c = static_cast<int32_t>(code >> (16 - length));
    if (c <= h.maxcode[length]) {
      bits.Skip(length);
      return h.symbols[c + h.offset[length]];
    }
  }
  return -1;
}

// The (n + 1)th lowest set bit of `x` alone, or 0 when `x` has no more than n.
uint64_t NthSetBitLoop(uint64_t x, int n) {
  for (int i = 0; i < n && x != 0; ++i) x &= x - 1;
  return x & (~x + 1);
}
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("bmi2"))) uint64_t NthSetBitDeposit(uint64_t x, int n) {
  return __builtin_ia32_pdep_di(uint64_t{1} << n, x);
}
// (Initialised among the static constructors, which may come before the library's own.)
const bool kHasDeposit = (__builtin_cpu_init(), __builtin_cpu_supports("bmi2"));
inline uint64_t NthSetBit(uint64_t x, int n) { return kHasDeposit ? NthSetBitDeposit(x, n) : NthSetBitLoop(x, n); }
#else
inline uint64_t NthSetBit(uint64_t x, int n) { return NthSetBitLoop(x, n); }
#endif

// The signed value of `s` extra bits `v`.
inline int Extend(int v, int s) { return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v; }

inline bool FitsCoefficient(int v) { return v >= INT16_MIN && v <= INT16_MAX; }

// After `p`: the next marker's code (fill bytes and stray data skipped, as the format allows
// a decoder to), with `p` after it; -1 at the end of the data.
int NextMarker(const uint8_t*& p, const uint8_t* end) {
  for (;;) {
    while (p < end && *p != 0xFF) ++p;
    while (p < end && *p == 0xFF) ++p;
    if (p >= end) return -1;
    const uint8_t code = *p++;
    if (code != 0) return code;
  }
}

struct Scan {
  int count = 0;
  int components[4] = {};
  int ss = 0, se = 0, ah = 0, al = 0;
  const Huffman* dc[4] = {};
  const Huffman* ac = nullptr;
};

class ScanDecoder {
 public:
  ScanDecoder(std::span<const uint8_t> file, const ScanFrame& frame, ScanStop stop)
      : file_(file), frame_(frame), stop_(stop) {
    for (auto& c : coef_bits_)
      for (int& b : c) b = -1;
  }

  ScanResult Run(int max_scans) {
    const uint8_t* p = file_.data();
    const uint8_t* end = p + file_.size();
    if (file_.size() < 4 || p[0] != 0xFF || p[1] != 0xD8) return ScanResult::kNotTaken;
    p += 2;
    bool frame_seen = false, scan_seen = false;
    int scans = 0;
    for (;;) {
      const int marker = NextMarker(p, end);
      if (marker < 0) return ScanResult::kNotTaken;
      if (marker == 0xD9) {
        return scan_seen && (stop_.enough || Complete()) ? ScanResult::kDecoded : ScanResult::kNotTaken;
      }
      if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no segment
      if (end - p < 2) return ScanResult::kNotTaken;
      const size_t length = size_t{p[0]} << 8 | p[1];
      if (length < 2 || length > static_cast<size_t>(end - p)) return ScanResult::kNotTaken;
      const uint8_t* segment = p + 2;
      const size_t bytes = length - 2;
      p += length;
      if (marker == 0xC2) {
        if (frame_seen) return ScanResult::kNotTaken;
        frame_seen = true;
      } else if (marker == 0xC4) {
        if (!ReadTables(segment, bytes)) return ScanResult::kNotTaken;
      } else if (marker == 0xDD) {
        if (bytes != 2) return ScanResult::kNotTaken;
        restart_interval_ = segment[0] << 8 | segment[1];
      } else if (marker == 0xDB) {
        // Tables change only before the first scan (the general decoder latches them later).
        if (scan_seen) return ScanResult::kNotTaken;
      } else if (marker == 0xDA) {
        if (!frame_seen) return ScanResult::kNotTaken;
        if (++scans > max_scans) return ScanResult::kTooManyScans;
        Scan scan;
        if (!ReadScanHeader(segment, bytes, scan) || !DecodeScan(scan, p, end)) return ScanResult::kNotTaken;
        scan_seen = true;
        if (stop_.enough && stop_.enough(stop_.context, coef_bits_)) return ScanResult::kDecoded;
      } else if (marker == 0xE0 || marker == 0xEE) {
        // JFIF and Adobe segments tell the library how to convert the colours; after the first
        // scan, only the library reading them itself would draw the picture as it does.
        if (scan_seen) return ScanResult::kNotTaken;
      } else if ((marker & 0xF0) == 0xE0 || marker == 0xFE) {
        // other application data, and comments
      } else {
        return ScanResult::kNotTaken;  // another frame, arithmetic coding, DNL, ...
      }
    }
  }

 private:
  // True when every coefficient of every component came whole. Otherwise the library smooths
  // the blocks of the picture it draws, guessing the missing low-frequency coefficients: such
  // a file (one cut short, or a partial script) is the library's to read.
  bool Complete() const {
    for (int c = 0; c < frame_.count; ++c)
      for (const int bits : coef_bits_[c])
        if (bits != 0) return false;
    return true;
  }

  bool ReadTables(const uint8_t* s, size_t n) {
    while (n > 0) {
      if (n < 17) return false;
      const int kind = s[0] >> 4, id = s[0] & 15;
      if (kind > 1 || id > 3) return false;
      int total = 0;
      for (int i = 1; i <= 16; ++i) total += s[i];
      if (total > 256 || static_cast<size_t>(total) > n - 17) return false;
      if (!BuildHuffman(s + 1, s + 17, total, kind == 0, tables_[kind][id])) return false;
      defined_[kind][id] = true;
      s += 17 + total;
      n -= 17 + static_cast<size_t>(total);
    }
    return true;
  }

  bool ReadScanHeader(const uint8_t* s, size_t n, Scan& scan) {
    if (n < 1) return false;
    scan.count = s[0];
    if (scan.count < 1 || scan.count > 4 || n != static_cast<size_t>(scan.count) * 2 + 4) return false;
    int dc_table[4] = {}, ac_table[4] = {};
    for (int i = 0; i < scan.count; ++i) {
      const int id = s[1 + 2 * i];
      int index = -1;
      for (int c = 0; c < frame_.count && index < 0; ++c)
        if (frame_.components[c].id == id) index = c;
      if (index < 0) return false;
      for (int j = 0; j < i; ++j)
        if (scan.components[j] == index) return false;
      scan.components[i] = index;
      dc_table[i] = s[2 + 2 * i] >> 4;
      ac_table[i] = s[2 + 2 * i] & 15;
    }
    const uint8_t* t = s + 1 + 2 * scan.count;
    scan.ss = t[0];
    scan.se = t[1];
    scan.ah = t[2] >> 4;
    scan.al = t[2] & 15;
    // The progression the format allows: a DC band for any components, or one AC band of one
    // component; each refinement one bit below the last pass over the same coefficients.
    const bool dc = scan.ss == 0;
    if (dc ? scan.se != 0 : (scan.ss > scan.se || scan.se > 63 || scan.count != 1)) return false;
    // (The library allows Al up to 13; beyond 10 no 8-bit coefficient has bits left to send.)
    if (scan.al > 10 || (scan.ah != 0 && scan.al != scan.ah - 1)) return false;
    int blocks = 0;
    for (int i = 0; i < scan.count; ++i) {
      const ScanComponent& comp = frame_.components[scan.components[i]];
      blocks += comp.h * comp.v;
      int* bits = coef_bits_[scan.components[i]];
      if (!dc && bits[0] < 0) return false;  // AC before the DC
      for (int k = scan.ss; k <= scan.se; ++k) {
        if (scan.ah != (bits[k] < 0 ? 0 : bits[k]) || (scan.ah != 0 && bits[k] < 0)) return false;
      }
      if (dc && scan.ah == 0) {
        if (dc_table[i] > 3 || !defined_[0][dc_table[i]]) return false;
        scan.dc[i] = &tables_[0][dc_table[i]];
      }
      if (!dc) {
        if (ac_table[i] > 3 || !defined_[1][ac_table[i]]) return false;
        scan.ac = &tables_[1][ac_table[i]];
      }
    }
    if (scan.count > 1 && blocks > 10) return false;
    for (int i = 0; i < scan.count; ++i)
      for (int k = scan.ss; k <= scan.se; ++k) coef_bits_[scan.components[i]][k] = scan.al;
    return true;
  }

  static int16_t* BlockAt(const ScanComponent& c, uint32_t row, uint32_t column) {
    return c.rows[row] + static_cast<size_t>(column) * kBlockCoefficients;
  }

  bool DecodeScan(const Scan& scan, const uint8_t*& p, const uint8_t* end) {
    uint32_t columns = 0, rows = 0;
    if (scan.count == 1) {
      const ScanComponent& c = frame_.components[scan.components[0]];
      columns = c.width_in_blocks;
      rows = c.height_in_blocks;
      if (columns > c.array_columns || rows > c.array_rows) return false;
    } else {
      const auto mcu_w = static_cast<uint32_t>(frame_.max_h * 8), mcu_h = static_cast<uint32_t>(frame_.max_v * 8);
      columns = (frame_.width + mcu_w - 1) / mcu_w;
      rows = (frame_.height + mcu_h - 1) / mcu_h;
      for (int i = 0; i < scan.count; ++i) {
        const ScanComponent& c = frame_.components[scan.components[i]];
        if (uint64_t{columns} * c.h > c.array_columns || uint64_t{rows} * c.v > c.array_rows) return false;
      }
    }
    if (scan.ss != 0) {
      // Which AC coefficients of each block are nonzero, from the component's first AC scan on.
      const ScanComponent& c = frame_.components[scan.components[0]];
      std::vector<uint64_t>& nonzero = nonzero_[scan.components[0]];
      if (nonzero.empty()) nonzero.assign(size_t{c.array_rows} * c.array_columns, 0);
    }
    Bits bits(p, end);
    int last_dc[4] = {};
    uint32_t eobrun = 0;
    int restarts_to_go = restart_interval_, next_restart = 0;
    for (uint32_t y = 0; y < rows; ++y) {
      for (uint32_t x = 0; x < columns; ++x) {
        if (restart_interval_ != 0) {
          if (restarts_to_go == 0) {
            if (bits.Overran()) return false;
            const uint8_t* q = bits.Position();
            if (NextMarker(q, end) != 0xD0 + next_restart) return false;
            bits = Bits(q, end);
            for (int& v : last_dc) v = 0;
            eobrun = 0;
            restarts_to_go = restart_interval_;
            next_restart = (next_restart + 1) & 7;
          }
          --restarts_to_go;
        }
        if (!DecodeMcu(scan, bits, x, y, last_dc, eobrun)) return false;
      }
      if (bits.Overran()) return false;
    }
    p = bits.Position();
    return true;
  }

  bool DecodeMcu(const Scan& scan, Bits& bits, uint32_t x, uint32_t y, int* last_dc, uint32_t& eobrun) {
    if (scan.count == 1 && scan.ss != 0) {
      const ScanComponent& c = frame_.components[scan.components[0]];
      int16_t* block = BlockAt(c, y, x);
      uint64_t& nonzero = nonzero_[scan.components[0]][size_t{y} * c.array_columns + x];
      return scan.ah == 0 ? AcFirst(scan, bits, block, nonzero, eobrun) : AcRefine(scan, bits, block, nonzero, eobrun);
    }
    for (int i = 0; i < scan.count; ++i) {
      const ScanComponent& c = frame_.components[scan.components[i]];
      const int h = scan.count == 1 ? 1 : c.h, v = scan.count == 1 ? 1 : c.v;
      for (int by = 0; by < v; ++by) {
        for (int bx = 0; bx < h; ++bx) {
          int16_t* block = BlockAt(c, y * static_cast<uint32_t>(v) + static_cast<uint32_t>(by),
                                   x * static_cast<uint32_t>(h) + static_cast<uint32_t>(bx));
          if (scan.ah == 0) {
            int s = Decode(bits, *scan.dc[i]);
            if (s < 0) return false;
            if (s != 0) s = Extend(bits.Get(s), s);
            const int64_t value = int64_t{last_dc[i]} + s;
            if (value < INT16_MIN || value > INT16_MAX) return false;
            last_dc[i] = static_cast<int>(value);
            const int shifted = last_dc[i] * (1 << scan.al);
            if (!FitsCoefficient(shifted)) return false;
            block[0] = static_cast<int16_t>(shifted);
          } else if (bits.Bit()) {
            block[0] = static_cast<int16_t>(block[0] | (1 << scan.al));
          }
        }
      }
    }
    return true;
  }

  static bool AcFirst(const Scan& scan, Bits& bits, int16_t* block, uint64_t& nonzero, uint32_t& eobrun) {
    if (eobrun > 0) {
      --eobrun;
      return true;
    }
    for (int k = scan.ss; k <= scan.se; ++k) {
      int s = Decode(bits, *scan.ac);
      if (s < 0) return false;
      int r = s >> 4;
      s &= 15;
      if (s != 0) {
        k += r;
        if (k > scan.se) return false;
        const int value = Extend(bits.Get(s), s) * (1 << scan.al);
        if (!FitsCoefficient(value)) return false;
        block[kNaturalOrder[k]] = static_cast<int16_t>(value);
        nonzero |= uint64_t{1} << k;
      } else if (r == 15) {
        k += 15;
      } else {
        eobrun = 1u << r;
        if (r != 0) eobrun += static_cast<uint32_t>(bits.Get(r));
        --eobrun;
        break;
      }
    }
    return true;
  }

  // A correction bit for each nonzero coefficient of `which` (bits in scan order), in that
  // order: a step of p1 away from zero where that bit of the coefficient is not yet set. The
  // bits are taken together and applied without branches on them (they are as good as random).
  static bool CorrectAll(Bits& bits, int16_t* block, uint64_t which, int p1) {
    while (which != 0) {
      uint64_t word = 0;
      const int n = bits.Available(word);
      int used = 0;
      for (; which != 0 && used < n; ++used, which &= which - 1, word <<= 1) {
        int16_t& coefficient = block[kNaturalOrder[__builtin_ctzll(which)]];
        const int c = coefficient;
        const int step = static_cast<int>(word >> 63) * ((c & p1) == 0 ? p1 : 0);
        const int value = c + (c < 0 ? -step : step);
        if (!FitsCoefficient(value)) return false;
        coefficient = static_cast<int16_t>(value);
      }
      bits.Skip(used);
    }
    return true;
  }

  // A refinement of one band of a block: each nonzero coefficient gets a correction bit as
  // the decoding passes it, and runs of zero ones lead to those becoming nonzero (one step,
  // either sign). The block's nonzero coefficients (`nonzero`, in scan order) are found from
  // their mask rather than by looking at every coefficient of the band.
  static bool AcRefine(const Scan& scan, Bits& bits, int16_t* block, uint64_t& nonzero, uint32_t& eobrun) {
    const int p1 = 1 << scan.al;
    const uint64_t band = (scan.se == 63 ? ~uint64_t{0} : (uint64_t{1} << (scan.se + 1)) - 1);
    int k = scan.ss;
    if (eobrun == 0) {
      while (k <= scan.se) {
        int s = Decode(bits, *scan.ac);
        if (s < 0) return false;
        const int r = s >> 4;
        s &= 15;
        if (s != 0) {
          if (s != 1) return false;  // a newly nonzero coefficient is one step, either sign
          s = bits.Bit() ? p1 : -p1;
        } else if (r != 15) {
          eobrun = 1u << r;
          if (r != 0) eobrun += static_cast<uint32_t>(bits.Get(r));
          break;
        }
        // Past r zero coefficients to the next zero one (or past the band's end), correcting
        // the nonzero ones on the way.
        const uint64_t from_k = band & (~uint64_t{0} << k);
        const uint64_t zero = NthSetBit(~nonzero & from_k, r);
        const int at = zero != 0 ? __builtin_ctzll(zero) : scan.se + 1;
        const uint64_t before = at >= 64 ? from_k : from_k & ((uint64_t{1} << at) - 1);
        if (!CorrectAll(bits, block, nonzero & before, p1)) return false;
        if (s != 0) {
          if (at > scan.se) return false;
          block[kNaturalOrder[at]] = static_cast<int16_t>(s);
          nonzero |= uint64_t{1} << at;
        }
        k = at + 1;
      }
    }
    if (eobrun > 0) {
      // The rest of the band is in an end-of-band run: only corrections.
      if (k <= scan.se && !CorrectAll(bits, block, nonzero & band & (~uint64_t{0} << k), p1)) return false;
      --eobrun;
    }
    return true;
  }

  std::span<const uint8_t> file_;
  const ScanFrame& frame_;
  ScanStop stop_;
  Huffman tables_[2][4] = {};
  bool defined_[2][4] = {};
  int restart_interval_ = 0;
  int coef_bits_[4][64];
  std::vector<uint64_t> nonzero_[4];  // a bit for each coefficient, in scan order, of each block
};

}  // namespace

ScanResult DecodeProgressiveScans(std::span<const uint8_t> file, const ScanFrame& frame, int max_scans, ScanStop stop) {
  if (frame.count < 1 || frame.count > 4) return ScanResult::kNotTaken;
  try {
    ScanDecoder decoder(file, frame, stop);
    return decoder.Run(max_scans);
  } catch (const std::bad_alloc&) {
    return ScanResult::kNotTaken;  // the masks did not fit: the library's decoding needs none
  }
}

}  // namespace qor::platform::jpeg
