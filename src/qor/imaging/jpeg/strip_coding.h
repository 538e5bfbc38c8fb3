// Coding while sampling: an image whose components go into one scan is encoded strip by strip
// without ever holding the whole image's coefficients as they are. A first pass samples each
// strip, counts its symbols and keeps its blocks packed (their nonzero values only, a few
// bytes a block); once the tables are built from the counts, a second pass codes each strip
// from its packed blocks into bits of its own, and the coded strips are joined in order.
// Fresh memory costs a large picture more than its transform: the packed blocks of a
// photograph take about a fifth of the coefficients' memory. The file is the one the stored
// blocks give (SampleGroups, then AssembleFile), on any number of threads.
#pragma once

#include <cstdint>
#include <vector>

#include "qor/imaging/jpeg/sampling.h"
#include "qor/imaging/jpeg/settings.h"

namespace qor::jpeg {

/// True when `components` are coded in one scan, the only case EncodeInStrips codes.
bool CodedInOneScan(const std::vector<JpegComponent>& components);

/// Samples `groups` (whose components are state.components, in order, and share their
/// sampling factors within a group) and returns the complete file, as AssembleFile would
/// give it after SampleGroups. The components keep no blocks (they are not sampled after).
/// Raises what AssembleFile raises. The picture's rows are read once.
std::vector<uint8_t> EncodeInStrips(EncoderState& state, const std::vector<SampleGroup>& groups, int32_t threads);

}  // namespace qor::jpeg
