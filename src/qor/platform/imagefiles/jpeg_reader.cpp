#include "qor/platform/imagefiles/jpeg_reader.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "qor/core/runtime/PixelLimit.h"

namespace qor::platform {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void OnError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(e->jump, 1);
}

void Silence(j_common_ptr, int) {}

// A progressive file that passes this many scans is refused: a valid one has a few dozen at
// most (ten for the usual script, one per coefficient band and refinement), while each scan
// costs a pass over the whole image, so a small file repeating one scan could take minutes.
constexpr int kMaxScans = 100;

// Called by the decoder as it works; the scan count is checked as each scan starts.
void CheckScans(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) (*cinfo->err->error_exit)(cinfo);
}

// Everything that must survive a longjmp lives outside the setjmp frame's locals.
struct Decoder {
  jpeg_decompress_struct cinfo{};
  ErrorManager error{};
  jpeg_progress_mgr progress{};
  raster::BitmapPtr bitmap;
  std::vector<uint8_t> cmyk;
};

bool Decode(Decoder& d, std::span<const uint8_t> file) {
  d.cinfo.err = jpeg_std_error(&d.error.base);
  d.error.base.error_exit = &OnError;
  d.error.base.emit_message = &Silence;
  if (setjmp(d.error.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.progress.progress_monitor = &CheckScans;
  d.cinfo.progress = &d.progress;
  jpeg_mem_src(&d.cinfo, file.data(), static_cast<unsigned long>(file.size()));
  if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK) return false;
  // The declared size within the pixel limit before the decoder allocates for it, and the
  // decoder's own memory bounded by what a picture of that size needs (whole-image
  // coefficients of four full-size components for a progressive file, and the row buffers).
  if (!WithinPixelLimit(d.cinfo.image_width, d.cinfo.image_height)) return false;
  d.cinfo.mem->max_memory_to_use =
      static_cast<long>(uint64_t{d.cinfo.image_width} * d.cinfo.image_height * 8 + (uint64_t{64} << 20));
  const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
  d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  // The bitmap first: a size beyond the limit stops before the decoder allocates for it.
  jpeg_calc_output_dimensions(&d.cinfo);
  // Bottom-up, the order a 24-bit picture is shared in (the bitmap class holds it uncopied).
  d.bitmap =
      raster::MakeBitmap(d.cinfo.output_width, d.cinfo.output_height, 24, false, raster::BitmapKind::kDibSection);
  if (!d.bitmap) return false;
  jpeg_start_decompress(&d.cinfo);
  if (cmyk) d.cmyk.resize(static_cast<size_t>(d.cinfo.output_width) * 4);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    uint8_t* row = d.bitmap->RowPtr(static_cast<int>(d.cinfo.output_scanline));
    JSAMPROW target = cmyk ? d.cmyk.data() : row;
    if (jpeg_read_scanlines(&d.cinfo, &target, 1) != 1) return false;
    if (cmyk) {
      // Adobe writes CMYK inverted: each stored value is 255 − ink.
      const bool inverted = d.cinfo.saw_Adobe_marker;
      for (JDIMENSION x = 0; x < d.cinfo.output_width; ++x) {
        unsigned c = d.cmyk[4 * x], m = d.cmyk[4 * x + 1], y = d.cmyk[4 * x + 2], k = d.cmyk[4 * x + 3];
        if (!inverted) {
          c = 255 - c;
          m = 255 - m;
          y = 255 - y;
          k = 255 - k;
        }
        row[3 * x] = static_cast<uint8_t>((y * k + 127) / 255);
        row[3 * x + 1] = static_cast<uint8_t>((m * k + 127) / 255);
        row[3 * x + 2] = static_cast<uint8_t>((c * k + 127) / 255);
      }
    }
  }
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

}  // namespace

raster::BitmapPtr ReadJpeg(std::span<const uint8_t> file) {
  if (file.size() < 3 || file[0] != 0xFF || file[1] != 0xD8) return nullptr;
  Decoder d;
  const bool ok = Decode(d, file);
  jpeg_destroy_decompress(&d.cinfo);
  return ok ? d.bitmap : nullptr;
}

}  // namespace qor::platform
