// A growable block of bytes with a read/write position: the sample stream and the bitmap
// stream of a selection live in one of these. Its room is taken with AllocateLargePages, so a
// stream of a frame's size lies on 2 MiB pages and is touched only by its writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace nebulo {

class TMemoryStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream();
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;
    TMemoryStream(TMemoryStream&& other) noexcept;
    TMemoryStream& operator=(TMemoryStream&& other) noexcept;

    std::size_t Size() const { return size_; }
    std::size_t Position() const { return position_; }
    // Any position is allowed, also one past the end; a later write there fills the gap with 0.
    void SetPosition(std::size_t position) { position_ = position; }

    // Writes n bytes at the position and moves the position behind them; the stream grows when
    // written past its end.
    void Write(const void* source, std::size_t n);
    // Reads n bytes from the position and moves the position behind them. Raises
    // StreamReadError, reading nothing, when fewer than n bytes stand behind the position.
    void Read(void* target, std::size_t n);

    // Fast path for writers that produce many bytes: makes room for n bytes at the position
    // (growing the stream like Write) and moves the position behind them. The bytes are not
    // initialised; the caller must fill all n of them through the returned span before the
    // stream is read.
    std::span<std::uint8_t> WriteSpan(std::size_t n);
    // Fast path for readers: the n bytes at the position, the position moved behind them.
    // Raises StreamReadError like Read.
    std::span<const std::uint8_t> ReadSpan(std::size_t n);

    // Cuts the stream to its first n bytes (n at most Size()); the position is left as it is.
    void Truncate(std::size_t n);

    // Capacity hint: makes room for n bytes in all without changing size or position.
    void Reserve(std::size_t n);
    // The room taken so far, in bytes.
    std::size_t Capacity() const { return capacity_; }

    // The whole content, from offset 0 to Size().
    std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }
    std::span<std::uint8_t> Bytes() { return {data_, size_}; }

private:
    void Grow(std::size_t end);

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t position_ = 0;
};

} // namespace nebulo
