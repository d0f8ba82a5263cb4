#include "raster/PngWriter.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>

namespace nebulo {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kIdatSize = std::size_t{1} << 20;
// Filtered rows of a star field hold few repeated strings but many runs: run-length matches
// (Z_RLE) deflate them about as small as the full search at zlib's default level does, several
// times faster. With Z_RLE the level only chooses between storing (0) and deflating.
constexpr int kLevel = 6;

// How the rows of a picture are written.
struct TPngForm {
    std::uint8_t colourType;        // 0 grey, 2 truecolour, 3 palette
    std::size_t bytesPerPixel;      // 1 or 3
    bool adaptive;                  // a filter for each row by libpng's heuristic; else none
    const TPalette* palette;        // the PLTE chunk, for colour type 3
};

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
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    if (size > 0) png.insert(png.end(), data, data + size);
    const uLong crc = crc32(0L, png.data() + start, static_cast<uInt>(4 + size));
    PutUint32(png, static_cast<std::uint32_t>(crc));
}

// The sum of the filtered bytes taken as signed, the smaller the better (libpng's heuristic for
// truecolour rows).
std::uint64_t FilterCost(const std::uint8_t* line, std::size_t size)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += line[i] < 128 ? line[i] : 256u - line[i];
    return sum;
}

// Writes into out (filter byte first, then size bytes) the row of n bytes a pixel filtered with
// filter, against previous, the row above (zeros for the first row). The bytes left of the first
// pixel count as 0. Each filter has a loop of its own, which the compiler vectorises.
template <std::size_t n>
void Filter(std::uint8_t filter, const std::uint8_t* row, const std::uint8_t* previous, std::size_t size,
            std::uint8_t* out)
{
    *out++ = filter;
    switch (filter) {
    case 0:
        std::memcpy(out, row, size);
        break;
    case 1:
        for (std::size_t i = 0; i < n && i < size; ++i) out[i] = row[i];
        for (std::size_t i = n; i < size; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - n]);
        break;
    case 2:
        for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(row[i] - previous[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < n && i < size; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (previous[i] >> 1));
        for (std::size_t i = n; i < size; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - n] + previous[i]) >> 1));
        break;
    default:
        // Paeth: of left (a), above (b) and upper left (c), the one nearest to a + b - c, ties
        // going to a, then b. Left of the first pixel a = c = 0, so b wins.
        for (std::size_t i = 0; i < n && i < size; ++i) out[i] = static_cast<std::uint8_t>(row[i] - previous[i]);
        for (std::size_t i = n; i < size; ++i) {
            const int a = row[i - n], b = previous[i], c = previous[i - n];
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            out[i] = static_cast<std::uint8_t>(row[i] - predicted);
        }
        break;
    }
}

// Leaves in out the row filtered with the filter of least cost (trial: room for the five).
template <std::size_t n>
void FilterRow(const std::uint8_t* row, const std::uint8_t* previous, std::size_t size,
               std::array<std::vector<std::uint8_t>, 5>& trial, std::vector<std::uint8_t>*& out)
{
    std::uint64_t best = UINT64_MAX;
    for (std::uint8_t filter = 0; filter < 5; ++filter) {
        std::vector<std::uint8_t>& line = trial[filter];
        Filter<n>(filter, row, previous, size, line.data());
        const std::uint64_t cost = FilterCost(line.data() + 1, size);
        if (cost < best) {
            best = cost;
            out = &line;
        }
    }
}

void CheckText(const TPngText& text)
{
    if (text.key.empty() || text.key.size() > 79 || text.key.front() == ' ' || text.key.back() == ' ')
        throw std::invalid_argument("PNG text key must have 1 to 79 characters, no leading or trailing blank");
    for (const char c : text.key) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || (b > 126 && b < 161)) throw std::invalid_argument("PNG text key holds a character PNG does not allow");
    }
    if (text.value.find('\0') != std::string::npos) throw std::invalid_argument("PNG text value holds a 0 byte");
}

struct DeflateEnd {
    void operator()(z_stream* stream) const { deflateEnd(stream); }
};

