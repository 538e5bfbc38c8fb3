// File writer stage. The segment order is fixed: SOI, APP0, the user comment, the credit
// comment, DQT, SOF0, DHT, then the scans and EOI. All lengths are big-endian and count their
// own two bytes. The buffer is sized from the entropy estimate with a margin, so the coded
// data never reallocates; the file is created only once every byte is assembled.
#include "qor/imaging/jpeg/jfif_writer.h"

#include <cmath>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/imaging/jpeg/messages.h"
#include "qorbasic/version.h"

namespace qor::jpeg {

namespace {

constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kApp0 = 0xE0, kCom = 0xFE, kDqt = 0xDB, kSof0 = 0xC0, kDht = 0xC4,
                  kSos = 0xDA;

int HuffSlot(int32_t component_index) { return component_index == 0 ? 0 : 1; }

}  // namespace

const std::string& CreditComment() {
  static const std::string text = std::string("JPEG Encoder Class\r\n") + "qorbasic library " QORBASIC_VERSION_STRING
                                                                          "\r\n"
                                                                          "Baseline JPEG with optimal Huffman tables";
  return text;
}

void WriteMarker(OutputBuffer& out, uint8_t code) {
  out.Put(0xFF);
  out.Put(code);
}

// JFIF APP0: version 1.01, aspect ratio 1:1, no thumbnail.
void WriteApp0(OutputBuffer& out) {
  if (out.Free() < 18) Raise(err::kSubscriptOutOfRange);
  WriteMarker(out, kApp0);
  out.Put16(16);
  for (uint8_t b : {'J', 'F', 'I', 'F', '\0'}) out.Put(b);
  out.Put(1);
  out.Put(1);
  out.Put(0);
  out.Put16(1);
  out.Put16(1);
  out.Put(0);
  out.Put(0);
}

// B.2.4.5 comment segment.
void WriteComment(OutputBuffer& out, const std::string& bytes) {
  if (bytes.empty()) return;
  WriteMarker(out, kCom);
  out.Put16(static_cast<uint32_t>(bytes.size() + 2));
  for (char ch : bytes) out.Put(static_cast<uint8_t>(ch));
}

// B.2.4.1 quantization table: Pq = 0 (8-bit values), Tq = slot, values in zig-zag order.
void WriteDqt(OutputBuffer& out, const EncoderState& state, int32_t slot) {
  const QuantTable& table = state.quant[slot];
  WriteMarker(out, kDqt);
  out.Put16(67);
  out.Put(static_cast<uint8_t>(slot));
  for (int16_t q : table.values) {
    if (q > 255) Raise(1, msg::kIllegalPrecision);
    out.Put(static_cast<uint8_t>(q));
  }
}

// B.2.2 frame header: Lf = 8 + 3 * Nf.
void WriteSof(OutputBuffer& out, const EncoderState& state) {
  if (state.width > 65535 || state.height > 65535 || state.width < 0 || state.height < 0) Raise(err::kOverflow);
  const auto nf = static_cast<uint32_t>(state.components.size());
  WriteMarker(out, kSof0);
  out.Put16(8 + 3 * nf);
  out.Put(static_cast<uint8_t>(state.precision));
  out.Put16(static_cast<uint32_t>(state.height));
  out.Put16(static_cast<uint32_t>(state.width));
  out.Put(static_cast<uint8_t>(nf));
  for (const JpegComponent& c : state.components) {
    out.Put(static_cast<uint8_t>(c.id));
    out.Put(static_cast<uint8_t>(c.h * 16 + c.v));
    out.Put(static_cast<uint8_t>(c.quant_selector));
  }
}

// B.2.4.2 Huffman table: Lh = 3 + 16 + number of codes; Tc * 16 + Th.
void WriteDht(OutputBuffer& out, const HuffTable& table, int32_t slot, bool ac) {
  const int32_t n = table.CodeCount();
  WriteMarker(out, kDht);
  out.Put16(static_cast<uint32_t>(3 + 16 + n));
  out.Put(static_cast<uint8_t>((ac ? 0x10 : 0x00) + slot));
  for (int l = 1; l <= 16; ++l) out.Put(table.bits[l]);
  for (int32_t k = 0; k < n; ++k) out.Put(table.huffval[k]);
}

// B.2.3 scan header: Ls = 6 + 2 * Ns, full spectral range, no successive approximation.
void WriteSos(OutputBuffer& out, const EncoderState& state, const Scan& scan) {
  const auto ns = static_cast<uint32_t>(scan.last - scan.first + 1);
  WriteMarker(out, kSos);
  out.Put16(6 + 2 * ns);
  out.Put(static_cast<uint8_t>(ns));
  for (int32_t i = scan.first; i <= scan.last; ++i) {
    out.Put(static_cast<uint8_t>(state.components[i].id));
    out.Put(static_cast<uint8_t>(HuffSlot(i) * 16 + HuffSlot(i)));
  }
  out.Put(0x00);
  out.Put(0x3F);
  out.Put(0x00);
}

std::string CommentBytes(const EncoderState& state) {
  bool comment_ok = true;
  std::string comment = ToCodePage(state.comment, &comment_ok);
  if (!comment_ok) Raise(err::kOverflow);
  return comment;
}

size_t FileRoom(const EncoderState& state, int32_t estimate) {
  return static_cast<size_t>(std::nearbyint(estimate * 1.3 + 1000.0 + static_cast<double>(state.comment.size())));
}

std::vector<uint8_t> WriteFile(const EncoderState& state, const std::string& comment, int32_t estimate,
                               const ScanCoder& code) {
  return WriteFile(state, comment, OutputBuffer(FileRoom(state, estimate)), code);
}

std::vector<uint8_t> WriteFile(const EncoderState& state, const std::string& comment, OutputBuffer out,
                               const ScanCoder& code) {
  const bool colour = state.components.size() == 3;
  WriteMarker(out, kSoi);
  WriteApp0(out);
  WriteComment(out, comment);
  WriteComment(out, CreditComment());
  WriteDqt(out, state, 0);
  if (colour) WriteDqt(out, state, 1);
  WriteSof(out, state);
  WriteDht(out, state.dc[0], 0, false);
  WriteDht(out, state.ac[0], 0, true);
  if (colour) {
    WriteDht(out, state.dc[1], 1, false);
    WriteDht(out, state.ac[1], 1, true);
  }
  BitWriter bits(out);
  for (const Scan& scan : PlanScans(state.components)) {
    WriteSos(out, state, scan);
    code(scan, bits);
  }
  WriteMarker(out, kEoi);
  return out.Take();
}

std::vector<uint8_t> AssembleFile(EncoderState& state) {
  const std::string comment = CommentBytes(state);
  const int32_t threads = EncoderThreads(state.threads, int64_t(state.width) * state.height);
  const int32_t estimate = OptimizeTables(state, threads);
  return WriteFile(state, comment, estimate,
                   [&](const Scan& scan, BitWriter& bits) { EncodeScan(state, scan, bits, threads); });
}

}  // namespace qor::jpeg
