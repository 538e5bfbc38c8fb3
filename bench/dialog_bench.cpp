// The image dialog's drawing: a large picture reduced into the preview box by
// CreateThumbNail (halftone stretching from a memory context), side by side with
// stb_image_resize reducing the same pixels to the same size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "qor/core/runtime/UserPrompt.h"
#include "qor/imaging/dialog/CDImage.h"
#include "qor/platform/pictures/PictureLoader.h"
#include "qor/platform/raster/Bitmap.h"
#include "qor/platform/raster/ScaleMode.h"

#ifdef QOR_HAVE_STB
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#endif

namespace {

constexpr int kBoxW = 264, kBoxH = 220;  // the dialog's preview box

uint8_t Sample(int x, int y, int c) {
  return static_cast<uint8_t>((x * (3 + c) + y * (5 - c) + ((x ^ y) & 31)) & 0xFF);
}

// A photo-sized picture of varied pixels, 24 bits, top row first.
qor::raster::BitmapPtr MakePicture(int w, int h) {
  qor::raster::BitmapPtr b = qor::raster::MakeBitmap(w, h, 24, true, qor::raster::BitmapKind::kDevice);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->RowPtr(y);
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = Sample(x, y, c);
    }
  }
  return b;
}

// Target size of a w × h picture reduced into the box, proportions kept.
void Fit(int w, int h, int* tw, int* th) {
  const double r = std::min(static_cast<double>(kBoxW) / w, static_cast<double>(kBoxH) / h);
  *tw = static_cast<int>(w * r + 0.5);
  *th = static_cast<int>(h * r + 0.5);
}

void BM_CreateThumbNail(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = w * 2 / 3;
  qor::ScopedPrompt quiet(std::make_shared<qor::ScriptedPrompt>());
  auto form = qor::platform::Form::Create();
  form->SetScaleMode(qor::platform::kScalePixels);
  auto box = std::dynamic_pointer_cast<qor::platform::PictureBox>(form->Controls().Add(u"Qor.PictureBox", u"caja"));
  box->SetBorderStyle(0);
  box->SetWidth(kBoxW);
  box->SetHeight(kBoxH);
  qor::platform::PicturePtr picture = qor::platform::PictureFromBitmap(MakePicture(w, h));
  qor::clsCDImage image;
  for (auto _ : state) {
    image.CreateThumbNail(picture, *box);
    benchmark::DoNotOptimize(box->hDC());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 3);
  if (qor::gdi::GetPixel(box->hDC(), kBoxW / 2, kBoxH / 2) == qor::gdi::ResolveColor(qor::gdi::kButtonFace)) {
    state.SkipWithError("nothing drawn");
  }
}
BENCHMARK(BM_CreateThumbNail)->Arg(1200)->Arg(3000)->Unit(benchmark::kMillisecond);

#ifdef QOR_HAVE_STB
void BM_StbResize(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = w * 2 / 3;
  qor::raster::BitmapPtr b = MakePicture(w, h);
  int tw, th;
  Fit(w, h, &tw, &th);
  std::vector<uint8_t> out(static_cast<size_t>(tw) * th * 3);
  for (auto _ : state) {
    stbir_resize_uint8(b->pixels.data(), w, h, static_cast<int>(b->stride), out.data(), tw, th, 0, 3);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 3);
}
BENCHMARK(BM_StbResize)->Arg(1200)->Arg(3000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
