// The JPEG encoder side by side with its peers on a photo-like image, one thread (and ours
// on a 6000x4000 photo with 1 to 15 threads, wall time):
// libjpeg-turbo with optimal Huffman tables (float and slow-integer DCT) and stb_image_write.
// Every benchmark reports megapixels per second and the file size in bytes; PSNR against the
// source is computed once per encoder (decoded with libjpeg-turbo) and shown as a counter.
// A table of ratios to the peers closes the run, with the speed-up of each thread count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "dc_fixture.h"
#include "jpeg_peer.h"
#include "qor/imaging/jpeg/block_coder.h"
#include "qor/imaging/jpeg/cJpeg.h"
#include "qor/imaging/jpeg/encoder_state.h"
#include "qor/platform/gdi/Gdi.h"

#ifdef QOR_HAVE_STB
#include <stb_image_write.h>
#endif

namespace {

constexpr int kWidth = 3000, kHeight = 2000, kQuality = 75;

// A photo-like test image: smooth shading, a few hard edges, fine texture and sensor noise.
std::vector<uint8_t> MakePhoto(int width, int height) {
  std::vector<uint8_t> p(size_t(width) * height * 3);
  std::mt19937 rng(42);
  std::normal_distribution<float> noise(0.0f, 4.0f);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float fx = float(x) / width, fy = float(y) / height;
      float base = 110 + 70 * std::sin(fx * 5.1f + fy * 2.3f) * std::cos(fy * 3.7f);
      float texture = 18 * std::sin(x * 0.31f) * std::sin(y * 0.27f);
      bool disc = (fx - 0.6f) * (fx - 0.6f) + (fy - 0.45f) * (fy - 0.45f) < 0.04f;
      bool band = ((x / 150) + (y / 120)) % 7 == 0;
      float r = base + texture + (disc ? 60 : 0), g = base * 0.9f + (band ? -50 : 10), b = 200 - base * 0.6f + texture;
      float n = noise(rng);
      uint8_t* px = p.data() + (size_t(y) * width + x) * 3;
      px[0] = static_cast<uint8_t>(std::clamp(r + n, 0.0f, 255.0f));
      px[1] = static_cast<uint8_t>(std::clamp(g + n, 0.0f, 255.0f));
      px[2] = static_cast<uint8_t>(std::clamp(b + n, 0.0f, 255.0f));
    }
  }
  return p;
}

const std::vector<uint8_t>& PhotoRgb() {
  static const std::vector<uint8_t> rgb = MakePhoto(kWidth, kHeight);
  return rgb;
}

// The quality of a file against the photo it was made from, decoded by the peer.
double Psnr(const std::vector<uint8_t>& file) {
  return qor::jpeg::test::Psnr(qor::jpeg::test::PeerDecode(file).pixels, PhotoRgb());
}

void Report(benchmark::State& state, const std::vector<uint8_t>& file) {
  state.counters["MP/s"] =
      benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  state.counters["bytes"] = double(file.size());
  state.counters["PSNR"] = Psnr(file);
}

// The peer's encoder on the photo, with its optimal tables, as the tests call it.
std::vector<uint8_t> EncodeTurbo(int h1, int v1, J_DCT_METHOD method) {
  return qor::jpeg::test::PeerEncode(PhotoRgb(), kWidth, kHeight, 3, kQuality, {{h1, v1}, {1, 1}, {1, 1}},
                                     method == JDCT_FLOAT);
}

void BM_TurboFloat(benchmark::State& state) {
  const int h = int(state.range(0));
  std::vector<uint8_t> file;
  for (auto _ : state) file = EncodeTurbo(h, h, JDCT_FLOAT);
  Report(state, file);
}
void BM_TurboIslow(benchmark::State& state) {
  const int h = int(state.range(0));
  std::vector<uint8_t> file;
  for (auto _ : state) file = EncodeTurbo(h, h, JDCT_ISLOW);
  Report(state, file);
}

