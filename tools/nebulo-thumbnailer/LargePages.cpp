// The thumbnailer's memory: every block of a mebibyte or more (the display picture as RGB, tens of
// megabytes for a large frame) is taken on 2 MiB pages by the platform's AllocateLargePages. The
// sample stream and the bitmap already take theirs there (TMemoryStream); this covers the
// standard containers. Linked into the program only, never into a library.
#include "platform/LargePages.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
constexpr std::size_t kLargeBlock = std::size_t{1} << 20;
} // namespace

// The replaceable global allocation functions; the array forms and the non-throwing forms of
// the standard library call these. Both kinds of block are released with free.
void* operator new(std::size_t n)
{
    void* block = nebulo::AllocateLargePages(n, kLargeBlock);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }
