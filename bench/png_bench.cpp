// PNG decoding side by side with libpng (simplified API), libspng, stb_image and Wuffs (when
// its source is beside the tree), each decoding the same in-memory file to 24-bit pixels; and
// inflate alone against zlib and libdeflate. Compare the rows of one image class as ratios of
// their times.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifdef QOR_HAVE_SPNG
#include <spng.h>
#endif
#ifdef QOR_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#ifdef QOR_HAVE_STB
#include <stb_image.h>
#endif
#ifdef QOR_HAVE_WUFFS
#include <cstdlib>

#include "wuffs_unit.h"
#endif

#include <filesystem>
#include <fstream>

#include "qor/imaging/loaders/png_loader.h"
#include "qor/imaging/png/inflate.h"
#include "qor/imaging/png/png_decoder.h"
#include "qor/platform/memory/LargeBlocks.h"
#include "qor/platform/windows/Form.h"

namespace {

using qor::png::BitmapRows;
using qor::png::DecodeError;
using qor::png::PngDecoder;

struct ImageKind {
  int width, height, depth, colour_type, interlace;
};

// Deterministic pseudo-random numbers.
struct Lcg {
  uint32_t s = 12345;
  uint32_t Next() { return s = s * 1664525u + 1013904223u; }
};

// Smooth fields plus noise, like a photograph; a few flat areas with text-like edges for the
// palette screenshot; a dithered pattern for 1 bit.
std::vector<uint8_t> MakePixels(const ImageKind& s, int channels) {
  const int bytes_per_sample = s.depth == 16 ? 2 : 1;
  std::vector<uint8_t> rows(static_cast<size_t>(s.width) * s.height * channels * bytes_per_sample);
  Lcg rng;
  size_t i = 0;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        double v;
        if (s.colour_type == 3) {
          // Flat panels with lines of text-like glyphs (8 × 12 cells, pseudo-random strokes).
          v = ((x / 320 + y / 270) % 5) * 40;
          const uint32_t cell = static_cast<uint32_t>((x / 8) * 7919 + (y / 12) * 104729);
          const uint32_t h = (cell ^ (cell >> 13)) * 0x5bd1e995u;
          if (y % 36 < 12 && (h >> 28) < 11 && ((h >> ((x % 8) + (y % 12) * 2 % 24)) & 1)) v = 201 + (h & 7);
        } else if (s.depth == 1) {
          v = (std::sin(x * 0.01) + std::cos(y * 0.013)) * 0.5 + 0.5 > (rng.Next() % 1000) / 1000.0 ? 1 : 0;
        } else {
          v = 128 + 90 * std::sin(x * (0.004 + 0.001 * c) + y * 0.003) * std::cos(y * 0.005 - x * 0.002) +
              static_cast<int>(rng.Next() % 17) - 8;
          if (c == 3) v = x < s.width / 3 ? 255 : 128 + 127 * std::sin(y * 0.01);
          v = std::clamp(v, 0.0, 255.0);
        }
        if (bytes_per_sample == 2) {
          const auto w = static_cast<uint16_t>(v * 257 + rng.Next() % 200);
          rows[i++] = static_cast<uint8_t>(w >> 8);
          rows[i++] = static_cast<uint8_t>(w);
        } else {
          rows[i++] = static_cast<uint8_t>(v);
        }
      }
    }
  }
  return rows;
}

std::vector<uint8_t> EncodePng(const ImageKind& s) {
  const int channels = s.colour_type == 2 ? 3 : s.colour_type == 6 ? 4 : s.colour_type == 4 ? 2 : 1;
  std::vector<uint8_t> pixels = MakePixels(s, channels);
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, size_t n) {
        auto* f = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        f->insert(f->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colour_type, s.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(256);
  for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)};
  if (s.colour_type == 3) png_set_PLTE(png, info, palette.data(), 256);
  png_write_info(png, info);
  // 1-bit samples are stored one per byte above; pack them.
  std::vector<uint8_t> packed;
  size_t row_bytes = static_cast<size_t>(s.width) * channels * (s.depth == 16 ? 2 : 1);
  if (s.depth == 1) {
    const size_t packed_row = (static_cast<size_t>(s.width) + 7) / 8;
    packed.assign(packed_row * s.height, 0);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        if (pixels[static_cast<size_t>(y) * s.width + x]) packed[y * packed_row + x / 8] |= uint8_t(0x80 >> (x % 8));
    pixels = std::move(packed);
    row_bytes = packed_row;
  }
  std::vector<png_bytep> rows;
  for (int y = 0; y < s.height; ++y) rows.push_back(pixels.data() + y * row_bytes);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return file;
}

const std::map<std::string, ImageKind>& ImageKinds() {
  static const std::map<std::string, ImageKind> kinds = {
      {"rgb8_photo", {3000, 2000, 8, 2, 0}},      {"rgba8_photo", {2000, 1500, 8, 6, 0}},
      {"palette8_screen", {1920, 1080, 8, 3, 0}}, {"rgb16", {1500, 1000, 16, 2, 0}},
      {"grey8", {2000, 2000, 8, 0, 0}},           {"adam7_rgb8", {1500, 1000, 8, 2, 1}},
      {"bilevel1", {4000, 3000, 1, 0, 0}},
  };
  return kinds;
}

