// Coding while sampling: an image whose components go into one scan is encoded strip by strip
// without ever holding the whole image's coefficients. A first pass samples each strip and
// counts its symbols; once the tables are built from those counts, a second pass samples each
// strip again and codes it while its blocks are in cache, into bits of its own; the coded
// strips are joined in order. On several threads the second transform costs less than
// faulting in fresh memory for every coefficient of a large picture. The file is the one the
// stored blocks give (SampleGroups, then AssembleFile), on any number of threads.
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
/// Raises what AssembleFile raises.
std::vector<uint8_t> EncodeInStrips(EncoderState& state, const std::vector<SampleGroup>& groups, int32_t threads);

}  // namespace qor::jpeg
