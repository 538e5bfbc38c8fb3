/*
 * Gives the large-block allocator a callback that requests huge pages on Linux.
 */
#include "qor/platform/memory/PageAdvice.h"

#include "qor/platform/memory/LargeBlocks.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qor::platform {

// `block` must be page-aligned for madvise; the allocator's 2 MiB alignment ensures it.
void AdviseHugePages([[maybe_unused]] void* block, [[maybe_unused]] size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  (void)madvise(block, bytes, MADV_HUGEPAGE);  // a refusal leaves ordinary pages
#endif
}

// Blocks allocated before this call stay unadvised, even when reused.
void InstallHugePageAdvice() noexcept { memory::SetPageAdvice(&AdviseHugePages); }

}  // namespace qor::platform
