// Large blocks of memory on 2 MiB pages. Touching tens of megabytes of fresh 4 KiB pages one by
// one costs more than the work done on them, above all in virtual machines (the 2 MB picture of a
// 2048 x 2048 frame took 8 ms to fault in on 4 KiB pages and 0.5 ms on 2 MiB pages). The memory
// streams, the image area's picture and the thumbnailer's containers take their memory here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace nebulo {

inline constexpr std::size_t kLargePage = std::size_t{2} << 20;

// n bytes, not initialised, released with std::free. A block of at least `smallest` bytes
// (I: n, smallest) is rounded up to whole 2 MiB pages, aligned to one and, where the system
// offers it, backed by them (madvise MADV_HUGEPAGE); a smaller one comes from malloc (1 byte at
// least, so that n = 0 gives a block too). Null when there is no memory, and for an n so close
// to SIZE_MAX that it cannot be rounded up to a whole page.
void* AllocateLargePages(std::size_t n, std::size_t smallest = kLargePage);

// An allocator for std::vector that takes its blocks from AllocateLargePages and leaves the
// elements a resize adds uninitialised (a buffer about to be written whole is not cleared first).
template <typename T> struct TLargePageAllocator {
    using value_type = T;
    TLargePageAllocator() = default;
    template <typename U> TLargePageAllocator(const TLargePageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n)
    {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* block = AllocateLargePages(n * sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U> bool operator==(const TLargePageAllocator<U>&) const noexcept { return true; }
};

// Bytes on large pages, not cleared when the vector grows.
using TLargeBytes = std::vector<std::uint8_t, TLargePageAllocator<std::uint8_t>>;

} // namespace nebulo
