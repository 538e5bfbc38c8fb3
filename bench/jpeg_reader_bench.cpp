// The JPEG reader on the progressive photographs of the bench's corpus (Debian's
// plasma-workspace-wallpapers, bench/setup.sh): whole decodes with our own scan decoding and
// with the library's, and the reduced decode a thumbnail makes. Rows go to a scratch row, so
// that only the decoding is timed.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qor/platform/imagefiles/jpeg_reader.h"

namespace {

using qor::platform::JpegFit;
using qor::platform::JpegScans;

const char* const kPhotos[] = {"/usr/share/wallpapers/Autumn/contents/images/2560x1600.jpg",
                               "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg"};

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class ScratchRows : public qor::platform::JpegRows {
 public:
  bool Start(uint32_t width, uint32_t) override {
    row_.resize(size_t{width} * 3);
    return true;
  }
  uint8_t* Row(uint32_t) override { return row_.data(); }

 private:
  std::vector<uint8_t> row_;
};

void Decode(benchmark::State& state, JpegFit fit, JpegScans scans) {
  const std::vector<uint8_t> file = ReadFile(kPhotos[state.range(0)]);
  if (file.empty()) {
    state.SkipWithError("no photograph: bench/setup.sh installs them");
    return;
  }
  for (auto _ : state) {
    ScratchRows rows;
    benchmark::DoNotOptimize(qor::platform::DecodeJpeg(file, fit, rows, scans));
  }
}

void BM_WholeOwnScans(benchmark::State& state) { Decode(state, {}, JpegScans::kOwn); }
void BM_WholeLibraryScans(benchmark::State& state) { Decode(state, {}, JpegScans::kLibrary); }
void BM_Thumbnail264x220(benchmark::State& state) { Decode(state, {264, 220}, JpegScans::kOwn); }

BENCHMARK(BM_WholeOwnScans)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeLibraryScans)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail264x220)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
