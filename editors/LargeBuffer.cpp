/*
 * Rounds a buffer inward to whole 2 MiB pages and advises the kernel to back just those with huge
 * pages.
 */
#include "editors/LargeBuffer.h"

#include <cstdint>

#include <sys/mman.h>

namespace tw {

void adviseHugePages(const void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    // Smaller buffers hold no whole huge page.
    if (!data || bytes < 2 * kHuge) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // madvise() wants a page-aligned start, and rounding the end down spares neighbouring memory.
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace tw
