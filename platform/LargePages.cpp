/*
 * Gives out blocks from malloc or, from a given size on, whole aligned pages.
 */
#include "platform/LargePages.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace nebulo {

void* AllocateLargePages(std::size_t n, std::size_t smallest)
{
    if (n < smallest) return std::malloc(n == 0 ? 1 : n);
    // Rounding up would wrap around to a small block.
    if (n > SIZE_MAX - (kLargePage - 1)) return nullptr;
    // aligned_alloc takes sizes that are multiples of the alignment: 2 MiB and one byte become 4
    // MiB.
    const std::size_t rounded = (n + kLargePage - 1) / kLargePage * kLargePage;
    void* block = std::aligned_alloc(kLargePage, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (block != nullptr) ::madvise(block, rounded, MADV_HUGEPAGE);
#endif
    return block;
}

} // namespace nebulo