const std::vector<uint8_t>& File(const std::string& name) {
  static std::map<std::string, std::vector<uint8_t>> cache;
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, EncodePng(ImageKinds().at(name))).first;
  return it->second;
}

void SetPixels(benchmark::State& state, const std::string& name) {
  const ImageKind& s = ImageKinds().at(name);
  state.SetItemsProcessed(state.iterations() * int64_t{s.width} * s.height);
}

void BM_Qor(benchmark::State& state, std::string name) {
  const auto& file = File(name);
  PngDecoder decoder;
  for (auto _ : state) {
    BitmapRows out;
    if (DecodePng(decoder, file, {240, 240, 240}, out) != DecodeError::kNone) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.rows.data());
  }
  SetPixels(state, name);
}

// Our decode to 24-bit rows (bottom-up, as LoadPng hands them to the picture): every decoder
// in the table then ends with the same 24-bit pixels, grey and palette images expanded.
void BM_QorTo24(benchmark::State& state, std::string name) {
  const auto& file = File(name);
  PngDecoder decoder;
  decoder.SetBottomUp24(true);
  for (auto _ : state) {
    BitmapRows out;
    if (DecodePng(decoder, file, {240, 240, 240}, out) != DecodeError::kNone || out.bits != 24) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(out.rows.data());
  }
  SetPixels(state, name);
}

// Resident memory in KiB from /proc/self/status: the peak ("VmHWM") or the current ("VmRSS").
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return 0;
}
// Makes the peak start again from the current resident size (Linux).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The whole of LoadPng: file, chunks, decode, device bitmap, drawing into the temporary
// control, and its picture. The first run also reports the peak memory it added, as a
// multiple of the 24-bit bitmap plus the file: resident memory (which reuse of memory freed
// by earlier runs can hide), and the image-sized blocks in use at once (which it cannot).
void BM_QorLoadPng(benchmark::State& state, std::string name) {
  const auto& file = File(name);
  const std::string path = (std::filesystem::temp_directory_path() / ("qor_bench_" + name + ".png")).string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const auto form = qor::platform::Form::Create();
  qor::png::PngLoader loader;
  const ImageKind& s = ImageKinds().at(name);
  const double bitmap_bytes = static_cast<double>((s.width * 3 + 3) / 4 * 4) * s.height;
  bool first = true;
  for (auto _ : state) {
    long before = 0;
    size_t blocks_before = 0;
    if (first) {
      qor::memory::TrimLargeBlocks();  // blocks kept from earlier runs would hide the growth
      ResetPeak();
      qor::memory::ResetLargeBlockPeak();
      blocks_before = qor::memory::LargeBlockCounts().in_use_bytes;
      before = StatusKb("VmRSS:");
    }
    auto picture = loader.LoadPng(qor::FromUtf8(path), *form, 0x00F0F0F0);
    if (!picture) state.SkipWithError("LoadPng failed");
    if (first) {
      // The picture itself is one 24-bit bitmap of the result.
      state.counters["peak_over_bitmap"] = (StatusKb("VmHWM:") - before) * 1024.0 / (bitmap_bytes + file.size());
      const qor::memory::LargeBlockStats blocks = qor::memory::LargeBlockCounts();
      const auto peak_blocks = static_cast<double>(blocks.peak_in_use_bytes - blocks_before);
      state.counters["blocks_over_bitmap"] = peak_blocks / (bitmap_bytes + file.size());
      // Against the blocks the bitmap and the file take at least (a fresh block each; a file
      // under the large-block minimum takes none): 1 means nothing else image-sized was held.
      const auto block = [](size_t bytes) {
        return bytes < qor::memory::kLargeBlockMinimum ? 0.0 : static_cast<double>(qor::memory::LargeBlockBytes(bytes));
      };
      state.counters["blocks_over_minimum"] =
          peak_blocks / (block(static_cast<size_t>(bitmap_bytes)) + block(file.size()));
      first = false;
    }
    benchmark::DoNotOptimize(picture.get());
  }
  std::filesystem::remove(path);
  SetPixels(state, name);
}

void BM_Libpng(benchmark::State& state, std::string name) {
  const auto& file = File(name);
  for (auto _ : state) {
    std::vector<uint8_t> out;  // every decode makes a new bitmap, as ours does
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    image.format = PNG_FORMAT_BGR;
    out.resize(PNG_IMAGE_SIZE(image));
    png_color background{240, 240, 240};
    if (!png_image_finish_read(&image, &background, out.data(), 0, nullptr)) state.SkipWithError(image.message);
    benchmark::DoNotOptimize(out.data());
  }
  SetPixels(state, name);
}

#ifdef QOR_HAVE_SPNG
void BM_Spng(benchmark::State& state, std::string name) {
  const auto& file = File(name);
  for (auto _ : state) {
    std::vector<uint8_t> out;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size);
    out.resize(size);
    if (spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGB8, SPNG_DECODE_TRNS) != 0) state.SkipWithError("spng");
    spng_ctx_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  SetPixels(state, name);
}
#endif

