/*
 * Builds a whole PNG in memory from rows of 8-bit RGB: signature, header, texts, compressed rows
 * and end mark, in that order. WriteRgbPng checks its arguments first, then has FilterRow choose a
 * filter for each row and feeds the result to one zlib stream, whose output PutChunk wraps into
 * chunks. The trial lines and the output buffer are reused from row to row. Failures are thrown;
 * refused arguments leave png untouched, while a zlib failure leaves it unfinished.
 */
#include "tools/nebulo-thumbnailer/PngWriter.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace nebulo {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Size of a full IDAT chunk. Readers join the contents of all IDAT chunks into one stream, so a
// cut may fall anywhere, even inside a row.
constexpr std::size_t kIdatSize = std::size_t{1} << 20;
constexpr int kBytesPerPixel = 3;

// PNG numbers have their highest byte first: 258 is written as 0, 0, 1, 2.
void PutUint32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Appends one chunk: length, type, data, and the CRC of type and data.
void PutChunk(std::vector<std::uint8_t>& png, const char (&type)[5], const std::uint8_t* data, std::size_t size)
{
    PutUint32(png, static_cast<std::uint32_t>(size));
    // The length is already written and counts the data alone; the CRC starts here, at the type.
    // type + 4 leaves out the literal's closing zero.
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    if (size > 0) png.insert(png.end(), data, data + size);
    const uLong crc = crc32(0L, png.data() + start, static_cast<uInt>(4 + size));
    PutUint32(png, static_cast<std::uint32_t>(crc));
}

// Picks the neighbour (a left, b above, c above left) closest to a + b - c. With a = 10, b = 20, c
// = 12 that is 18, the distances are 8, 2 and 6, and b is taken. Ties go to a, then b; a reader
// decides the same way, so the order must stay.
std::uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Filters row (previous: the row above, or zeros) with each of the five filters and leaves in
// out the filter byte and the filtered row with the least sum of absolute values, taking the
// bytes as signed (libpng's heuristic for truecolour).
void FilterRow(const std::uint8_t* row, const std::uint8_t* previous, std::size_t size,
               std::array<std::vector<std::uint8_t>, 5>& trial, std::vector<std::uint8_t>*& out)
{
    std::uint64_t best = UINT64_MAX;
    for (std::uint8_t filter = 0; filter < 5; ++filter) {
        std::vector<std::uint8_t>& line = trial[filter];
        line[0] = filter;
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const int x = row[i];
            const int a = i >= kBytesPerPixel ? row[i - kBytesPerPixel] : 0;
            const int b = previous[i];
            const int c = i >= kBytesPerPixel ? previous[i - kBytesPerPixel] : 0;
            int predicted = 0;
            switch (filter) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = Paeth(a, b, c); break;
            default: break;
            }
            // The difference wraps modulo 256, which a reader undoes by adding: 5 - 10 is stored
            // as 251 and counts as 5 in the sum.
            const auto value = static_cast<std::uint8_t>(x - predicted);
            line[i + 1] = value;
            sum += static_cast<std::uint64_t>(value < 128 ? value : 256 - value);
        }
        // On a tie the lower filter number stays. The first sum is below the starting value, so
        // out is always set; it points into trial and holds until the next row is filtered.
        if (sum < best) {
            best = sum;
            out = &line;
        }
    }
}

void CheckText(const TPngText& text)
{
    if (text.key.empty() || text.key.size() > 79 || text.key.front() == ' ' || text.key.back() == ' ')
        throw std::invalid_argument("PNG text key must have 1 to 79 characters, no leading or trailing blank");
    for (const char c : text.key) {
        // char may be signed, so a Latin-1 letter such as 0xE9 would be negative and fail the test
        // against 32 without this cast.
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || (b > 126 && b < 161)) throw std::invalid_argument("PNG text key holds a character PNG does not allow");
    }
    if (text.value.find('\0') != std::string::npos) throw std::invalid_argument("PNG text value holds a 0 byte");
}

struct DeflateEnd {
    void operator()(z_stream* stream) const { deflateEnd(stream); }
};

} // namespace

// Row y starts at pixels + y * stride, so stride may exceed the row's bytes or be negative for a
// picture stored from the bottom up. What png held before is replaced.
void WriteRgbPng(const std::uint8_t* pixels, std::ptrdiff_t stride, std::int32_t width, std::int32_t height,
                 const std::vector<TPngText>& texts, std::vector<std::uint8_t>& png)
{
    if (width < 1 || height < 1) throw std::invalid_argument("a PNG picture needs at least one pixel");
    for (const auto& text : texts) CheckText(text);

    png.assign(kSignature.begin(), kSignature.end());
    std::vector<std::uint8_t> header;
    PutUint32(header, static_cast<std::uint32_t>(width));
    PutUint32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, truecolour, deflate, adaptive filters, no interlace
    PutChunk(png, "IHDR", header.data(), header.size());
    for (const auto& text : texts) {
        std::vector<std::uint8_t> data(text.key.begin(), text.key.end());
        // The zero byte separates key from value, which is why CheckText allows none in either.
        data.push_back(0);
        data.insert(data.end(), text.value.begin(), text.value.end());
        PutChunk(png, "tEXt", data.data(), data.size());
    }

    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("zlib cannot start deflating");
    // Made only after deflateInit succeeded, so deflateEnd runs on every way out from here,
    // exceptions included.
    const std::unique_ptr<z_stream, DeflateEnd> guard(&stream);

    const std::size_t rowSize = static_cast<std::size_t>(width) * kBytesPerPixel;
    std::array<std::vector<std::uint8_t>, 5> trial;
    for (auto& line : trial) line.resize(rowSize + 1);
    // Stands in for the row above the first one, as PNG filters take missing neighbours as 0.
    const std::vector<std::uint8_t> zeros(rowSize, 0);
    std::vector<std::uint8_t> idat(kIdatSize);
    stream.next_out = idat.data();
    stream.avail_out = static_cast<uInt>(idat.size());

    // Feeds input (the whole of it, or nothing with flush Z_FINISH) to zlib, emitting a chunk
    // whenever the output buffer is full, and the rest at the end.
    auto deflateSome = [&](std::uint8_t* input, std::size_t size, int flush) {
        stream.next_in = input;
        stream.avail_in = static_cast<uInt>(size);
        for (;;) {
            const int result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR) throw std::runtime_error("zlib failed while deflating");
            // Emptied before the exit test, so each later call to deflate starts with room to
            // write into.
            if (stream.avail_out == 0) {
                PutChunk(png, "IDAT", idat.data(), idat.size());
                stream.next_out = idat.data();
                stream.avail_out = static_cast<uInt>(idat.size());
            }
            // Output still held inside zlib comes out with a later call.
            if (flush == Z_FINISH ? result == Z_STREAM_END : stream.avail_in == 0) break;
        }
    };

    const std::uint8_t* previous = zeros.data();
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + y * stride;
        std::vector<std::uint8_t>* filtered = nullptr;
        FilterRow(row, previous, rowSize, trial, filtered);
        deflateSome(filtered->data(), filtered->size(), Z_NO_FLUSH);
        // The raw row is kept, not the filtered one, since the filters predict from unfiltered
        // bytes.
        previous = row;
    }
    deflateSome(nullptr, 0, Z_FINISH);
    // Bytes left since the last full chunk; 0 when the stream ended exactly on a full buffer, and
    // then no empty chunk is added.
    const std::size_t rest = idat.size() - stream.avail_out;
    if (rest > 0) PutChunk(png, "IDAT", idat.data(), rest);
    PutChunk(png, "IEND", nullptr, 0);
}

} // namespace nebulo
