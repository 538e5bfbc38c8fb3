/*
 * Answers each query with the lower of two caps: the processor's level, detected once, and a
 * shared limit that starts from the environment and can be replaced at run time.
 */
#include "qor/imaging/jpeg/simd_level.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qor::jpeg {

namespace {

SimdLevel ProcessorLevel() {
#if defined(__x86_64__) && defined(__GNUC__)
  // AVX2 without FMA still counts as baseline.
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return SimdLevel::kBaseline;
  // The AVX-512 paths use the foundation, byte and word, and vector-length instructions.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512cd"))
    return SimdLevel::kAvx512;
  return SimdLevel::kAvx2;
#else
  return SimdLevel::kBaseline;
#endif
}

SimdLevel RequestedLevel() {
  const char* v = std::getenv("QOR_JPEG_SIMD");
  if (v == nullptr) return SimdLevel::kAvx512;
  if (std::strcmp(v, "baseline") == 0) return SimdLevel::kBaseline;
  if (std::strcmp(v, "avx2") == 0) return SimdLevel::kAvx2;
  // Any other text, even a misspelt level, sets no limit.
  return SimdLevel::kAvx512;
}

// Relies on SimdLevel listing its levels from lowest to highest.
SimdLevel Lower(SimdLevel a, SimdLevel b) { return static_cast<int>(a) < static_cast<int>(b) ? a : b; }

std::atomic<int>& Limit() {
  // The environment is read once, on first use; LimitSimdLevel overwrites that value, so it can
  // also raise the limit.
  static std::atomic<int> limit{static_cast<int>(RequestedLevel())};
  return limit;
}

}  // namespace

SimdLevel ActiveSimdLevel() {
  static const SimdLevel processor = ProcessorLevel();
  return Lower(processor, static_cast<SimdLevel>(Limit().load(std::memory_order_relaxed)));
}

void LimitSimdLevel(SimdLevel level) { Limit().store(static_cast<int>(level), std::memory_order_relaxed); }

}  // namespace qor::jpeg
