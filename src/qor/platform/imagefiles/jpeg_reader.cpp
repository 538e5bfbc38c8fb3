#include "qor/platform/imagefiles/jpeg_reader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <numbers>
#include <type_traits>
#include <vector>

#include <jpeglib.h>

#include "qor/core/runtime/PixelLimit.h"
#include "qor/platform/imagefiles/jpeg_reader_scans.h"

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

// The whole-image coefficient arrays of a multi-scan file (in every block of every component)
// are the decoder's largest memory. Each gets an anonymous mapping of its own, populated in one
// call instead of a page fault per page as the decoder first touches it, and already zero, so
// the decoder's own zeroing pass over it is not needed either.
struct BlockArray {
  JDIMENSION rows = 0, blocks_per_row = 0;
  JBLOCKARRAY row_pointers = nullptr;  // once realized
  void* mapping = nullptr;
  size_t bytes = 0;
};

struct BlockArrays {
  static constexpr int kMax = 2 * MAX_COMPONENTS;
  BlockArray arrays[kMax];
  int count = 0;
  uint64_t total = 0;
  jpeg_memory_mgr base{};  // the library's own functions, for everything else

  void UnmapAll() {
    for (int i = 0; i < count; ++i) {
      if (arrays[i].mapping) ::munmap(arrays[i].mapping, arrays[i].bytes);
      arrays[i] = BlockArray{};
    }
    count = 0;
    total = 0;
  }
};

BlockArrays& ArraysOf(j_common_ptr cinfo) { return *static_cast<BlockArrays*>(cinfo->client_data); }

[[noreturn]] void Fail(j_common_ptr cinfo) {
  (*cinfo->err->error_exit)(cinfo);
  std::abort();  // error_exit does not return
}

jvirt_barray_ptr RequestBlocks(j_common_ptr cinfo, int pool_id, boolean, JDIMENSION blocks_per_row, JDIMENSION rows,
                               JDIMENSION) {
  BlockArrays& a = ArraysOf(cinfo);
  if (pool_id != JPOOL_IMAGE || a.count == BlockArrays::kMax || rows == 0 || blocks_per_row == 0) Fail(cinfo);
  BlockArray& b = a.arrays[a.count++];
  b.rows = rows;
  b.blocks_per_row = blocks_per_row;
  b.bytes = size_t{rows} * blocks_per_row * sizeof(JBLOCK);
  a.total += b.bytes;
  if (a.total > static_cast<uint64_t>(cinfo->mem->max_memory_to_use)) Fail(cinfo);
  return reinterpret_cast<jvirt_barray_ptr>(&b);
}

