// Sampling stage: the geometry of each component, the edge padding of its rendering and the
// conversion of rendered pixels to level-shifted samples that go straight into the transform.
// It reads 24-bit pixel rows from wherever a group's source of rows puts them: the picture
// itself, a padded rendering or a band rendered for the strip at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "qor/imaging/jpeg/jpeg_tables.h"
#include "qor/imaging/jpeg/settings.h"
#include "qor/platform/memory/UninitialisedVector.h"

namespace qor::jpeg {

/// Sizes of one component for an image of width x height pixels.
struct ComponentGeometry {
  int32_t cw = 0, ch = 0;    // samples: ceil(H * width / Hmax) by ceil(V * height / Vmax)
  int32_t cwp = 0, chp = 0;  // padded to whole blocks
  // The source rectangle a subsampled component is rendered from: the image extended by
  // repeating its last column and row to cw * Hmax / H by ch * Vmax / V pixels, so that each
  // sample covers exactly its own Hmax/H x Vmax/V pixels, as decoders assume.
  int32_t ew = 0, eh = 0;
  bool FullSize(int32_t width, int32_t height) const { return cw == width && ch == height; }
};

/// Raises error 6 when a size leaves the 32-bit range.
ComponentGeometry ComputeGeometry(int32_t width, int32_t height, int32_t h, int32_t v, int32_t hmax, int32_t vmax);

/// A 24-bit bottom-up pixel surface (blue, green, red), rows `stride` bytes apart.
struct WorkSurface {
  uint8_t* bits = nullptr;
  ptrdiff_t stride = 0;
  int32_t width = 0, height = 0;
  /// Row `y` counted from the top of the picture.
  uint8_t* Row(int32_t y) const { return bits + static_cast<ptrdiff_t>(height - 1 - y) * stride; }
};

/// Repeats column cw-1 to the right up to cwp-1, then row ch-1 down to chp-1, inside the
/// component area (columns 0.., rows height-chp.. from the top).
void PadComponentArea(const WorkSurface& surface, const ComponentGeometry& g);

/// Repeats the last column and row of the top-left width x height rectangle of `surface`
/// to fill its top-left ew x eh rectangle (the extended source of a subsampled component).
void ExtendEdges(const WorkSurface& surface, int32_t width, int32_t height, int32_t ew, int32_t eh);

/// Converts the component area to samples with `row`, transforms and quantizes every block
/// into `component.coefficients` (raster order of blocks, zig-zag inside).
void SampleComponent(const WorkSurface& surface, const ComponentGeometry& g, const ConversionRow& row,
                     const QuantTable& table, JpegComponent& component);

/// One component of a group sampled from the same rendering.
struct ComponentJob {
  const ConversionRow* row = nullptr;
  const QuantTable* table = nullptr;
  JpegComponent* component = nullptr;
};
inline constexpr int32_t kMaxJobs = 3;

/// SampleComponent for 1 to kMaxJobs components of geometry `g` at once: each surface row is
/// read once for all of them. The coefficients are those SampleComponent gives each alone,
/// on any number of threads (strips of block rows).
void SampleComponents(const WorkSurface& surface, const ComponentGeometry& g, const ComponentJob* jobs,
                      int32_t job_count, int32_t threads = 1);

/// Component rows of a group made readable: row y of the group's area is row `top + y` of
/// `surface`, from column `left` on.
struct AreaRows {
  WorkSurface surface;
  int32_t left = 0, top = 0;
};

/// Memory a strip lends to the rendering of its rows, for as long as it samples them; `read`
/// holds picture rows read from elsewhere (a file), rows [read_first, read_last) when it
/// holds any.
struct BandMemory {
  UninitialisedVector<uint8_t> band, extended, read;
  int32_t read_first = -1, read_last = -1;
};

/// Rows [from, to) of the picture (0 <= from < to <= its height) made readable: a surface
/// whose row 0 is picture row `from`, column 0 the picture's left edge, `to - from` rows high.
/// The rows are read where they lie, or into `memory.read`. Called for any ranges, from any of
/// the sampling threads; a failure to read raises.
using PictureRows = std::function<WorkSurface(int32_t from, int32_t to, BandMemory& memory)>;

/// The rectangle at column `left`, row `top` of a picture in memory, read where it lies.
PictureRows PictureInMemory(const WorkSurface& picture, int32_t left, int32_t top);

/// Makes component rows [first, last) of a group's area readable (rendering them into
/// `memory` when need be) and tells where they are. Called for disjoint ranges, from any of
/// the sampling threads.
using RowSource = std::function<AreaRows(int32_t first, int32_t last, BandMemory& memory)>;

/// Components of one geometry sampled together from one source of rows.
struct SampleGroup {
  ComponentGeometry g;
  const ComponentJob* jobs = nullptr;
  int32_t job_count = 0;
  /// Columns and rows of the area that hold pixels (cw x ch of a picture read where it lies
  /// or rendered in bands, cwp x chp of a padded rendering); the others repeat the last ones.
  int32_t width = 0, height = 0;
  /// The most block rows `rows` is asked for at once; 0 for any number.
  int32_t band_blocks = 0;
  RowSource rows;
};

/// Converts block row `by` of a group's area (read from `area`, which its source made
/// readable) into `samples` (SampleScratchFloats of them), then transforms and quantizes the
/// row's blocks of job k into out[k]: blocks_wide blocks of 64 values, as SampleComponents
/// stores them.
void TransformBlockRow(const AreaRows& area, const SampleGroup& group, int32_t by, float* samples, int16_t* const* out);
/// The floats TransformBlockRow converts a group's block row into.
size_t SampleScratchFloats(const SampleGroup& group);

/// Component rows of a full-size group: the picture's own rows.
RowSource RowsOf(const PictureRows& picture);

/// The rows of an area held in memory as a whole: the one at column `left`, row `top` of `surface`.
RowSource RowsInMemory(const WorkSurface& surface, int32_t left, int32_t top);

/// Samples every group as SampleComponents does, the strips of block rows of all of them
/// shared by `threads` threads (the caller's included). The coefficients and statistics are
/// those of one thread.
void SampleGroups(const std::vector<SampleGroup>& groups, int32_t threads);

/// One picture row of `count` pixels (blue, green, red bytes, readable 16 bytes past the
/// last) converted with 1 to kMaxJobs conversion rows at once into out[k], at the active
/// level, as the sampling passes do (for tests).
void ConvertRow(const uint8_t* pixels, int32_t count, const ConversionRow* rows, int32_t row_count, float* const* out);

/// Reference path, one block at a time through ForwardDct and QuantizeBlock (for tests).
void SampleComponentReference(const WorkSurface& surface, const ComponentGeometry& g, const ConversionRow& row,
                              const QuantTable& table, JpegComponent& component);

}  // namespace qor::jpeg
