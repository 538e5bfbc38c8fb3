// Encodes fuzzer-chosen pixels at a fuzzer-chosen size, sampling and quality, then decodes the
// file with libjpeg-turbo: any decoder error or warning, a wrong size, or an exception other
// than ErrorInfo is a bug of the encoder. The same picture encoded on 2 to 8 threads (strips
// sampled and coded apart, joined at their bit offsets), stored first or coded as it is
// sampled, must give the same bytes.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "no_prompt.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/imaging/jpeg/cJpeg.h"
#include "qor/imaging/jpeg/pixel_rows.h"
#include "qor/platform/gdi/Gdi.h"

namespace {

struct Fail {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void OnError(j_common_ptr info) { longjmp(reinterpret_cast<Fail*>(info->err)->jump, 1); }
void OnMessage(j_common_ptr info, int level) {
  if (level < 0) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    std::fprintf(stderr, "decoder warning: %s\n", text);
    std::abort();
  }
}

void CheckDecodes(const std::vector<uint8_t>& file, int width, int height) {
  jpeg_decompress_struct info;
  Fail err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnError;
  err.mgr.emit_message = OnMessage;
  if (setjmp(err.jump)) {
    char text[JMSG_LENGTH_MAX];
    (*info.err->format_message)(reinterpret_cast<j_common_ptr>(&info), text);
    std::fprintf(stderr, "decoder error: %s\n", text);
    std::abort();
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  if (int(info.output_width) != width || int(info.output_height) != height) std::abort();
  std::vector<uint8_t> row(size_t(info.output_width) * info.output_components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&info, &p, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
}

const int kSamplings[][6] = {{2, 2, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {2, 1, 1, 1, 1, 1}, {1, 2, 1, 1, 1, 1},
                             {4, 4, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}, {4, 1, 2, 1, 1, 1}, {3, 2, 1, 1, 1, 1},
                             {1, 1, 0, 0, 0, 0}, {1, 4, 1, 2, 1, 1}, {4, 2, 1, 1, 1, 1}, {1, 1, 2, 2, 1, 1}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qor::fuzz::ForbidPrompts();
  if (size < 4) return 0;
  const int width = 1 + data[0] % 80, height = 1 + data[1] % 80;
  const int* f = kSamplings[data[2] % (sizeof kSamplings / sizeof kSamplings[0])];
  const int quality = 1 + data[3] % 100;
  const int threads = 2 + data[2] / 12 % 7;
  data += 4;
  size -= 4;

  qor::gdi::HDC dc = qor::gdi::CreateCompatibleDC(0);
  qor::gdi::BitmapInfo info;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  qor::gdi::HBITMAP bitmap = qor::gdi::CreateDIBSection(dc, &info, qor::gdi::kDibRgbColors, &bits);
  qor::gdi::HGDIOBJ previous = qor::gdi::SelectObject(dc, bitmap);
  const size_t bytes = (size_t(width) * 3 + 3) / 4 * 4 * height;
  // Pixels repeat the input, so short inputs still fill the image with their pattern.
  for (size_t i = 0; i < bytes && size > 0; ++i) static_cast<uint8_t*>(bits)[i] = data[i % size];
  try {
    std::vector<uint8_t> files[2];
    for (int run = 0; run < 2; ++run) {
      qor::cJpeg jpeg;
      jpeg.Threads(run == 0 ? 1 : threads);
      jpeg.Quality(quality);
      jpeg.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
      if (jpeg.SampleHDC(dc, width, height) != 0) std::abort();
      files[run] = jpeg.EncodeToMemory();
    }
    CheckDecodes(files[0], width, height);
    if (files[1] != files[0]) {
      std::fprintf(stderr, "%d threads give other bytes than one\n", threads);
      std::abort();
    }
    // Wanted at once, the file is coded strip by strip as it is sampled: the same bytes.
    qor::cJpeg at_once;
    at_once.Threads(threads);
    at_once.Quality(quality);
    at_once.SetSamplingFrequencies(f[0], f[1], f[2], f[3], f[4], f[5]);
    std::vector<uint8_t> coded;
    if (qor::jpeg::EncodeHdc(at_once, dc, width, height, coded) != 0) std::abort();
    if (coded != files[0]) {
      std::fprintf(stderr, "%d threads coding as sampled give other bytes than one\n", threads);
      std::abort();
    }
  } catch (const qor::ErrorInfo& e) {
    std::fprintf(stderr, "unexpected failure %s\n", e.what());
    std::abort();
  }
  qor::gdi::SelectObject(dc, previous);
  qor::gdi::DeleteObject(bitmap);
  qor::gdi::DeleteDC(dc);
  return 0;
}