void WritePng(const std::uint8_t* pixels, std::ptrdiff_t stride, std::int32_t width, std::int32_t height,
              const TPngForm& form, const std::vector<TPngText>& texts, std::vector<std::uint8_t>& png)
{
    if (width < 1 || height < 1) throw std::invalid_argument("a PNG picture needs at least one pixel");
    for (const auto& text : texts) CheckText(text);

    png.assign(kSignature.begin(), kSignature.end());
    std::vector<std::uint8_t> header;
    PutUint32(header, static_cast<std::uint32_t>(width));
    PutUint32(header, static_cast<std::uint32_t>(height));
    // 8 bits, the colour type, deflate, filter method 0 (each row None, Sub, Up, Average or Paeth), no interlace
    header.insert(header.end(), {8, form.colourType, 0, 0, 0});
    PutChunk(png, "IHDR", header.data(), header.size());
    if (form.palette != nullptr) {
        std::vector<std::uint8_t> entries;
        entries.reserve(3 * form.palette->size());
        for (const TRgb& colour : *form.palette) entries.insert(entries.end(), {colour.red, colour.green, colour.blue});
        PutChunk(png, "PLTE", entries.data(), entries.size());
    }
    for (const auto& text : texts) {
        std::vector<std::uint8_t> data(text.key.begin(), text.key.end());
        data.push_back(0);
        data.insert(data.end(), text.value.begin(), text.value.end());
        PutChunk(png, "tEXt", data.data(), data.size());
    }

    z_stream stream{};
    if (deflateInit2(&stream, kLevel, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) throw std::runtime_error("zlib cannot start deflating");
    const std::unique_ptr<z_stream, DeflateEnd> guard(&stream);

    const std::size_t rowSize = static_cast<std::size_t>(width) * form.bytesPerPixel;
    std::array<std::vector<std::uint8_t>, 5> trial;
    for (auto& line : trial) line.resize(rowSize + 1);
    const std::vector<std::uint8_t> zeros(rowSize, 0);
    // The chunk buffer: no larger than the whole deflated picture can be, and left uninitialised,
    // so that a thumbnail touches only the few pages it writes.
    const std::size_t idatSize = std::min<std::size_t>(
        kIdatSize, deflateBound(&stream, static_cast<uLong>((rowSize + 1) * static_cast<std::size_t>(height))));
    const auto idatBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(idatSize);
    const std::span<std::uint8_t> idat(idatBuffer.get(), idatSize);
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
        std::vector<std::uint8_t>* filtered = &trial[0];
        if (!form.adaptive)
            Filter<1>(0, row, previous, rowSize, filtered->data());
        else if (form.bytesPerPixel == 3)
            FilterRow<3>(row, previous, rowSize, trial, filtered);
        else
            FilterRow<1>(row, previous, rowSize, trial, filtered);
        deflateSome(filtered->data(), filtered->size(), Z_NO_FLUSH);
        previous = row;
    }
    deflateSome(nullptr, 0, Z_FINISH);
    const std::size_t rest = idat.size() - stream.avail_out;
    if (rest > 0) PutChunk(png, "IDAT", idat.data(), rest);
    PutChunk(png, "IEND", nullptr, 0);
}

} // namespace

void WriteRgbPng(const std::uint8_t* pixels, std::ptrdiff_t stride, std::int32_t width, std::int32_t height,
                 const std::vector<TPngText>& texts, std::vector<std::uint8_t>& png)
{
    WritePng(pixels, stride, width, height, {2, 3, true, nullptr}, texts, png);
}

void WriteGreyPng(const std::uint8_t* pixels, std::ptrdiff_t stride, std::int32_t width, std::int32_t height,
                  const std::vector<TPngText>& texts, std::vector<std::uint8_t>& png)
{
    WritePng(pixels, stride, width, height, {0, 1, true, nullptr}, texts, png);
}

void WritePalettePng(const TIndexedView& picture, const std::vector<TPngText>& texts, std::vector<std::uint8_t>& png)
{
    WritePng(picture.first, picture.stride, picture.width, picture.height, {3, 1, false, &picture.palette}, texts, png);
}

} // namespace nebulo