void RealizeArrays(j_common_ptr cinfo) {
  BlockArrays& a = ArraysOf(cinfo);
  (*a.base.realize_virt_arrays)(cinfo);
  for (int i = 0; i < a.count; ++i) {
    BlockArray& b = a.arrays[i];
    if (b.row_pointers) continue;
    void* m = ::mmap(nullptr, b.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (m == MAP_FAILED) Fail(cinfo);
    b.mapping = m;
    b.row_pointers = static_cast<JBLOCKARRAY>((*a.base.alloc_large)(cinfo, JPOOL_IMAGE, sizeof(JBLOCKROW) * b.rows));
    for (JDIMENSION y = 0; y < b.rows; ++y) {
      b.row_pointers[y] = static_cast<JBLOCKROW>(m) + size_t{y} * b.blocks_per_row;
    }
  }
}

JBLOCKARRAY AccessBlocks(j_common_ptr cinfo, jvirt_barray_ptr ptr, JDIMENSION start_row, JDIMENSION num_rows, boolean) {
  const BlockArray& b = *reinterpret_cast<const BlockArray*>(ptr);
  if (!b.row_pointers || start_row > b.rows || num_rows > b.rows - start_row) Fail(cinfo);
  return b.row_pointers + start_row;
}

void FreePool(j_common_ptr cinfo, int pool_id) {
  BlockArrays& a = ArraysOf(cinfo);
  if (pool_id == JPOOL_IMAGE) a.UnmapAll();
  (*a.base.free_pool)(cinfo, pool_id);
}

void SelfDestruct(j_common_ptr cinfo) {
  BlockArrays& a = ArraysOf(cinfo);
  a.UnmapAll();
  (*a.base.self_destruct)(cinfo);
}

// Puts the block arrays above in the library's memory manager.
void UseBlockArrays(j_decompress_ptr cinfo, BlockArrays& arrays) {
  arrays.base = *cinfo->mem;
  cinfo->client_data = &arrays;
  cinfo->mem->request_virt_barray = &RequestBlocks;
  cinfo->mem->realize_virt_arrays = &RealizeArrays;
  cinfo->mem->access_virt_barray = &AccessBlocks;
  cinfo->mem->free_pool = &FreePool;
  cinfo->mem->self_destruct = &SelfDestruct;
}

// Everything that must survive a longjmp lives outside the setjmp frame's locals.
struct Decoder {
  jpeg_decompress_struct cinfo{};
  ErrorManager error{};
  jpeg_progress_mgr progress{};
  BlockArrays blocks;
  std::vector<uint8_t> cmyk;
  std::vector<int16_t*> block_rows[MAX_COMPS_IN_SCAN];  // of the arrays, for the own scan decoder
  bool own_scans = false;                               // an error now means: let the library read it all
};

enum class Outcome { kDecoded, kFailed, kRetry };

// Adobe writes CMYK inverted: each stored value is 255 - ink.
void CmykToBgr(const uint8_t* cmyk, JDIMENSION width, bool inverted, uint8_t* row) {
  for (JDIMENSION x = 0; x < width; ++x) {
    unsigned c = cmyk[4 * x], m = cmyk[4 * x + 1], y = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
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

// Every output row, top first, into the places `rows` gives.
bool ReadRows(Decoder& d, JpegRows& rows, bool cmyk) {
  if (cmyk) d.cmyk.resize(static_cast<size_t>(d.cinfo.output_width) * 4);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    uint8_t* row = rows.Row(d.cinfo.output_scanline);
    if (!row) return false;
    JSAMPROW target = cmyk ? d.cmyk.data() : row;
    if (jpeg_read_scanlines(&d.cinfo, &target, 1) != 1) return false;
    if (cmyk) CmykToBgr(d.cmyk.data(), d.cinfo.output_width, d.cinfo.saw_Adobe_marker, row);
  }
  return true;
}

// True once every component's DC values are known to within two levels of the pixels they
// give (a DC value times its quantiser, over 8, is the block's mean): whole, or with the low
// bits a later refinement scan (successive approximation) would add worth no more than that.
// The usual progressive script sends the DC at half precision first and its last bit only
// after most of the AC data, which a picture drawn from the DC alone then need not read.
constexpr int kDcLevels = 2;
bool DcComplete(const jpeg_decompress_struct& cinfo, const int (*coef_bits)[DCTSIZE2]) {
  for (int c = 0; c < cinfo.num_components; ++c) {
    const int missing = coef_bits[c][0];
    if (missing == 0) continue;
    const JQUANT_TBL* table = cinfo.comp_info[c].quant_table;
    if (missing < 0 || missing > 8 || !table) return false;
    if (long{table->quantval[0]} * ((1L << missing) - 1) > 8L * kDcLevels) return false;
  }
  return true;
}

// The side of the block of pixels a component's transform gives (8 at full size; 1, 2 or 4
// at a reduced scale).
int ScaledSize(const jpeg_component_info& comp) {
#if JPEG_LIB_VERSION >= 70
  return std::max(comp.DCT_h_scaled_size, comp.DCT_v_scaled_size);
#else
  return comp.DCT_scaled_size;
#endif
}

// How far coefficient u of a row (or column) can move the pixels of a transform giving s
// pixels a side. A reduced pixel is the mean of the 8 / s full-size ones it stands for, so the
// weight is the largest mean of the basis C(u) / 2 cos((2t + 1) u pi / 16) over those t. Zero
// where the means cancel: the reduced transforms read only the coefficients of nonzero weight
// (at 1x1 the DC alone; at 2x2 rows and columns 0, 1, 3, 5 and 7; at 4x4 all but 4).
double CoefficientWeight(int s, int u) {
  const int n = DCTSIZE / s;
  double largest = 0;
  for (int x = 0; x < s; ++x) {
    double sum = 0;
    for (int t = x * n; t < (x + 1) * n; ++t) sum += std::cos((2 * t + 1) * u * std::numbers::pi / 16);
    largest = std::max(largest, std::abs(sum / n));
  }
  const double weight = largest * (u == 0 ? std::numbers::sqrt2 / 2 : 1.0) / 2;
  return weight < 1e-9 ? 0 : weight;
}

// The mean square error a component's pixels may have from the coefficients not yet known in
// full; negative when a coefficient its transform reads has not been sent at all. A
// coefficient missing m low bits (successive approximation) is off by less than 2^m - 1
// steps of its quantiser; taken as spread evenly over that range (an overestimate: most such
// coefficients of a photograph are zero), independently, the error's variance is the sum of
// (weight x range)^2 / 3 over the coefficients the transform reads.
double ComponentError(const jpeg_decompress_struct& cinfo, const int (*coef_bits)[DCTSIZE2], int c) {
  const jpeg_component_info& comp = cinfo.comp_info[c];
  const JQUANT_TBL* table = comp.quant_table;
  const int s = ScaledSize(comp);
  if (!table || (s != 1 && s != 2 && s != 4 && s != DCTSIZE)) return -1;
  double weight[DCTSIZE];
  for (int u = 0; u < DCTSIZE; ++u) weight[u] = CoefficientWeight(s, u);
  double variance = 0;
  for (int k = 0; k < DCTSIZE2; ++k) {
    const int natural = jpeg::kNaturalOrder[k];
    const double w = weight[natural / DCTSIZE] * weight[natural % DCTSIZE];
    if (w == 0) continue;
    const int missing = coef_bits[c][k];
    if (missing < 0 || missing > 14) return -1;
    const double range = w * table->quantval[natural] * ((1 << missing) - 1);
    variance += range * range / 3;
  }
  return variance;
}

// The reduced picture drawn from the coefficients read so far is within this many levels (RMS,
// in every colour channel, by ComponentError's estimate) of the one the whole file gives.
constexpr double kPartialLevels = 1.5;

// True when the coefficients read so far give the picture at its reduced scale within
// kPartialLevels, and its DC within kDcLevels: the rest of the file need not be decoded.
bool EnoughRead(const jpeg_decompress_struct& cinfo, const int (*coef_bits)[DCTSIZE2]) {
  if (!DcComplete(cinfo, coef_bits) || cinfo.num_components > MAX_COMPONENTS) return false;
  double e[MAX_COMPONENTS] = {};
  double sum = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    e[c] = ComponentError(cinfo, coef_bits, c);
    if (e[c] < 0) return false;
    sum += e[c];
  }
  double worst = 0;
  if (cinfo.jpeg_color_space == JCS_YCbCr && cinfo.num_components == 3) {
    // Red, green and blue from Y, Cb and Cr, each error scaled by its conversion factor.
    worst = std::max(
        {e[0] + 1.402 * 1.402 * e[2], e[0] + 0.344 * 0.344 * e[1] + 0.714 * 0.714 * e[2], e[0] + 1.772 * 1.772 * e[1]});
  } else if (cinfo.num_components == 1) {
    worst = e[0];
  } else {
    worst = 1.772 * 1.772 * sum;  // every component into every channel, by the largest factor
  }
  return worst <= kPartialLevels * kPartialLevels;
}

// A progressive file decoded at a reduced scale: read scan by scan, and drawn from the first
// scan after which the coefficients its reduced transforms read are known well enough
// (EnoughRead). The usual script sends the DC and every band at reduced precision first, and
// the last bits of the AC coefficients in its final, largest scans; at 1/8 without
// subsampling only the DC is read, so a file is drawn from a fraction of its data.
bool ReadProgressively(Decoder& d, JpegRows& rows, bool cmyk) {
  d.cinfo.buffered_image = TRUE;
  d.cinfo.do_block_smoothing = FALSE;  // would guess coefficients the estimate has counted
  jpeg_start_decompress(&d.cinfo);
  for (;;) {
    const int status = jpeg_consume_input(&d.cinfo);
    if (status == JPEG_SUSPENDED) return false;  // the memory source never waits: a broken file
    if (status == JPEG_REACHED_EOI || (status == JPEG_SCAN_COMPLETED && EnoughRead(d.cinfo, d.cinfo.coef_bits))) break;
  }
  jpeg_start_output(&d.cinfo, d.cinfo.input_scan_number);
  // Done with the last row. (Finishing the output would read on to the next scan's header,
  // and fail the picture on a fault in data it does not need.)
  return ReadRows(d, rows, cmyk);  // the rest of the file is never decoded
}

// The frame of the picture as the own scan decoder sees it, over the decoder's arrays (one a
// component, in order); false when the arrays are not those.
bool FrameOf(Decoder& d, jpeg::ScanFrame& frame) {
  static_assert(std::is_same_v<JCOEF, int16_t>);
  const jpeg_decompress_struct& c = d.cinfo;
  if (c.num_components < 1 || c.num_components > MAX_COMPS_IN_SCAN || d.blocks.count != c.num_components) return false;
  frame.width = c.image_width;
  frame.height = c.image_height;
  frame.max_h = c.max_h_samp_factor;
  frame.max_v = c.max_v_samp_factor;
  frame.count = c.num_components;
  for (int i = 0; i < c.num_components; ++i) {
    const jpeg_component_info& comp = c.comp_info[i];
    const BlockArray& b = d.blocks.arrays[i];
    if (!b.row_pointers) return false;
    jpeg::ScanComponent& f = frame.components[i];
    f.id = comp.component_id;
    f.h = comp.h_samp_factor;
    f.v = comp.v_samp_factor;
    f.width_in_blocks = comp.width_in_blocks;
    f.height_in_blocks = comp.height_in_blocks;
    f.array_columns = b.blocks_per_row;
    f.array_rows = b.rows;
    try {
      d.block_rows[i].resize(b.rows);
    } catch (const std::bad_alloc&) {
      return false;  // (no exception may leave the decoder undestroyed)
    }
    for (JDIMENSION y = 0; y < b.rows; ++y) d.block_rows[i][y] = b.row_pointers[y][0];
    f.rows = d.block_rows[i].data();
  }
  return true;
}

// The library takes each component's quantiser when the component first comes in a scan it
// reads; of the scans it was given, the first holds only some components. The others get
// theirs here, as the library would have at their own first scan (the own decoder takes no
// quantisers that change after the first scan).
bool LatchQuantTables(jpeg_decompress_struct& cinfo) {
  for (int c = 0; c < cinfo.num_components; ++c) {
    jpeg_component_info& comp = cinfo.comp_info[c];
    if (comp.quant_table) continue;
    const int n = comp.quant_tbl_no;
    if (n < 0 || n >= NUM_QUANT_TBLS || !cinfo.quant_tbl_ptrs[n]) return false;
    auto* table = static_cast<JQUANT_TBL*>(
        (*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, sizeof(JQUANT_TBL)));
    *table = *cinfo.quant_tbl_ptrs[n];
    comp.quant_table = table;
  }
  return true;
}

// A progressive file read whole, its scans decoded by our own entropy decoder (whose loops
// cost about half the library's), the rest (transforms, upsampling, colour) by the library
// from the coefficients. The library is given the file's headers and then the end of the
// data in place of the scans, so that it keeps to its output stage; it fills nothing but the
// first blocks of the first scan, which that scan's own decoding then sets. A file the own
// decoder does not take comes back as kRetry, for the library to read whole.
//
// At a reduced scale the decoding stops, as ReadProgressively's does, at the first scan after
// which EnoughRead says the picture is drawn well enough.
Outcome ReadOwnScans(Decoder& d, std::span<const uint8_t> file, JpegRows& rows, bool cmyk) {
  const bool reduced = d.cinfo.scale_denom > 1;
  d.own_scans = true;
  d.cinfo.buffered_image = TRUE;
  d.cinfo.do_block_smoothing = FALSE;  // whole: nothing to smooth; reduced: as ReadProgressively
  static const JOCTET kEnd[] = {0xFF, 0xD9};
  d.cinfo.src->next_input_byte = kEnd;
  d.cinfo.src->bytes_in_buffer = sizeof kEnd;
  jpeg_start_decompress(&d.cinfo);
  for (;;) {
    const int status = jpeg_consume_input(&d.cinfo);
    if (status == JPEG_REACHED_EOI) break;
    if (status == JPEG_SUSPENDED) return Outcome::kRetry;
  }
  jpeg::ScanFrame frame;
  if (!FrameOf(d, frame) || !LatchQuantTables(d.cinfo)) return Outcome::kRetry;
  jpeg::ScanStop stop;
  if (reduced) {
    stop.context = &d.cinfo;
    stop.enough = [](const void* cinfo, const int(*coef_bits)[jpeg::kBlockCoefficients]) {
      return EnoughRead(*static_cast<const jpeg_decompress_struct*>(cinfo), coef_bits);
    };
  }
  switch (jpeg::DecodeProgressiveScans(file, frame, kMaxScans, stop)) {
    case jpeg::ScanResult::kDecoded:
      break;
    case jpeg::ScanResult::kTooManyScans:
      return Outcome::kFailed;
    case jpeg::ScanResult::kNotTaken:
      return Outcome::kRetry;
  }
  d.own_scans = false;  // rows go out from here: a failure is final
  jpeg_start_output(&d.cinfo, d.cinfo.input_scan_number);
  return ReadRows(d, rows, cmyk) ? Outcome::kDecoded : Outcome::kFailed;
}

// `started`: the receiver has taken the size already (a second attempt).
Outcome Decode(Decoder& d, std::span<const uint8_t> file, JpegFit fit, JpegRows& rows, JpegScans scans, bool started) {
  d.cinfo.err = jpeg_std_error(&d.error.base);
  d.error.base.error_exit = &OnError;
  d.error.base.emit_message = &Silence;
  if (setjmp(d.error.jump)) return d.own_scans ? Outcome::kRetry : Outcome::kFailed;
  jpeg_create_decompress(&d.cinfo);
  UseBlockArrays(&d.cinfo, d.blocks);
  d.progress.progress_monitor = &CheckScans;
  d.cinfo.progress = &d.progress;
  jpeg_mem_src(&d.cinfo, file.data(), static_cast<unsigned long>(file.size()));
  if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK) return Outcome::kFailed;
  // The declared size within the pixel limit before the decoder allocates for it, and the
  // decoder's own memory bounded by what a picture of that size needs (whole-image
  // coefficients of four full-size components for a progressive file, and the row buffers).
  if (!WithinPixelLimit(d.cinfo.image_width, d.cinfo.image_height)) return Outcome::kFailed;
  d.cinfo.mem->max_memory_to_use =
      static_cast<long>(uint64_t{d.cinfo.image_width} * d.cinfo.image_height * 8 + (uint64_t{64} << 20));
  const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
  d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  d.cinfo.scale_num = 1;
  d.cinfo.scale_denom = static_cast<unsigned>(ReducedJpegScale(d.cinfo.image_width, d.cinfo.image_height, fit));
  // The receiver first: a size beyond the limit stops before the decoder allocates for it.
  jpeg_calc_output_dimensions(&d.cinfo);
  if (!started && !rows.Start(d.cinfo.output_width, d.cinfo.output_height)) return Outcome::kFailed;
  if (scans == JpegScans::kOwn && d.cinfo.progressive_mode && !d.cinfo.arith_code) {
    return ReadOwnScans(d, file, rows, cmyk);
  }
  if (jpeg_has_multiple_scans(&d.cinfo) && d.cinfo.progressive_mode && d.cinfo.scale_denom > 1) {
    return ReadProgressively(d, rows, cmyk) ? Outcome::kDecoded : Outcome::kFailed;
  }
  jpeg_start_decompress(&d.cinfo);
  if (!ReadRows(d, rows, cmyk)) return Outcome::kFailed;
  jpeg_finish_decompress(&d.cinfo);
  return Outcome::kDecoded;
}

