// libjpeg-turbo as the reference peer: decodes our files (counting every warning it reports)
// and encodes the same pixels with its own encoder for quality comparisons. Used by the tests
// and the benches alike.
#pragma once

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace qor::jpeg::test {

struct PeerImage {
  bool ok = false;
  std::string error;  // the peer's message when decoding failed
  int warnings = 0;   // corrupt-data warnings and the like
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> pixels;  // interleaved, components bytes per pixel, top row first
};

namespace peer_detail {

struct ErrorManager {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  int warnings = 0;
  std::string message;
};

inline void OnError(j_common_ptr info) {
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  e->message = text;
  longjmp(e->jump, 1);
}

inline void OnMessage(j_common_ptr info, int level) {
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  if (level < 0) {
    ++e->warnings;
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    e->message = text;
  }
}

}  // namespace peer_detail
using namespace peer_detail;

/// What the peer decodes a file into: RGB for a colour file (grey stays grey), the samples as
/// stored (Y, Cb, Cr), or BGR for colour and grey files alike (the bytes of a 24-bit bitmap).
enum class PeerColour { kRgb, kAsStored, kBgr };

/// Decodes a JPEG file held in memory; colour files come back as RGB unless asked otherwise.
/// `scale_denom` 2, 4 or 8 decodes at that fraction of the size.
inline PeerImage PeerDecode(const std::vector<uint8_t>& file, PeerColour colour = PeerColour::kRgb,
                            unsigned scale_denom = 1) {
  PeerImage out;
  jpeg_decompress_struct info;
  ErrorManager err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnError;
  err.mgr.emit_message = OnMessage;
  if (setjmp(err.jump)) {
    out.error = err.message;
    jpeg_destroy_decompress(&info);
    return out;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  if (colour == PeerColour::kAsStored)
    info.out_color_space = info.jpeg_color_space;
  else if (colour == PeerColour::kBgr)
    info.out_color_space = JCS_EXT_BGR;
  else if (info.num_components == 3)
    info.out_color_space = JCS_RGB;
  info.scale_num = 1;
  info.scale_denom = scale_denom;
  jpeg_start_decompress(&info);
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  out.components = info.output_components;
  out.pixels.resize(size_t(out.width) * out.height * out.components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.pixels.data() + size_t(info.output_scanline) * out.width * out.components;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  out.ok = true;
  out.warnings = err.warnings;
  if (out.warnings > 0) out.error = err.message;
  return out;
}

/// Encodes RGB (or grey) pixels with the peer: baseline, optimal Huffman tables, the float
/// (or the slow integer) DCT and the given sampling factors; its own quality scaling, or the
/// given quantizer tables (natural order) when they are passed.
inline std::vector<uint8_t> PeerEncode(const std::vector<uint8_t>& pixels, int width, int height, int components,
                                       int quality, const std::vector<std::pair<int, int>>& factors,
                                       bool float_dct = true, const uint16_t* luminance_natural = nullptr,
                                       const uint16_t* chrominance_natural = nullptr) {
  jpeg_compress_struct info;
  ErrorManager err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnError;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_scan_info scans[3];
  if (setjmp(err.jump)) {
    std::fprintf(stderr, "peer encoder: %s\n", err.message.c_str());  // the empty file fails the caller
    jpeg_destroy_compress(&info);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (luminance_natural != nullptr) {
    // Our own quantizers instead of the peer's scaling of the same base tables.
    unsigned int lum[64], chr[64];
    for (int i = 0; i < 64; ++i) {
      lum[i] = luminance_natural[i];
      chr[i] = chrominance_natural[i];
    }
    jpeg_add_quant_table(&info, 0, lum, 100, TRUE);
    jpeg_add_quant_table(&info, 1, chr, 100, TRUE);
  }
  info.optimize_coding = TRUE;
  info.dct_method = float_dct ? JDCT_FLOAT : JDCT_ISLOW;
  for (int c = 0; c < components && c < static_cast<int>(factors.size()); ++c) {
    info.comp_info[c].h_samp_factor = factors[c].first;
    info.comp_info[c].v_samp_factor = factors[c].second;
  }
  // Its encoder interleaves at most 10 blocks per MCU: larger factors need scans of their own,
  // grouped the way a baseline encoder has to.
  int blocks = 0;
  info.num_scans = 0;
  for (int c = 0; c < components; ++c) {
    int n = info.comp_info[c].h_samp_factor * info.comp_info[c].v_samp_factor;
    if (info.num_scans == 0 || blocks + n > 10) {
      scans[info.num_scans++] = jpeg_scan_info{0, {c, 0, 0, 0}, 0, 63, 0, 0};
      blocks = 0;
    }
    jpeg_scan_info& scan = scans[info.num_scans - 1];
    scan.component_index[scan.comps_in_scan++] = c;
    blocks += n;
  }
  info.scan_info = scans;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + size_t(info.next_scanline) * width * components;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> file(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return file;
}

/// Peak signal-to-noise ratio in dB of two images of the same size (infinite when equal).
inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  if (sum == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 * a.size() / sum);
}

}  // namespace qor::jpeg::test
