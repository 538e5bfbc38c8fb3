// The raster's heavy operations side by side with peers, on a 4000 × 3000 24-bit image:
// halftone reductions against stb_image_resize's box filter, the plain blit against memcpy,
// the quarter turn and mirror against a straightforward pixel loop, greyscale against a
// straightforward per-pixel mean. Compare the rows of one operation as ratios of their times.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#ifdef QOR_HAVE_STB
#include <stb_image_resize.h>
#endif

#include "dc_fixture.h"
#include "qor/imaging/dib/cImage.h"
#include "qor/platform/gdi/Gdi.h"

namespace {

using namespace qor;

constexpr int kW = 4000;
constexpr int kH = 3000;

// A memory context holding a bottom-up 24-bit DIB section.
struct Surface : qor::test::DibDc {
  Surface(int width, int height) : DibDc(width, height, 24) {}
};

// A photograph-like source: smooth gradients with some texture.
Surface& Source() {
  static Surface* s = [] {
    auto* surface = new Surface(kW, kH);
    uint32_t seed = 1;
    for (int y = 0; y < kH; ++y) {
      uint8_t* row = surface->bits() + static_cast<size_t>(y) * surface->stride();
      for (int x = 0; x < kW; ++x) {
        seed = seed * 1664525u + 1013904223u;
        row[3 * x] = static_cast<uint8_t>(x / 16 + (seed >> 29));
        row[3 * x + 1] = static_cast<uint8_t>(y / 12 + (seed >> 28));
        row[3 * x + 2] = static_cast<uint8_t>((x + y) / 28);
      }
    }
    return surface;
  }();
  return *s;
}

void Bytes(benchmark::State& state, size_t per_iteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * per_iteration));
}

void BM_HalftoneOurs(benchmark::State& state) {
  Surface& src = Source();
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Surface dst(w, h);
  gdi::SetStretchBltMode(dst.dc(), gdi::kHalftone);
  for (auto _ : state) {
    gdi::StretchBlt(dst.dc(), 0, 0, w, h, src.dc(), 0, 0, kW, kH, gdi::kSrcCopy);
    benchmark::DoNotOptimize(dst.bits()[0]);
  }
  Bytes(state, src.stride() * kH);
}

#ifdef QOR_HAVE_STB
void BM_HalftoneStbBox(benchmark::State& state) {
  Surface& src = Source();
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  std::vector<uint8_t> out(((static_cast<size_t>(w) * 3 + 3) & ~size_t{3}) * h);
  for (auto _ : state) {
    stbir_resize_uint8_generic(src.bits(), kW, kH, static_cast<int>(src.stride()), out.data(), w, h,
                               static_cast<int>((w * 3 + 3) & ~3), 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                               STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, nullptr);
    benchmark::DoNotOptimize(out[0]);
  }
  Bytes(state, src.stride() * kH);
}
#endif

// A source of `sw` × `sh` random pixels reduced to 127 × 127, as icons are for the
// dialog's previews: a 3 × 327,697 column (rows reduced, columns widened) against a
// 991 × 992 square of about the same number of pixels. Their times should be close.
void BM_HalftoneAspect(benchmark::State& state) {
  const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
  qor::test::DibDc src(sw, sh, 32);
  uint32_t seed = 1;
  const size_t bytes = src.stride() * static_cast<size_t>(sh);
  for (size_t i = 0; i < bytes; ++i) src.bits()[i] = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  qor::test::DibDc dst(127, 127, 32);
  gdi::SetStretchBltMode(dst.dc(), gdi::kHalftone);
  for (auto _ : state) {
    gdi::StretchBlt(dst.dc(), 0, 0, 127, 127, src.dc(), 0, 0, sw, sh, gdi::kSrcCopy);
    benchmark::DoNotOptimize(dst.bits()[0]);
  }
  Bytes(state, bytes);
}

void BM_BitBltOurs(benchmark::State& state) {
  Surface& src = Source();
  Surface dst(kW, kH);
  for (auto _ : state) {
    gdi::BitBlt(dst.dc(), 0, 0, kW, kH, src.dc(), 0, 0, gdi::kSrcCopy);
    benchmark::DoNotOptimize(dst.bits()[0]);
  }
  Bytes(state, src.stride() * kH);
}

void BM_BitBltMemcpy(benchmark::State& state) {
  Surface& src = Source();
  std::vector<uint8_t> dst(src.stride() * kH);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.bits(), dst.size());
    benchmark::DoNotOptimize(dst[0]);
  }
  Bytes(state, src.stride() * kH);
}

// PlgBlt with the points cImage uses: 0 left-right mirror, 1 quarter turn counter-clockwise,
// 2 quarter turn clockwise.
void BM_PlgBltOurs(benchmark::State& state) {
  Surface& src = Source();
  const int mapping = static_cast<int>(state.range(0));
  const bool turn = mapping != 0;
  Surface dst(turn ? kH : kW, turn ? kW : kH);
  const gdi::PointL points[3][3] = {
      {{kW, 0}, {0, 0}, {kW, kH}}, {{0, kW}, {0, 0}, {kH, kW}}, {{kH, 0}, {kH, kW}, {0, 0}}};
  for (auto _ : state) {
    gdi::PlgBlt(dst.dc(), points[mapping], src.dc(), 0, 0, kW, kH);
    benchmark::DoNotOptimize(dst.bits()[0]);
  }
  Bytes(state, src.stride() * kH);
}