Outcome DecodeOnce(std::span<const uint8_t> file, JpegFit fit, JpegRows& rows, JpegScans scans, bool started) {
  Decoder d;
  const Outcome outcome = Decode(d, file, fit, rows, scans, started);
  jpeg_destroy_decompress(&d.cinfo);
  d.blocks.UnmapAll();  // a decoder whose creation failed never reached its own
  return outcome;
}

// Rows straight into a bitmap.
class BitmapRows : public JpegRows {
 public:
  bool Start(uint32_t width, uint32_t height) override {
    // Bottom-up, the order a 24-bit picture is shared in (the bitmap class holds it uncopied).
    bitmap = raster::MakeBitmap(static_cast<int>(width), static_cast<int>(height), 24, false,
                                raster::BitmapKind::kDibSection);
    return bitmap != nullptr;
  }
  uint8_t* Row(uint32_t y) override { return bitmap->RowPtr(static_cast<int>(y)); }
  raster::BitmapPtr bitmap;
};

}  // namespace

bool DecodeJpeg(std::span<const uint8_t> file, JpegFit fit, JpegRows& rows, JpegScans scans) {
  if (file.size() < 3 || file[0] != 0xFF || file[1] != 0xD8) return false;
  Outcome outcome = DecodeOnce(file, fit, rows, scans, false);
  if (outcome == Outcome::kRetry) outcome = DecodeOnce(file, fit, rows, JpegScans::kLibrary, true);
  return outcome == Outcome::kDecoded;
}

int32_t ReducedJpegScale(uint32_t width, uint32_t height, JpegFit fit) {
  if (fit.width <= 0 || fit.height <= 0 || width == 0 || height == 0) return 1;
  // The scale of the fitted drawing, never above 1 (a picture is never enlarged).
  const double r = std::min({1.0, double(fit.width) / width, double(fit.height) / height});
  for (int32_t s = 8; s > 1; s /= 2) {
    if (width % s != 0 || height % s != 0) continue;
    if (double(width) / s >= kJpegFitMargin * r * width && double(height) / s >= kJpegFitMargin * r * height) return s;
  }
  return 1;
}

raster::BitmapPtr ReadJpeg(std::span<const uint8_t> file, JpegFit fit, JpegScans scans) {
  BitmapRows rows;
  return DecodeJpeg(file, fit, rows, scans) ? rows.bitmap : nullptr;
}

}  // namespace qor::platform
