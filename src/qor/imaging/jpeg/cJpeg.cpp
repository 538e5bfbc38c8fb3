// cJpeg: the public encoder object. It holds the settings stage's state, runs the sampling
// stage over the picture (read in memory, or rendered through the graphics services), and
// hands the sampled blocks to the file writer. Every failure is raised to the caller
// (ErrorInfo); SampleHDC and SaveFile report their own status codes besides.
#include "qor/imaging/jpeg/cJpeg.h"

#include <memory>
#include <optional>

#include "qor/core/automation/Identifiers.h"
#include "qor/core/runtime/ErrorInfo.h"
#include "qor/imaging/jpeg/band_rendering.h"
#include "qor/imaging/jpeg/jfif_writer.h"
#include "qor/imaging/jpeg/jpeg_tables.h"
#include "qor/imaging/jpeg/pixel_rows.h"
#include "qor/imaging/jpeg/sampling.h"
#include "qor/imaging/jpeg/settings.h"
#include "qor/imaging/jpeg/strip_coding.h"
#include "qor/imaging/jpeg/strips.h"
#include "qor/platform/fs/FileOps.h"
#include "qor/platform/fs/Paths.h"
#include "qor/platform/gdi/Gdi.h"

namespace qor {

namespace {

// A memory context holding a 24-bit bottom-up DIB section; everything is freed on scope exit,
// after the context gets its previous bitmap back.
class DibSurface {
 public:
  DibSurface(int32_t width, int32_t height) {
    dc_ = gdi::CreateCompatibleDC(0);
    if (dc_ == 0) return;
    gdi::BitmapInfo info;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // positive: bottom-up
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    bitmap_ = gdi::CreateDIBSection(dc_, &info, gdi::kDibRgbColors, &bits);
    if (bitmap_ == 0 || bits == nullptr) return;
    previous_ = gdi::SelectObject(dc_, bitmap_);
    surface_.bits = static_cast<uint8_t*>(bits);
    surface_.stride = (int64_t(width) * 3 + 3) / 4 * 4;
    surface_.width = width;
    surface_.height = height;
  }
  ~DibSurface() {
    if (previous_ != 0) gdi::SelectObject(dc_, previous_);
    if (bitmap_ != 0) gdi::DeleteObject(bitmap_);
    if (dc_ != 0) gdi::DeleteDC(dc_);
  }
  DibSurface(const DibSurface&) = delete;
  DibSurface& operator=(const DibSurface&) = delete;

  bool Ok() const { return surface_.bits != nullptr; }
  gdi::HDC Dc() const { return dc_; }
  const jpeg::WorkSurface& Surface() const { return surface_; }