#ifdef QOR_HAVE_STB
void BM_StbImageWrite(benchmark::State& state) {
  // stb writes 4:2:0 only for quality <= 90, which is what it is measured at here.
  std::vector<uint8_t> file;
  for (auto _ : state) {
    file.clear();
    stbi_write_jpg_to_func(
        [](void* ctx, void* data, int size) {
          auto* f = static_cast<std::vector<uint8_t>*>(ctx);
          f->insert(f->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &file, kWidth, kHeight, 3, PhotoRgb().data(), kQuality);
  }
  Report(state, file);
}
BENCHMARK(BM_StbImageWrite)->Unit(benchmark::kMillisecond);
#endif

// Ours, from a device context as callers use it: a bottom-up 24-bit DIB section holding the photo.
class PhotoDc : public qor::test::RgbDc {
 public:
  PhotoDc() : PhotoDc(PhotoRgb(), kWidth, kHeight) {}
  PhotoDc(const std::vector<uint8_t>& rgb, int width, int height) : RgbDc(rgb, width, height, 24, false) {}
};

void BM_Ours(benchmark::State& state) {
  const int h = int(state.range(0));
  PhotoDc source;
  std::vector<uint8_t> file;
  for (auto _ : state) {
    qor::cJpeg jpeg;
    jpeg.Threads(1);
    jpeg.Quality(kQuality);
    jpeg.SetSamplingFrequencies(h, h, 1, 1, 1, 1);
    if (jpeg.SampleHDC(source.Dc(), kWidth, kHeight) != 0) state.SkipWithError("SampleHDC failed");
    file = jpeg.EncodeToMemory();
  }
  Report(state, file);
}

// One 6000x4000 photo at 4:2:0 on 1 to every core, wall time; the file must not change.
void BM_OursThreads(benchmark::State& state) {
  constexpr int kBigWidth = 6000, kBigHeight = 4000;
  static const std::vector<uint8_t> big = MakePhoto(kBigWidth, kBigHeight);
  static std::vector<uint8_t> one_thread_file;
  PhotoDc source(big, kBigWidth, kBigHeight);
  std::vector<uint8_t> file;
  for (auto _ : state) {
    qor::cJpeg jpeg;
    jpeg.Threads(int32_t(state.range(0)));
    jpeg.Quality(kQuality);
    if (jpeg.SampleHDC(source.Dc(), kBigWidth, kBigHeight) != 0) state.SkipWithError("SampleHDC failed");
    file = jpeg.EncodeToMemory();
  }
  if (state.range(0) == 1) one_thread_file = file;
  if (!one_thread_file.empty() && file != one_thread_file) state.SkipWithError("not the bytes of one thread");
  state.counters["MP/s"] =
      benchmark::Counter(double(kBigWidth) * kBigHeight * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OursThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->UseRealTime()->Unit(benchmark::kMillisecond);

// The stages alone: sampling (rendering, conversion, DCT, quantization), then saving
// (statistics, tables, coding).
void BM_OursSampleOnly(benchmark::State& state) {
  const int h = int(state.range(0));
  PhotoDc source;
  qor::cJpeg jpeg;
  jpeg.Threads(1);
  jpeg.SetSamplingFrequencies(h, h, 1, 1, 1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(jpeg.SampleHDC(source.Dc(), kWidth, kHeight));
  state.counters["MP/s"] =
      benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
// Samples the photo into `jpeg` on one thread, luminance at h x h.
void SamplePhoto(qor::cJpeg& jpeg, int h, benchmark::State& state) {
  PhotoDc source;
  jpeg.Threads(1);
  jpeg.SetSamplingFrequencies(h, h, 1, 1, 1, 1);
  if (jpeg.SampleHDC(source.Dc(), kWidth, kHeight) != 0) state.SkipWithError("SampleHDC failed");
}
void BM_OursSaveOnly(benchmark::State& state) {
  qor::cJpeg jpeg;
  SamplePhoto(jpeg, int(state.range(0)), state);
  std::vector<uint8_t> file;
  for (auto _ : state) file = jpeg.EncodeToMemory();
  Report(state, file);
}

// The AC statistics alone: every stored block counted once, as the sampler does strip by strip.
void BM_OursCountSymbols(benchmark::State& state) {
  qor::cJpeg jpeg;
  SamplePhoto(jpeg, int(state.range(0)), state);
  const qor::jpeg::EncoderState& s = qor::StateOf(jpeg);
  qor::jpeg::SymbolCounts counts{};
  for (auto _ : state) {
    for (const qor::jpeg::JpegComponent& c : s.components)
      qor::jpeg::CountBlockAcSymbols(c.coefficients.data(), int64_t(c.blocks_wide) * c.blocks_high, counts);
    benchmark::DoNotOptimize(counts);
  }
  state.counters["MP/s"] =
      benchmark::Counter(double(kWidth) * kHeight * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Ours)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursSampleOnly)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursSaveOnly)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursCountSymbols)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboFloat)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboIslow)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

// Prints, after the usual table, each of our runs as ratios to the peers' runs at the same
// sampling: CPU time, file size, and the PSNR difference. Medians when repetitions are asked for.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string name = run.run_name.str();
      if (median)
        medians_.insert(name);
      else if (medians_.count(name))
        continue;
      Result& r = results_[name];
      r.seconds = run.GetAdjustedCPUTime();
      r.wall = run.GetAdjustedRealTime();
      auto counter = [&](const char* key) {
        auto it = run.counters.find(key);
        return it == run.counters.end() ? 0.0 : double(it->second);
      };
      r.bytes = counter("bytes");
      r.psnr = counter("PSNR");
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto one = results_.find("BM_OursThreads/1/real_time");
    if (one != results_.end()) {
      std::printf("\nThreads: wall time of one thread / wall time of N\n");
      for (const char* n : {"2", "4", "8", "15"}) {
        const auto it = results_.find(std::string("BM_OursThreads/") + n + "/real_time");
        if (it != results_.end()) std::printf("  %2s threads  %.2fx\n", n, one->second.wall / it->second.wall);
      }
    }
    std::printf("\nRatios (ours / peer): CPU time, file size; PSNR ours minus peer\n");
    for (const char* arg : {"2", "1"}) {
      const std::string ours = std::string("BM_Ours/") + arg;
      if (!results_.count(ours)) continue;
      std::vector<std::string> peers = {std::string("BM_TurboFloat/") + arg, std::string("BM_TurboIslow/") + arg};
      if (std::string(arg) == "2") peers.push_back("BM_StbImageWrite");
      for (const std::string& peer : peers) {
        if (!results_.count(peer)) continue;
        const Result& a = results_[ours];
        const Result& b = results_[peer];
        std::printf("  %-12s vs %-20s time %.2fx  size %.3fx  PSNR %+.2f dB\n", ours.c_str(), peer.c_str(),
                    a.seconds / b.seconds, a.bytes / b.bytes, a.psnr - b.psnr);
      }
    }
  }

 private:
  struct Result {
    double seconds = 0, wall = 0, bytes = 0, psnr = 0;
  };
  std::map<std::string, Result> results_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
