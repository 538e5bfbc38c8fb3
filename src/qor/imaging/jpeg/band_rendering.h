// Rendering of subsampled components in bands, on the sampling threads. For a 24-bit picture
// in memory the encoder need not draw a whole component through the graphics services on the
// caller's thread: each strip's rows are the raster's halftone stretch of those rows alone,
// made on the strip's own thread into a band of its own. Every target row of the stretch is
// computed from the source rows it covers only, so the bands give the bytes of one rendering.
#pragma once

#include <cstdint>

#include "qor/imaging/jpeg/sampling.h"

namespace qor::jpeg {

/// The rows of a subsampled group drawn a band at a time from the width x height `picture`,
/// extended by its last column and row to ew x eh as the geometry says: rows [first, last)
/// are the halftone mean of their cells, drawn into the strip's memory from the picture rows
/// they weigh alone.
RowSource HalftoneBands(const PictureRows& picture, int32_t width, int32_t height, const ComponentGeometry& g);

/// Block rows a band holds at most when sampled on one thread (a band stays in cache).
inline constexpr int32_t kBandBlocks = 8;

}  // namespace qor::jpeg
