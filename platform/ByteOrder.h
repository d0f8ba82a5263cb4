// Numbers in byte buffers, in the order a format fixes: FITS data and PNG chunks are big-endian
// (the most significant byte first), BMP headers and the sample stream little-endian. Every
// reader and writer of Nebulo loads and stores through these, whatever the host's own order.
// Loads and stores go through memcpy, so that a buffer needs no alignment and loops over rows
// vectorise (the compiler turns the swaps into byte shuffles).
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace nebulo {

// The unsigned integer of a value's size.
template <typename T> using TWordOf =
    std::conditional_t<sizeof(T) == 1, std::uint8_t,
                       std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                          std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

// w with its bytes in reverse order.
template <std::unsigned_integral W> constexpr W ByteSwap(W w)
{
    if constexpr (sizeof(W) == 1) return w;
    else if constexpr (sizeof(W) == 2) return static_cast<W>(w << 8 | w >> 8);
    else if constexpr (sizeof(W) == 4) return __builtin_bswap32(w);
    else return __builtin_bswap64(w);
}

// The value of type T (an integer or a float of 1, 2, 4 or 8 bytes) stored at p.
template <typename T> T LoadBigEndian(const std::uint8_t* p)
{
    static_assert(std::is_arithmetic_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
    TWordOf<T> w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::little) w = ByteSwap(w);
    return std::bit_cast<T>(w);
}

template <typename T> T LoadLittleEndian(const std::uint8_t* p)
{
    static_assert(std::is_arithmetic_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
    TWordOf<T> w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = ByteSwap(w);
    return std::bit_cast<T>(w);
}

// Stores v at p.
template <typename T> void StoreBigEndian(std::uint8_t* p, T v)
{
    auto w = std::bit_cast<TWordOf<T>>(v);
    if constexpr (std::endian::native == std::endian::little) w = ByteSwap(w);
    std::memcpy(p, &w, sizeof w);
}

template <typename T> void StoreLittleEndian(std::uint8_t* p, T v)
{
    auto w = std::bit_cast<TWordOf<T>>(v);
    if constexpr (std::endian::native == std::endian::big) w = ByteSwap(w);
    std::memcpy(p, &w, sizeof w);
}

// The little-endian number at bytes[offset] (I: the caller makes sure the bytes are there).
inline std::uint16_t LittleEndian16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return LoadLittleEndian<std::uint16_t>(bytes.data() + offset);
}

inline std::uint32_t LittleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return LoadLittleEndian<std::uint32_t>(bytes.data() + offset);
}

// count words of size bytes each (1, 2, 4 or 8), in the host's order, turned in place into the
// big-endian order of a FITS file (and back: the swap is its own inverse).
inline void HostToBigEndian(std::uint8_t* bytes, std::size_t count, std::size_t size)
{
    if constexpr (std::endian::native == std::endian::big) return;
    auto swap = [&]<typename W>(W) {
        for (std::size_t i = 0; i < count; ++i) {
            W w;
            std::memcpy(&w, bytes + i * sizeof(W), sizeof(W));
            w = ByteSwap(w);
            std::memcpy(bytes + i * sizeof(W), &w, sizeof(W));
        }
    };
    if (size == 2) swap(std::uint16_t{});
    else if (size == 4) swap(std::uint32_t{});
    else if (size == 8) swap(std::uint64_t{});
}

} // namespace nebulo