// The same mappings as a plain loop over destination pixels.
void BM_PlgBltStraightforward(benchmark::State& state) {
  Surface& src = Source();
  const int mapping = static_cast<int>(state.range(0));
  const bool turn = mapping != 0;
  const int dw = turn ? kH : kW, dh = turn ? kW : kH;
  const size_t dstride = (static_cast<size_t>(dw) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> dst(dstride * dh);
  for (auto _ : state) {
    for (int y = 0; y < dh; ++y) {
      uint8_t* out = dst.data() + static_cast<size_t>(dh - 1 - y) * dstride;
      for (int x = 0; x < dw; ++x) {
        // Source pixel (u, v) from the top, for destination (x, y) from the top.
        const int u = mapping == 0 ? kW - 1 - x : mapping == 1 ? kW - 1 - y : y;
        const int v = mapping == 0 ? y : mapping == 1 ? x : kH - 1 - x;
        const uint8_t* in = src.bits() + static_cast<size_t>(kH - 1 - v) * src.stride() + static_cast<size_t>(u) * 3;
        out[3 * x] = in[0];
        out[3 * x + 1] = in[1];
        out[3 * x + 2] = in[2];
      }
    }
    benchmark::DoNotOptimize(dst[0]);
  }
  Bytes(state, src.stride() * kH);
}

// The counter-clockwise quarter turn and the row copy at 8 and 32 bits (state.range(0)), on
// pictures of random bytes.
qor::test::DibDc& DepthSource(int bpp) {
  static qor::test::DibDc* sources[33] = {};
  if (!sources[bpp]) {
    sources[bpp] = new qor::test::DibDc(kW, kH, bpp, false, qor::test::GreyRamp(8));
    uint32_t seed = 1;
    const size_t bytes = sources[bpp]->stride() * kH;
    for (size_t i = 0; i < bytes; ++i)
      sources[bpp]->bits()[i] = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  }
  return *sources[bpp];
}

void BM_TurnDepth(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  qor::test::DibDc& src = DepthSource(bpp);
  qor::test::DibDc dst(kH, kW, bpp, false, qor::test::GreyRamp(8));
  const gdi::PointL quarter[3] = {{0, kW}, {0, 0}, {kH, kW}};
  for (auto _ : state) {
    gdi::PlgBlt(dst.dc(), quarter, src.dc(), 0, 0, kW, kH);
    benchmark::DoNotOptimize(dst.bits()[0]);
  }
  Bytes(state, src.stride() * kH);
}

void BM_BitBltDepth(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  qor::test::DibDc& src = DepthSource(bpp);
  qor::test::DibDc dst(kW, kH, bpp, false, qor::test::GreyRamp(8));
  for (auto _ : state) {
    gdi::BitBlt(dst.dc(), 0, 0, kW, kH, src.dc(), 0, 0, gdi::kSrcCopy);
    benchmark::DoNotOptimize(dst.bits()[0]);
  }
  Bytes(state, src.stride() * kH);
}

void BM_GreyscaleOurs(benchmark::State& state) {
  Surface& src = Source();
  cImage image;
  image.CopyHDC(src.dc(), kW, kH, 24);
  for (auto _ : state) {
    std::shared_ptr<cImage> grey = image.Greyscale();
    benchmark::DoNotOptimize(grey->DIBitsPtr()[0]);
  }
  Bytes(state, src.stride() * kH);
}

// Nearest entry of the 256-step grey ramp per pixel: the rounded mean of the three channels,
// into a freshly allocated 8-bit image (as Greyscale makes a new one).
void BM_GreyscaleStraightforward(benchmark::State& state) {
  Surface& src = Source();
  const size_t dstride = (static_cast<size_t>(kW) + 3) & ~size_t{3};
  for (auto _ : state) {
    std::vector<uint8_t> dst(dstride * kH);
    for (int y = 0; y < kH; ++y) {
      const uint8_t* in = src.bits() + static_cast<size_t>(y) * src.stride();
      uint8_t* out = dst.data() + static_cast<size_t>(y) * dstride;
      for (int x = 0; x < kW; ++x) out[x] = static_cast<uint8_t>((in[3 * x] + in[3 * x + 1] + in[3 * x + 2] + 1) / 3);
    }
    benchmark::DoNotOptimize(dst[0]);
  }
  Bytes(state, src.stride() * kH);
}

// 2000 × 1500 is an exact halving (the block-mean path); 1999 × 1499 the general weighted one.
BENCHMARK(BM_HalftoneOurs)->Args({400, 300})->Args({1999, 1499})->Args({2000, 1500})->Unit(benchmark::kMillisecond);
#ifdef QOR_HAVE_STB
BENCHMARK(BM_HalftoneStbBox)->Args({400, 300})->Args({1999, 1499})->Args({2000, 1500})->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_HalftoneAspect)->Args({3, 327697})->Args({991, 992})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitBltOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitBltMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlgBltOurs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlgBltStraightforward)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnDepth)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitBltDepth)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreyscaleOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreyscaleStraightforward)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