 private:
  gdi::HDC dc_ = 0;
  gdi::HBITMAP bitmap_ = 0;
  gdi::HGDIOBJ previous_ = 0;
  jpeg::WorkSurface surface_;
};

int32_t RoundUp8Checked(int32_t n) {
  int64_t r = (int64_t(n) + 7) / 8 * 8;
  if (r > INT32_MAX) Raise(err::kOverflow);
  return static_cast<int32_t>(r);
}

// The pixels of a 24-bit device-independent bitmap selected into `dc`, rows counted from the
// top whichever way the bitmap runs; nothing for any other context.
std::optional<jpeg::WorkSurface> PixelsOf(gdi::HDC dc) {
  const gdi::HGDIOBJ bitmap = gdi::GetCurrentObject(dc, gdi::kObjBitmap);
  if (bitmap == 0) return std::nullopt;
  gdi::DibSectionObject dib;
  if (gdi::GetObjectA(bitmap, sizeof dib, &dib) != static_cast<int>(sizeof dib)) return std::nullopt;
  if (dib.dsBm.bmBits == nullptr || dib.dsBm.bmBitsPixel != 24 || dib.dsBm.bmWidth <= 0 || dib.dsBm.bmHeight <= 0)
    return std::nullopt;
  jpeg::WorkSurface s;
  s.width = dib.dsBm.bmWidth;
  s.height = dib.dsBm.bmHeight;
  s.stride = dib.dsBm.bmWidthBytes;
  s.bits = static_cast<uint8_t*>(dib.dsBm.bmBits);
  if (dib.dsBmih.biHeight < 0) {  // top-down: walk the rows backwards from the last one
    s.bits += static_cast<ptrdiff_t>(s.height - 1) * s.stride;
    s.stride = -s.stride;
  }
  return s;
}

bool Inside(const jpeg::WorkSurface& s, int32_t left, int32_t top, int32_t width, int32_t height) {
  return left >= 0 && top >= 0 && int64_t(left) + width <= s.width && int64_t(top) + height <= s.height;
}

// The width x height rectangle at (left, top) of a context's 24-bit bitmap, read where it
// lies; nothing when the context has none or the rectangle leaves it.
std::optional<jpeg::PictureRows> ReadableRows(gdi::HDC dc, int32_t left, int32_t top, int32_t width, int32_t height) {
  const std::optional<jpeg::WorkSurface> pixels = PixelsOf(dc);
  if (!pixels || !Inside(*pixels, left, top, width, height)) return std::nullopt;
  return jpeg::PictureInMemory(*pixels, left, top);
}

void UseHalftone(gdi::HDC dc) {
  if (gdi::SetStretchBltMode(dc, gdi::kHalftone) == 0) gdi::SetStretchBltMode(dc, gdi::kColorOnColor);
}

// Draws the source onto the work surface at a component's size: a copy at full size, else a
// halftone stretch. False when a working bitmap cannot be had.
bool Render(uint32_t source, int32_t width, int32_t height, int32_t left, int32_t top, const jpeg::ComponentGeometry& g,
            uint32_t work_dc, int32_t work_height);

}  // namespace

cJpeg::cJpeg() : state_(std::make_unique<jpeg::EncoderState>()) {}
cJpeg::~cJpeg() = default;

jpeg::EncoderState& StateOf(cJpeg& encoder) { return *encoder.state_; }

int32_t cJpeg::Quality() const { return state_->quality; }
void cJpeg::Quality(int32_t value) { jpeg::ApplyQuality(*state_, value); }

void cJpeg::SetSamplingFrequencies(int32_t H1, int32_t V1, int32_t H2, int32_t v2, int32_t H3, int32_t V3) {
  jpeg::ApplySampling(*state_, H1, V1, H2, v2, H3, V3);
}

int32_t cJpeg::Threads() const { return state_->threads; }
void cJpeg::Threads(int32_t count) { state_->threads = count > 0 ? count : 0; }

const Text& cJpeg::Comment() const { return state_->comment; }
void cJpeg::Comment(const Text& value) { jpeg::ApplyComment(*state_, value); }

namespace {

// Neighbouring components of the same size, sampled from one rendering in one pass over it.
struct ComponentGroup {
  jpeg::ComponentGeometry g;
  jpeg::ComponentJob jobs[jpeg::kMaxJobs];
  int32_t count = 0;
  std::unique_ptr<DibSurface> work;  // a whole rendering through the graphics services, when made
  std::unique_ptr<DibSurface> band;  // the band rendered through them on one thread, when used
};

// Draws a group's area onto a bitmap just as large as it is, padded; false when a working
// bitmap cannot be had.
bool RenderGroup(ComponentGroup& group, gdi::HDC source, int32_t width, int32_t height, int32_t left, int32_t top) {
  const jpeg::ComponentGeometry& g = group.g;
  group.work = std::make_unique<DibSurface>(g.cwp, g.chp);
  if (!group.work->Ok()) return false;
  UseHalftone(group.work->Dc());
  if (!Render(source, width, height, left, top, g, group.work->Dc(), g.chp)) return false;
  jpeg::PadComponentArea(group.work->Surface(), g);
  return true;
}

// A source the encoder cannot read in memory is drawn through the graphics services, on the
// caller's thread. On one thread, a subsampled group whose rows each stand for a whole
// number of source rows is drawn a band at a time: the halftone mean of a band equals those
// rows of the whole stretch, and a small bitmap reused for every band stays in cache.
bool Bandable(const jpeg::ComponentGeometry& g, int32_t width, int32_t height) {
  return g.ew == width && g.eh == height && height % g.ch == 0;
}

// The rows of a group drawn through the graphics services into its band bitmap, or null
// when none can be had.
std::optional<jpeg::RowSource> BandsThroughServices(ComponentGroup& group, gdi::HDC source, int32_t width,
                                                    int32_t height, int32_t left, int32_t top) {
  const jpeg::ComponentGeometry& g = group.g;
  group.band = std::make_unique<DibSurface>(g.cwp, 8 * jpeg::kBandBlocks);
  if (!group.band->Ok()) return std::nullopt;
  UseHalftone(group.band->Dc());
  const int32_t ratio = height / g.ch;
  const DibSurface& band = *group.band;
  return [&band, g, source, width, left, top, ratio](int32_t first, int32_t last, jpeg::BandMemory&) {
    // As for a whole rendering, a source the stretch cannot read leaves what it leaves.
    const int32_t rows = last - first;
    gdi::StretchBlt(band.Dc(), 0, 0, g.cw, rows, source, left, top + first * ratio, width, rows * ratio, gdi::kSrcCopy);
    return jpeg::AreaRows{band.Surface(), 0, -first};
  };
}

}  // namespace

int32_t cJpeg::SampleHDC(uint32_t lHDC, int32_t lWidth, int32_t lHeight, int32_t lSrcLeft, int32_t lSrcTop) {
  const std::optional<jpeg::PictureRows> rows = ReadableRows(lHDC, lSrcLeft, lSrcTop, lWidth, lHeight);
  return jpeg::Sample(*state_, rows ? &*rows : nullptr, jpeg::kConversion, lHDC, lWidth, lHeight, lSrcLeft, lSrcTop);
}

int32_t jpeg::EncodeHdc(cJpeg& encoder, uint32_t hdc, int32_t width, int32_t height, std::vector<uint8_t>& file) {
  const std::optional<PictureRows> rows = ReadableRows(hdc, 0, 0, width, height);
  return Sample(StateOf(encoder), rows ? &*rows : nullptr, kConversion, hdc, width, height, 0, 0, &file);
}

int32_t jpeg::EncodePictureRows(cJpeg& encoder, int32_t width, int32_t height, bool rgb, const PictureRows& rows,
                                std::vector<uint8_t>& file) {
  return Sample(StateOf(encoder), &rows, rgb ? kConversionRgb : kConversion, 0, width, height, 0, 0, &file);
}

int32_t jpeg::SamplePixelRows(cJpeg& encoder, const PixelRowsIn& rows) {
  return EncodePixelRows(encoder, rows, nullptr);
}

int32_t jpeg::EncodePixelRows(cJpeg& encoder, const PixelRowsIn& rows, std::vector<uint8_t>* file) {
  if (rows.top == nullptr || rows.width <= 0 || rows.height <= 0) return 1;
  const int64_t row_bytes = int64_t(rows.width) * 3;
  if (rows.stride < row_bytes && -rows.stride < row_bytes) return 1;
  // The sampling stage only reads the source; its surface type is shared with work bitmaps.
  WorkSurface source;
  source.width = rows.width;
  source.height = rows.height;
  source.bits = const_cast<uint8_t*>(rows.top) + static_cast<ptrdiff_t>(rows.height - 1) * rows.stride;
  source.stride = -rows.stride;
  const PictureRows picture = PictureInMemory(source, 0, 0);
  return Sample(StateOf(encoder), &picture, rows.rgb ? kConversionRgb : kConversion, 0, rows.width, rows.height, 0, 0,
                file);
}

int32_t jpeg::Sample(EncoderState& s, const PictureRows* picture, const std::array<ConversionRow, 3>& conversion,
                     uint32_t lHDC, int32_t lWidth, int32_t lHeight, int32_t lSrcLeft, int32_t lSrcTop,
                     std::vector<uint8_t>* file) {
  s.precision = 8;
  s.width = lWidth;
  s.height = lHeight;
  if (lWidth <= 0 || lHeight <= 0) return 1;  // no work bitmap has such a size
  const int32_t w8 = RoundUp8Checked(lWidth);
  const int32_t h8 = RoundUp8Checked(lHeight);
  if (int64_t(w8) * 3 * h8 > INT32_MAX) Raise(err::kOverflow);

  // Components are filled on the side and replace the object's only when all succeeded.
  std::vector<jpeg::JpegComponent> components(s.components.size());
  for (size_t i = 0; i < components.size(); ++i) {
    components[i].h = s.components[i].h;
    components[i].v = s.components[i].v;
    components[i].quant_selector = s.components[i].quant_selector;
  }
  std::vector<ComponentGroup> groups;
  for (size_t i = 0; i < components.size();) {
    ComponentGroup& group = groups.emplace_back();
    group.g = jpeg::ComputeGeometry(lWidth, lHeight, components[i].h, components[i].v, s.hmax, s.vmax);
    for (; i < components.size() && group.count < jpeg::kMaxJobs; ++i, ++group.count) {
      jpeg::JpegComponent& c = components[i];
      const jpeg::ComponentGeometry same = jpeg::ComputeGeometry(lWidth, lHeight, c.h, c.v, s.hmax, s.vmax);
      // Components of a group share their factors too (sizes alone can agree on tiny
      // images), so that a group's rows make the same units of an interleaved scan.
      const jpeg::JpegComponent& lead = components[i - static_cast<size_t>(group.count)];
      if (group.count > 0 && (same.cw != group.g.cw || same.ch != group.g.ch || c.h != lead.h || c.v != lead.v)) break;
      c.id = static_cast<int32_t>(i + 1);
      group.jobs[group.count] = {&conversion[i], &s.quant[c.quant_selector], &c};
    }
  }

  // A 24-bit picture in memory is read where it lies: full-size groups straight from it, the
  // others rendered from it a band at a time on the sampling threads. Any other source is
  // drawn through the graphics services first, on this thread.
  const int32_t threads = jpeg::EncoderThreads(s.threads, int64_t(lWidth) * lHeight);
  const bool readable = picture != nullptr;
  std::vector<jpeg::SampleGroup> sampled;
  for (ComponentGroup& group : groups) {
    const jpeg::ComponentGeometry& g = group.g;
    jpeg::SampleGroup& out = sampled.emplace_back();
    out.g = g;
    out.jobs = group.jobs;
    out.job_count = group.count;
    out.width = g.cw;
    out.height = g.ch;
    if (readable && g.FullSize(lWidth, lHeight)) {
      out.rows = jpeg::RowsOf(*picture);
    } else if (readable) {
      out.rows = jpeg::HalftoneBands(*picture, lWidth, lHeight, g);
      out.band_blocks = jpeg::kBandBlocks;
    } else if (threads == 1 && !g.FullSize(lWidth, lHeight) && Bandable(g, lWidth, lHeight)) {
      std::optional<jpeg::RowSource> bands = BandsThroughServices(group, lHDC, lWidth, lHeight, lSrcLeft, lSrcTop);
      if (!bands) return 1;
      out.rows = std::move(*bands);
      out.band_blocks = jpeg::kBandBlocks;
    } else {
      if (!RenderGroup(group, lHDC, lWidth, lHeight, lSrcLeft, lSrcTop)) return 1;
      const jpeg::WorkSurface& work = group.work->Surface();
      out.rows = jpeg::RowsInMemory(work, 0, work.height - g.chp);
      out.width = g.cwp;
      out.height = g.chp;
    }
  }
  // On several threads a file wanted now is coded strip by strip as it is sampled, and the
  // whole image's coefficients are never stored (strip_coding.h).
  if (file != nullptr && threads > 1 && jpeg::CodedInOneScan(components)) {
    s.components = std::move(components);
    *file = jpeg::EncodeInStrips(s, sampled, threads);
    return 0;
  }
  jpeg::SampleGroups(sampled, threads);
  s.components = std::move(components);
  if (file != nullptr) *file = jpeg::AssembleFile(s);
  return 0;
}

namespace {

bool Render(uint32_t source, int32_t width, int32_t height, int32_t left, int32_t top, const jpeg::ComponentGeometry& g,
            uint32_t work_dc, int32_t work_height) {
  const int32_t y = work_height - g.chp;
  if (g.FullSize(width, height)) {
    gdi::BitBlt(work_dc, 0, y, g.cw, g.ch, source, left, top, gdi::kSrcCopy);
    return true;
  }
  if (g.ew == width && g.eh == height) {
    gdi::StretchBlt(work_dc, 0, y, g.cw, g.ch, source, left, top, width, height, gdi::kSrcCopy);
    return true;
  }
  // The image does not divide into whole sample cells: extend it by its last column and row
  // so that every sample averages exactly the pixels it stands for.
  DibSurface extended(g.ew, g.eh);
  if (!extended.Ok()) return false;
  gdi::BitBlt(extended.Dc(), 0, 0, width, height, source, left, top, gdi::kSrcCopy);
  jpeg::ExtendEdges(extended.Surface(), width, height, g.ew, g.eh);
  gdi::StretchBlt(work_dc, 0, y, g.cw, g.ch, extended.Dc(), 0, 0, g.ew, g.eh, gdi::kSrcCopy);
  return true;
}

}  // namespace

std::vector<uint8_t> cJpeg::EncodeToMemory() { return jpeg::AssembleFile(*state_); }

int32_t cJpeg::SaveFile(const Text& FileName) {
  if (FileName.empty()) return 1;
  const std::string native = platform::NativePath(FileName);
  if (platform::EntryAt(native) == platform::EntryKind::kOther) return 2;
  std::vector<uint8_t> bytes = jpeg::AssembleFile(*state_);
  platform::WriteFileAtomically(native, bytes, platform::Existing::kKeep);
  return 0;
}

const ClassInfo& cJpeg::Info() {
  static const ClassInfo info =
      ClassBuilder<cJpeg>("cJpeg", ids::kCJpeg, Instancing::Creatable)
          .Doc("Codificador JPEG básico: toma la imagen de un contexto de dispositivo y la guarda en un archivo JFIF.")
          .Get("Quality", [](cJpeg& j, CallArgs&) { return Variant(j.Quality()); })
          .Let("Quality",
               [](cJpeg& j, CallArgs& a) {
                 j.Quality(a.Int32Arg(a.Count() - 1));
                 return Variant();
               })
          .Doc("Calidad de 1 a 100 de las tablas de cuantización (75 al crear el objeto); otro valor se ignora.")
          .Method("SetSamplingFrequencies", {Arg("H1"), Arg("V1"), Arg("H2"), Arg("v2"), Arg("H3"), Arg("V3")},
                  [](cJpeg& j, CallArgs& a) {
                    j.SetSamplingFrequencies(a.Int32Arg(0), a.Int32Arg(1), a.Int32Arg(2), a.Int32Arg(3), a.Int32Arg(4),
                                             a.Int32Arg(5));
                    return Variant();
                  })
          .Doc("Factores de muestreo de 1 a 4 para Y, Cb y Cr; con H2, v2, H3 y V3 a 0, escala de grises.")
          .Method("SampleHDC",
                  {Arg("lHDC").ByVal(), Arg("lWidth"), Arg("lHeight"), Opt("lSrcLeft", Variant(int32_t(0))),
                   Opt("lSrcTop", Variant(int32_t(0)))},
                  [](cJpeg& j, CallArgs& a) {
                    auto hdc = static_cast<uint32_t>(a.Int32Arg(0));
                    return Variant(j.SampleHDC(hdc, a.Int32Arg(1), a.Int32Arg(2), a.Int32Arg(3), a.Int32Arg(4)));
                  })
          .Doc("Lee y cuantiza lWidth x lHeight píxeles del contexto lHDC desde (lSrcLeft, lSrcTop); 0 si lo logra.")
          .Get("Comment", [](cJpeg& j, CallArgs&) { return Variant(j.Comment()); })
          .Let("Comment",
               [](cJpeg& j, CallArgs& a) {
                 j.Comment(a.TextArg(a.Count() - 1));
                 return Variant();
               })
          .Doc("Comentario que se escribe en el segmento COM del archivo (vacío: ninguno).")
          .Method("SaveFile", {Arg("FileName")},
                  [](cJpeg& j, CallArgs& a) { return Variant(j.SaveFile(a.TextArg(0))); })
          .Doc("Escribe la imagen muestreada: 0 escrita, 1 nombre vacío, 2 ya existe un archivo con ese nombre.")
          .Build();
  return info;
}

}  // namespace qor
