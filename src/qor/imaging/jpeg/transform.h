// Transform stage: the fast float DCT of Arai, Agui and Nakajima (T.81 A.3.3 up to a
// per-frequency scale) and quantization (T.81 A.3.4) with that scale folded into the divisors.
// Every step is stored as a 32-bit float and every product by a constant is formed in double,
// so results are reproducible bit for bit; the lane version is tested against the scalar one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor::jpeg {

/// Reference transform: `block` is 64 floats, row-major; on return index u*8+v holds
/// 8*a(u)*a(v)*F(u,v). Columns first, then rows.
void ForwardDct(float* block);

/// Reference quantizer: out[zigzag(u,v)] = round_half_even(divisors[zigzag] * block[u*8+v]).
/// A value outside the 16-bit range raises error 6.
void QuantizeBlock(const float* block, const float* divisors, int16_t* out);

/// Fast path for whole strips: transforms and quantizes `count` consecutive blocks whose
/// samples sit in 8 rows of `stride` floats (block b at columns 8b..8b+7), writing 64 values
/// per block to `out`. Same results as ForwardDct + QuantizeBlock.
void TransformStrip(const float* samples, ptrdiff_t stride, int32_t count, const float* divisors, int16_t* out);

}  // namespace qor::jpeg
