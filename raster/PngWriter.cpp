#include "raster/PngWriter.h"

#include "platform/LargePages.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <thread>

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
    bool adaptive;                  // a filter for each row by libpng's heuristic; else fixedFilter
    const TPalette* palette;        // the PLTE chunk, for colour type 3
};

template <typename Bytes> void PutUint32(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Appends one chunk: length, type, data, and the CRC of type and data.
template <typename Bytes> void PutChunk(Bytes& png, const char (&type)[5], const std::uint8_t* data, std::size_t size)
{
    PutUint32(png, static_cast<std::uint32_t>(size));
    const std::size_t start = png.size();
    const auto* typeBytes = reinterpret_cast<const std::uint8_t*>(type);
    png.insert(png.end(), typeBytes, typeBytes + 4);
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

// The file up to its image data: signature, IHDR, PLTE (palette pictures) and the text chunks.
template <typename Bytes>
void StartPng(std::int32_t width, std::int32_t height, const TPngForm& form, const std::vector<TPngText>& texts, Bytes& png)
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

}

void WritePng(const std::uint8_t* pixels, std::ptrdiff_t stride, std::int32_t width, std::int32_t height,
              const TPngForm& form, const std::vector<TPngText>& texts, std::vector<std::uint8_t>& png)
{
    StartPng(width, height, form, texts, png);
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
    // Room for the whole file at once: growing it chunk by chunk would copy a large picture's
    // bytes again and again (pages not written are never touched).
    png.reserve(png.size() + deflateBound(&stream, static_cast<uLong>((rowSize + 1) * static_cast<std::size_t>(height))) +
                (static_cast<std::size_t>(height) * (rowSize + 1) / kIdatSize + 2) * 12);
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

void WriteLargeRgbPng(std::int32_t width, std::int32_t height, const TRowMaker& makeRow, const std::vector<TPngText>& texts,
                      TLargeBytes& png)
{
    StartPng(width, height, {2, 3, false, nullptr}, texts, png);
    // Each core deflates a band of rows into raw deflate blocks of its own, each band but the
    // last ending on a byte boundary (a sync flush), so that the bands joined are one deflate
    // stream; the zlib stream around them takes the Adler-32 of all the filtered rows, combined
    // from the bands'.
    const std::size_t rowSize = static_cast<std::size_t>(width) * 3;
    struct Band {
        TLargeBytes deflated; // on large pages, and not cleared before deflate writes it
        uLong adler = 1;
        std::size_t bytes = 0;
        bool failed = false;
    };
    const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    const auto bands = static_cast<std::int32_t>(std::min<std::int64_t>(cores, height));
    std::vector<Band> done(static_cast<std::size_t>(bands));
    const auto deflateBand = [&](std::int32_t band) {
        Band& out = done[static_cast<std::size_t>(band)];
        const std::int32_t first = height * band / bands, last = height * (band + 1) / bands;
        z_stream stream{};
        if (deflateInit2(&stream, kLevel, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) {
            out.failed = true;
            return;
        }
        const std::unique_ptr<z_stream, DeflateEnd> guard(&stream);
        const std::size_t bandBytes = (rowSize + 1) * static_cast<std::size_t>(last - first);
        out.deflated.resize(deflateBound(&stream, static_cast<uLong>(bandBytes)) + 16);
        stream.next_out = out.deflated.data();
        stream.avail_out = static_cast<uInt>(out.deflated.size());
        std::vector<std::uint8_t> line(rowSize + 1), row(rowSize), above(rowSize, 0);
        // The row above the band's first (zeros above the picture's first row).
        if (first > 0) makeRow(first - 1, above.data());
        for (std::int32_t y = first; y < last; ++y) {
            makeRow(y, row.data());
            // Up: each byte less the one above it.
            line[0] = 2;
            for (std::size_t i = 0; i < rowSize; ++i) line[i + 1] = static_cast<std::uint8_t>(row[i] - above[i]);
            std::swap(row, above);
            out.adler = adler32(out.adler, line.data(), static_cast<uInt>(line.size()));
            out.bytes += line.size();
            stream.next_in = line.data();
            stream.avail_in = static_cast<uInt>(line.size());
            const bool end = y + 1 == last;
            const int flush = !end ? Z_NO_FLUSH : band + 1 == bands ? Z_FINISH : Z_SYNC_FLUSH;
            const int result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR || stream.avail_in != 0 || (flush == Z_FINISH && result != Z_STREAM_END)) {
                out.failed = true;
                return;
            }
        }
        out.deflated.resize(out.deflated.size() - stream.avail_out);
    };
    std::vector<std::thread> helpers;
    for (std::int32_t band = 1; band < bands; ++band) helpers.emplace_back(deflateBand, band);
    deflateBand(0);
    for (auto& helper : helpers) helper.join();

    uLong adler = 1;
    for (const Band& band : done) {
        if (band.failed) throw std::runtime_error("zlib failed while deflating");
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.bytes));
    }
    // The zlib stream: its header (deflate, 32 KiB window, the check bits), the bands, the
    // Adler-32; cut into IDAT chunks straight from the pieces.
    const std::array<std::uint8_t, 2> head = {0x78, 0x01};
    std::array<std::uint8_t, 4> check{};
    for (std::size_t i = 0; i < 4; ++i) check[i] = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
    std::vector<std::span<const std::uint8_t>> pieces = {head};
    std::size_t total = head.size() + check.size();
    for (const Band& band : done) {
        pieces.emplace_back(band.deflated.data(), band.deflated.size());
        total += band.deflated.size();
    }
    pieces.emplace_back(check);
    png.reserve(png.size() + total + (total / kIdatSize + 2) * 12);
    std::size_t piece = 0, at = 0;
    for (std::size_t left = total; left > 0;) {
        const std::size_t size = std::min(kIdatSize, left);
        PutUint32(png, static_cast<std::uint32_t>(size));
        const std::size_t start = png.size();
        png.insert(png.end(), {std::uint8_t{'I'}, std::uint8_t{'D'}, std::uint8_t{'A'}, std::uint8_t{'T'}});
        for (std::size_t need = size; need > 0;) {
            const std::size_t take = std::min(need, pieces[piece].size() - at);
            png.insert(png.end(), pieces[piece].begin() + static_cast<std::ptrdiff_t>(at),
                       pieces[piece].begin() + static_cast<std::ptrdiff_t>(at + take));
            need -= take;
            at += take;
            if (at == pieces[piece].size()) {
                // A band's bytes go once they are in the file.
                if (piece >= 1 && piece <= done.size()) TLargeBytes().swap(done[piece - 1].deflated);
                ++piece, at = 0;
            }
        }
        PutUint32(png, static_cast<std::uint32_t>(crc32(0L, png.data() + start, static_cast<uInt>(4 + size))));
        left -= size;
    }
    PutChunk(png, "IEND", nullptr, 0);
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
