// Our decoder of progressive scans against libjpeg-turbo's: the same coefficients in every
// block (padding blocks included) for the scan scripts, samplings, sizes, quantisers and
// restart intervals encoders use, and the reader's pixels the library's, whole and reduced
// (stopped at the same scan); files it does not take are read by the library alone.
#include "qor/platform/imagefiles/jpeg_reader_scans.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <vector>

#include "jpeg_peer.h"
#include "qor/platform/imagefiles/jpeg_reader.h"

namespace qor::platform::jpeg {
namespace {

using Bytes = std::vector<uint8_t>;

struct Case {
  int w, h, components;
  int luma_h, luma_v;  // sampling of the first component (the others 1x1)
  int quality;
  int restart_rows;  // 0: none
  bool deep_script;  // DC and AC sent in several bits, single-component DC scans
};

// A progressive file of a picture with smooth areas, edges and noise.
Bytes Compress(const Case& c) {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(c.w);
  info.image_height = static_cast<JDIMENSION>(c.h);
  info.input_components = c.components;
  info.in_color_space = c.components == 1 ? JCS_GRAYSCALE : c.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, c.quality, TRUE);
  info.comp_info[0].h_samp_factor = c.luma_h;
  info.comp_info[0].v_samp_factor = c.luma_v;
  for (int i = 1; i < info.num_components; ++i) info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
  info.restart_in_rows = c.restart_rows;
  std::vector<jpeg_scan_info> script;
  if (c.deep_script) {
    for (int i = 0; i < info.num_components; ++i) script.push_back({1, {i}, 0, 0, 0, 3});
    for (int al = 2; al >= 0; --al) script.push_back({info.num_components, {0, 1, 2, 3}, 0, 0, al + 1, al});
    for (int i = 0; i < info.num_components; ++i) {
      script.push_back({1, {i}, 1, 2, 0, 2});
      script.push_back({1, {i}, 3, 20, 0, 3});
      script.push_back({1, {i}, 21, 63, 0, 1});
      script.push_back({1, {i}, 1, 2, 2, 1});
      script.push_back({1, {i}, 3, 20, 3, 2});
      script.push_back({1, {i}, 3, 20, 2, 1});
      script.push_back({1, {i}, 1, 63, 1, 0});
    }
    info.scan_info = script.data();
    info.num_scans = static_cast<int>(script.size());
  } else {
    jpeg_simple_progression(&info);
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(c.w) * c.components);
  for (int y = 0; y < c.h; ++y) {
    for (int x = 0; x < c.w; ++x) {
      for (int k = 0; k < c.components; ++k) {
        const int smooth = (x * (k + 2) + y * 3) / 4, edge = ((x / 13 + y / 7) % 2) * 90;
        const int noise = static_cast<int>((uint32_t(x * 7919 + y * 104729 + k * 31) * 2654435761u) >> 27);
        row[static_cast<size_t>(x) * c.components + k] = static_cast<uint8_t>((smooth + edge + noise) & 0xFF);
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  Bytes file(out, out + size);
  jpeg_destroy_compress(&info);
  free(out);
  return file;
}

struct ErrorJump {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Our scan decoding of `file` into zeroed arrays of the library's sizes, compared block for
// block with the library's own coefficients.
ScanResult DecodeAndCompare(const Bytes& file, bool compare) {
  static jpeg_decompress_struct info;  // static: kept across the error's long jump
  static ErrorJump err;
  info = {};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.emit_message = [](j_common_ptr, int) {};  // the files not taken have warnings
  err.mgr.error_exit = [](j_common_ptr i) { std::longjmp(reinterpret_cast<ErrorJump*>(i->err)->jump, 1); };
  if (setjmp(err.jump)) {
    ADD_FAILURE() << "the library refused the file";
    jpeg_destroy_decompress(&info);
    return ScanResult::kNotTaken;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
  ScanFrame frame;
  frame.width = info.image_width;
  frame.height = info.image_height;
  frame.max_h = info.max_h_samp_factor;
  frame.max_v = info.max_v_samp_factor;
  frame.count = info.num_components;
  std::vector<std::vector<int16_t>> storage(4);
  std::vector<std::vector<int16_t*>> rows(4);
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& comp = info.comp_info[c];
    ScanComponent& f = frame.components[c];
    f.id = comp.component_id;
    f.h = comp.h_samp_factor;
    f.v = comp.v_samp_factor;
    f.width_in_blocks = comp.width_in_blocks;
    f.height_in_blocks = comp.height_in_blocks;
    f.array_columns = (comp.width_in_blocks + f.h - 1) / f.h * f.h;
    f.array_rows = (comp.height_in_blocks + f.v - 1) / f.v * f.v;
    storage[c].assign(size_t{f.array_columns} * f.array_rows * kBlockCoefficients, 0);
    for (uint32_t y = 0; y < f.array_rows; ++y) rows[c].push_back(&storage[c][size_t{y} * f.array_columns * 64]);
    f.rows = rows[c].data();
  }
  const ScanResult result = DecodeProgressiveScans(file, frame, 100);
  if (compare && result == ScanResult::kDecoded) {
    for (int c = 0; c < info.num_components; ++c) {
      const ScanComponent& f = frame.components[c];
      for (uint32_t y = 0; y < f.array_rows; ++y) {
        JBLOCKARRAY theirs =
            (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[c], y, 1, FALSE);
        for (uint32_t x = 0; x < f.array_columns; ++x) {
          for (int k = 0; k < kBlockCoefficients; ++k) {
            if (f.rows[y][x * 64 + k] == theirs[0][x][k]) continue;
            ADD_FAILURE() << "component " << c << " block " << y << "," << x << " coefficient " << k << ": "
                          << f.rows[y][x * 64 + k] << " for " << theirs[0][x][k];
            jpeg_destroy_decompress(&info);
            return result;
          }
        }
      }
    }
  }
  jpeg_destroy_decompress(&info);
  return result;
}

TEST(ProgressiveScans, SameCoefficientsAndPixelsAsLibjpegTurbo) {
  const Case cases[] = {
      {64, 48, 3, 2, 2, 85, 0, false},    // 4:2:0, the usual script
      {61, 37, 3, 2, 2, 75, 0, false},    // sizes that leave partial MCUs (padding blocks)
      {50, 40, 3, 2, 1, 90, 0, false},    // 4:2:2
      {83, 21, 3, 4, 1, 70, 1, false},    // 4:1:1, restarts
      {30, 50, 3, 1, 2, 60, 0, false},    // 4:4:0
      {45, 29, 3, 1, 1, 100, 0, false},   // 4:4:4 with every quantiser 1: long codes, many refinements
      {40, 33, 1, 1, 1, 80, 0, false},    // grey
      {33, 41, 4, 1, 1, 85, 0, false},    // CMYK, four components
      {96, 64, 3, 2, 2, 85, 1, false},    // a restart interval of each MCU row
      {70, 44, 3, 2, 2, 95, 0, true},     // several bits a pass, DC scans of one component
      {70, 44, 3, 1, 1, 30, 2, true},     // coarse quantisers, restarts, the deep script
      {512, 320, 3, 2, 2, 50, 0, false},  // long end-of-band runs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " " << c.components << " components " << c.luma_h << "x"
                                      << c.luma_v << " q" << c.quality << " restarts " << c.restart_rows
                                      << (c.deep_script ? " deep" : ""));
    const Bytes file = Compress(c);
    EXPECT_EQ(DecodeAndCompare(file, true), ScanResult::kDecoded);
    // Reduced, to fit boxes of a quarter, an eighth and a pixel: the library's pixels at the same
    // stop.
    for (const JpegFit fit : {JpegFit{c.w / 4, c.h / 4}, JpegFit{c.w / 8, c.h / 8}, JpegFit{1, 1}}) {
      const raster::BitmapPtr reduced = ReadJpeg(file, fit), library = ReadJpeg(file, fit, JpegScans::kLibrary);
      ASSERT_TRUE(reduced && library);
      ASSERT_EQ(reduced->width, library->width);
      for (int y = 0; y < reduced->height; ++y) {
        ASSERT_TRUE(std::equal(reduced->RowPtr(y), reduced->RowPtr(y) + size_t(reduced->width) * 3, library->RowPtr(y)))
            << "fit " << fit.width << "x" << fit.height << " row " << y;
      }
    }
    const raster::BitmapPtr ours = ReadJpeg(file);
    ASSERT_TRUE(ours);
    if (c.components == 4) continue;  // the library has no CMYK to BGR conversion to compare with
    const ::qor::jpeg::test::PeerImage peer = ::qor::jpeg::test::PeerDecode(file, ::qor::jpeg::test::PeerColour::kBgr);
    ASSERT_TRUE(peer.ok) << peer.error;
    for (int y = 0; y < c.h; ++y) {
      ASSERT_TRUE(std::equal(ours->RowPtr(y), ours->RowPtr(y) + size_t(c.w) * 3, &peer.pixels[size_t(y) * c.w * 3]))
          << "row " << y;
    }
  }
}

// What the decoder leaves to the library, which then reads the file as it always has: data
// that ends inside a scan, a file that ends before its refinement scans (the library then
// smooths its blocks), a scan that repeats a refinement, a restart marker out of turn, a
// Huffman table the format does not allow.
TEST(ProgressiveScans, FilesNotTakenAreTheLibrarysToRead) {
  const Bytes file = Compress({64, 48, 3, 2, 2, 85, 1, false});
  std::vector<size_t> scans, restarts;
  for (size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA) scans.push_back(i);
    if (!scans.empty() && file[i] == 0xFF && file[i + 1] >= 0xD0 && file[i + 1] <= 0xD7) restarts.push_back(i);
  }
  ASSERT_GE(scans.size(), 10u);
  ASSERT_FALSE(restarts.empty());
  Bytes truncated(file.begin(), file.begin() + static_cast<std::ptrdiff_t>((scans.back() + file.size()) / 2));
  Bytes repeated(file.begin(), file.end() - 2);
  repeated.insert(repeated.end(), file.begin() + static_cast<std::ptrdiff_t>(scans.back()), file.end());
  Bytes partial(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(scans[5]));
  partial.insert(partial.end(), {0xFF, 0xD9});
  Bytes misnumbered = file;
  misnumbered[restarts[0] + 1] = static_cast<uint8_t>(0xD0 + ((misnumbered[restarts[0] + 1] - 0xD0 + 3) & 7));
  const std::pair<const char*, const Bytes*> files[] = {
      {"truncated", &truncated}, {"partial", &partial}, {"repeated", &repeated}, {"misnumbered", &misnumbered}};
  // An AC table (the first one a scan after the first uses) whose shortest codes overfill their
  // length (three of one bit): the decoder leaves it to the library, which refuses the file.
  Bytes overfull = file;
  for (size_t i = 0; i + 21 < overfull.size(); ++i) {
    if (overfull[i] != 0xFF || overfull[i + 1] != 0xC4 || (overfull[i + 4] & 0xF0) != 0x10) continue;
    uint8_t* counts = &overfull[i + 5];
    int moved = 3 - counts[0];
    counts[0] = 3;
    for (int l = 15; l > 0 && moved > 0; --l) {
      const int take = std::min<int>(moved, counts[l]);
      counts[l] = static_cast<uint8_t>(counts[l] - take);
      moved -= take;
    }
    break;
  }
  EXPECT_FALSE(ReadJpeg(overfull) || ReadJpeg(overfull, {}, JpegScans::kLibrary));
  for (const auto& [name, f] : files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DecodeAndCompare(*f, false), ScanResult::kNotTaken);
    const raster::BitmapPtr ours = ReadJpeg(*f), library = ReadJpeg(*f, {}, JpegScans::kLibrary);
    ASSERT_TRUE(ours && library);
    for (int y = 0; y < ours->height; ++y) {
      ASSERT_TRUE(std::equal(ours->RowPtr(y), ours->RowPtr(y) + size_t(ours->width) * 3, library->RowPtr(y)));
    }
  }
}

}  // namespace
}  // namespace qor::platform::jpeg
