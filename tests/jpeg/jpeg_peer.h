// libjpeg-turbo as the reference peer: decodes our files (counting every warning it reports)
// and encodes the same pixels with its own encoder for quality comparisons. Test-only.
#pragma once

#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace qor::jpeg::test {

struct PeerImage {
  bool ok = false;
  std::string error;      // the peer's message when decoding failed
  int warnings = 0;       // corrupt-data warnings and the like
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

/// Decodes a JPEG file held in memory; colour files come back as RGB.
inline PeerImage PeerDecode(const std::vector<uint8_t>& file) {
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
  if (info.num_components == 3) info.out_color_space = JCS_RGB;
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
/// (or the slow integer) DCT, its own quality scaling and the given sampling factors.
inline std::vector<uint8_t> PeerEncode(const std::vector<uint8_t>& pixels, int width, int height, int components,
                                int quality, const std::vector<std::pair<int, int>>& factors, bool float_dct = true) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.optimize_coding = TRUE;
  info.dct_method = float_dct ? JDCT_FLOAT : JDCT_ISLOW;
  for (int c = 0; c < components && c < static_cast<int>(factors.size()); ++c) {
    info.comp_info[c].h_samp_factor = factors[c].first;
    info.comp_info[c].v_samp_factor = factors[c].second;
  }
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