#ifdef QOR_HAVE_STB
void BM_Stb(benchmark::State& state, std::string name) {
  const auto& file = File(name);
  for (auto _ : state) {
    int w, h, n;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 3);
    if (!pixels) state.SkipWithError("stb");
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
  SetPixels(state, name);
}
#endif

#ifdef QOR_HAVE_WUFFS
void BM_Wuffs(benchmark::State& state, std::string name) {
  const auto& file = File(name);
  for (auto _ : state) {
    uint32_t w = 0, h = 0;
    uint8_t* rgb = WuffsDecodeRgb(file.data(), file.size(), 240, w, h);
    if (!rgb) state.SkipWithError("wuffs");
    benchmark::DoNotOptimize(rgb);
    std::free(rgb);
  }
  SetPixels(state, name);
}
#endif

// The zlib stream of an image's joined IDAT chunks, and its inflated size.
struct Stream {
  std::vector<uint8_t> zlib;
  size_t inflated = 0;
};

const Stream& ImageStream(const std::string& name) {
  static std::map<std::string, Stream> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  PngDecoder decoder;
  (void)decoder.ReadFile(File(name));
  Stream s;
  s.zlib.assign(decoder.State().image_data.begin(), decoder.State().image_data.end());
  s.inflated = static_cast<size_t>(PngDecoder::ExpectedSize(decoder.State().header));
  return cache.emplace(name, std::move(s)).first->second;
}

void BM_InflateQor(benchmark::State& state, std::string name) {
  const Stream& s = ImageStream(name);
  qor::png::Inflater inflater;
  const std::span<const uint8_t> raw(s.zlib.data() + 2, s.zlib.size() - 2);
  // One decode first, so the output's block is in the pool as the peers' preallocated
  // buffers are in memory (other benchmarks may have trimmed the pool).
  {
    qor::png::Bytes warm;
    inflater.Inflate(raw, s.inflated + 100, warm);
  }
  for (auto _ : state) {
    qor::png::Bytes out;
    inflater.Inflate(raw, s.inflated + 100, out);
    if (out.size() != s.inflated) state.SkipWithError("size");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.inflated));
}

void BM_InflateZlib(benchmark::State& state, std::string name) {
  const Stream& s = ImageStream(name);
  std::vector<uint8_t> out(s.inflated);
  for (auto _ : state) {
    uLongf n = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &n, s.zlib.data(), static_cast<uLong>(s.zlib.size())) != Z_OK)
      state.SkipWithError("zlib");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.inflated));
}

#ifdef QOR_HAVE_LIBDEFLATE
void BM_InflateLibdeflate(benchmark::State& state, std::string name) {
  const Stream& s = ImageStream(name);
  std::vector<uint8_t> out(s.inflated);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    if (libdeflate_zlib_decompress(d, s.zlib.data(), s.zlib.size(), out.data(), out.size(), nullptr) !=
        LIBDEFLATE_SUCCESS)
      state.SkipWithError("libdeflate");
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.inflated));
}
#endif

int RegisterAll() {
  for (const auto& [name, kind] : ImageKinds()) {
    benchmark::RegisterBenchmark(("Decode/" + name + "/qor").c_str(), BM_Qor, name)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Decode/" + name + "/qor_to24").c_str(), BM_QorTo24, name)
        ->Unit(benchmark::kMillisecond);
#ifdef QOR_HAVE_WUFFS
    benchmark::RegisterBenchmark(("Decode/" + name + "/wuffs").c_str(), BM_Wuffs, name)->Unit(benchmark::kMillisecond);
#endif
    benchmark::RegisterBenchmark(("Decode/" + name + "/libpng").c_str(), BM_Libpng, name)
        ->Unit(benchmark::kMillisecond);
#ifdef QOR_HAVE_SPNG
    benchmark::RegisterBenchmark(("Decode/" + name + "/spng").c_str(), BM_Spng, name)->Unit(benchmark::kMillisecond);
#endif
#ifdef QOR_HAVE_STB
    benchmark::RegisterBenchmark(("Decode/" + name + "/stb").c_str(), BM_Stb, name)->Unit(benchmark::kMillisecond);
#endif
  }
  for (const auto& [name, kind] : ImageKinds()) {
    benchmark::RegisterBenchmark(("LoadPng/" + name + "/qor").c_str(), BM_QorLoadPng, name)
        ->Unit(benchmark::kMillisecond);
  }
  for (const std::string name : {"rgb8_photo", "palette8_screen"}) {
    benchmark::RegisterBenchmark(("Inflate/" + name + "/qor").c_str(), BM_InflateQor, name)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Inflate/" + name + "/zlib").c_str(), BM_InflateZlib, name)
        ->Unit(benchmark::kMillisecond);
#ifdef QOR_HAVE_LIBDEFLATE
    benchmark::RegisterBenchmark(("Inflate/" + name + "/libdeflate").c_str(), BM_InflateLibdeflate, name)
        ->Unit(benchmark::kMillisecond);
#endif
  }
  return 0;
}
const int kRegistered = RegisterAll();

}  // namespace

BENCHMARK_MAIN();
