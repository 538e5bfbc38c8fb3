// The instruction sets the encoder's vector paths may use: every level computes the same
// values in the same order, so the bytes of a file never depend on the level. The level is
// the processor's best unless QOR_JPEG_SIMD (baseline, avx2 or avx512) or a test asks for a
// lower one; a level above what the processor has is never used.
#pragma once

namespace qor::jpeg {

enum class SimdLevel { kBaseline, kAvx2, kAvx512 };

/// The level the encoder uses now.
SimdLevel ActiveSimdLevel();
/// Uses at most `level` from now on (for tests); the processor still caps it.
void LimitSimdLevel(SimdLevel level);

}  // namespace qor::jpeg
