// The system side of the large-block allocator: asking the kernel to back image-sized blocks
// with huge pages, so each 2 MiB faults once instead of 512 times.
#pragma once

#include <cstddef>

namespace qor::platform {

/// Advises the kernel to use huge pages for [block, block + bytes); does nothing where the
/// system has no such advice or refuses it.
void AdviseHugePages(void* block, size_t bytes) noexcept;

/// Makes AdviseHugePages the page advice of the large-block allocator (idempotent).
void InstallHugePageAdvice() noexcept;

}  // namespace qor::platform
