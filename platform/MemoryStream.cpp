/*
 * Keeps one owned block with a size, a capacity and a position that reads and writes share. Write
 * goes through WriteSpan and Grow to Reserve, which may move the block, so a span handed out
 * earlier dangles once the stream grows. Read goes through ReadSpan, which checks the bounds and
 * leaves the block alone.
 */
#include "platform/MemoryStream.h"

#include "platform/Errors.h"
#include "platform/LargePages.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace nebulo {

TMemoryStream::~TMemoryStream() { std::free(data_); }

TMemoryStream::TMemoryStream(TMemoryStream&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)), position_(std::exchange(other.position_, 0))
{
}

TMemoryStream& TMemoryStream::operator=(TMemoryStream&& other) noexcept
{
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        position_ = std::exchange(other.position_, 0);
    }
    return *this;
}

void TMemoryStream::Reserve(std::size_t n)
{
    if (n <= capacity_) return;
    // Taken before the old block is freed, so a bad_alloc leaves the stream as it was.
    auto* grown = static_cast<std::uint8_t*>(AllocateLargePages(n));
    if (grown == nullptr) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(grown, data_, size_);
    std::free(data_);
    data_ = grown;
    capacity_ = n;
}

void TMemoryStream::Truncate(std::size_t n)
{
    if (n < size_) size_ = n;
}

void TMemoryStream::Grow(std::size_t end)
{
    if (end > capacity_) {
        // Doubling from 64, an end of 200 gives 64, 128, 256; above SIZE_MAX / 2 it would wrap, so
        // end itself is taken.
        std::size_t wanted = capacity_ < 64 ? 64 : capacity_;
        while (wanted < end) wanted = wanted > (SIZE_MAX / 2) ? end : wanted * 2;
        Reserve(wanted);
    }
    // With size_ 10 and position_ 15, bytes 10 to 14 are cleared; this needs the old size_.
    if (position_ > size_) std::memset(data_ + size_, 0, position_ - size_);
    if (end > size_) size_ = end;
}

std::span<std::uint8_t> TMemoryStream::WriteSpan(std::size_t n)
{
    if (n > SIZE_MAX - position_) throw std::bad_alloc();
    const std::size_t end = position_ + n;
    Grow(end);
    std::span<std::uint8_t> room{data_ + position_, n};
    position_ = end;
    return room;
}

void TMemoryStream::Write(const void* source, std::size_t n)
{
    if (n == 0) return;
    auto room = WriteSpan(n);
    std::memcpy(room.data(), source, n);
}

std::span<const std::uint8_t> TMemoryStream::ReadSpan(std::size_t n)
{
    // The first test keeps the subtraction from wrapping when the position is past the end.
    if (position_ > size_ || size_ - position_ < n) throw StreamReadError();
    std::span<const std::uint8_t> bytes{data_ + position_, n};
    position_ += n;
    return bytes;
}

void TMemoryStream::Read(void* target, std::size_t n)
{
    if (n == 0) return;
    auto bytes = ReadSpan(n);
    std::memcpy(target, bytes.data(), n);
}

} // namespace nebulo
