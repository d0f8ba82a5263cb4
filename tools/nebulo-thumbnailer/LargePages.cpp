// The thumbnailer's memory: every block of a mebibyte or more (the display picture as RGB, tens of
// megabytes for a large frame) is taken on 2 MiB pages where the system offers them. Touching
// fresh 4 KiB pages one by one costs more than filling them, above all in virtual machines: the
// 2 MB picture of a 2048 x 2048 frame took 8 ms to fault in on 4 KiB pages and 0.5 ms on 2 MiB
// pages. The sample stream and the bitmap already do this themselves (TMemoryStream); this covers
// the standard containers. Linked into the program only, never into a library.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kLargeBlock = std::size_t{1} << 20;
constexpr std::size_t kLargePage = std::size_t{2} << 20;

void* Allocate(std::size_t n)
{
    if (n < kLargeBlock) return std::malloc(n == 0 ? 1 : n);
    if (n > SIZE_MAX - kLargePage) return nullptr;
    const std::size_t rounded = (n + kLargePage - 1) / kLargePage * kLargePage;
    void* block = std::aligned_alloc(kLargePage, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (block != nullptr) ::madvise(block, rounded, MADV_HUGEPAGE);
#endif
    return block;
}

} // namespace

// The replaceable global allocation functions; the array forms and the non-throwing forms of
// the standard library call these. Both kinds of block are released with free.
void* operator new(std::size_t n)
{
    void* block = Allocate(n);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }
