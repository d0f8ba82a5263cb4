#include "platform/TileCompressed.h"

#include "platform/Errors.h"

#include <fitsio.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace nebulo {

namespace {

constexpr std::size_t kCard = 80;
constexpr std::size_t kBlock = 2880;
constexpr std::int64_t kLargestAxis = 32767;
constexpr int kMostAxes = 9;

// A primary header without data: cfitsio reads a compressed image only as an extension.
std::string EmptyPrimary()
{
    std::string header;
    for (const char* card : {"SIMPLE  =                    T", "BITPIX  =                    8",
                             "NAXIS   =                    0", "EXTEND  =                    T", "END"}) {
        std::string c(card);
        c.resize(kCard, ' ');
        header += c;
    }
    header.resize(kBlock, ' ');
    return header;
}

// What cfitsio's message stack holds, then its words for the status, in one line.
std::string CfitsioWords(int status)
{
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    char message[FLEN_ERRMSG];
    std::string stack;
    while (fits_read_errmsg(message) != 0) {
        if (!stack.empty()) stack += "; ";
        stack += message;
    }
    return stack.empty() ? std::string(text) : stack + " (cfitsio: " + text + ")";
}

struct Closer {
    void operator()(fitsfile* file) const
    {
        int status = 0;
        fits_close_file(file, &status);
    }
};
using TFits = std::unique_ptr<fitsfile, Closer>;

// The cfitsio data type and size of one value of each BITPIX.
struct ValueType {
    int bitpix, datatype;
    std::size_t size;
};
constexpr ValueType kValueTypes[] = {{8, TBYTE, 1},   {16, TSHORT, 2},  {32, TINT, 4},
                                     {64, TLONGLONG, 8}, {-32, TFLOAT, 4}, {-64, TDOUBLE, 8}};

// Whether every variable-length array of the table (the tiles' bytes) lies within the heap that
// the table holds. cfitsio takes room for as many bytes as a descriptor declares before it
// reads them, so a damaged descriptor would have it ask for gigabytes. I: tableSize, the bytes
// of the table's data and heap. O: status, cfitsio's, set with a message on the stack when not.
void CheckTileBytes(fitsfile* in, std::uint64_t tableSize, int& status)
{
    int columns = 0;
    LONGLONG rows = 0, rowBytes = 0, heapStart = 0;
    fits_get_num_cols(in, &columns, &status);
    fits_get_num_rowsll(in, &rows, &status);
    fits_read_key(in, TLONGLONG, "NAXIS1", &rowBytes, nullptr, &status);
    if (status != 0) return;
    int keyStatus = 0;
    if (fits_read_key(in, TLONGLONG, "THEAP", &heapStart, nullptr, &keyStatus) != 0) heapStart = rowBytes * rows;
    fits_clear_errmsg();
    for (int column = 1; column <= columns; ++column) {
        int type = 0;
        LONGLONG repeat = 0, width = 0;
        fits_get_coltypell(in, column, &type, &repeat, &width, &status);
        if (status != 0) return;
        if (type >= 0) continue; // a column of fixed length
        for (LONGLONG row = 1; row <= rows; ++row) {
            LONGLONG length = 0, offset = 0;
            fits_read_descriptll(in, column, row, &length, &offset, &status);
            if (status != 0) return;
            const auto end = static_cast<long double>(heapStart) + static_cast<long double>(offset) +
                             static_cast<long double>(length) * static_cast<long double>(width);
            if (length < 0 || offset < 0 || width < 0 || end > static_cast<long double>(tableSize)) {
                ffpmsg(("the bytes of tile " + std::to_string(row) + " lie beyond the table's heap").c_str());
                status = DATA_DECOMPRESSION_ERR;
                return;
            }
        }
    }
}

// Values in the host's order into the big-endian order of a FITS file.
void ToBigEndian(std::uint8_t* bytes, std::size_t count, std::size_t size)
{
    if constexpr (std::endian::native == std::endian::big) return;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = bytes + i * size;
        std::reverse(p, p + size);
    }
}

} // namespace

void DecompressTileImage(std::span<const std::uint8_t> tableHeader, std::vector<std::uint8_t> table,
                         const std::string& name, TMemoryStream& image)
{
    int status = 0;
    fits_clear_errmsg();
    auto fail = [&name](int code) {
        const std::string words = CfitsioWords(code);
        fits_clear_errmsg();
        throw DamagedDataError("The tile-compressed image of " + name + " cannot be decompressed: " + words);
    };

    // The compressed image as a file of its own, in memory: an empty primary header, then the
    // table's header, data and heap.
    const std::string primary = EmptyPrimary();
    std::size_t size = primary.size() + tableHeader.size() + table.size();
    size += (kBlock - size % kBlock) % kBlock;
    auto bytes = std::make_unique<std::uint8_t[]>(size); // zero-filled: the padding of the data
    std::memcpy(bytes.get(), primary.data(), primary.size());
    std::memcpy(bytes.get() + primary.size(), tableHeader.data(), tableHeader.size());
    if (!table.empty()) std::memcpy(bytes.get() + primary.size() + tableHeader.size(), table.data(), table.size());
    const std::size_t tableSize = table.size();
    table = std::vector<std::uint8_t>(); // one copy of the compressed bytes is enough

    void* memory = bytes.get();
    std::size_t memorySize = size;
    fitsfile* rawIn = nullptr;
    fits_open_memfile(&rawIn, "compressed", READONLY, &memory, &memorySize, 0, nullptr, &status);
    TFits in(rawIn);
    int hduType = 0;
    fits_movabs_hdu(in.get(), 2, &hduType, &status);
    if (status == 0 && !fits_is_compressed_image(in.get(), &status) && status == 0) {
        ffpmsg("the table is not a compressed image");
        status = DATA_DECOMPRESSION_ERR;
    }
    int bitpix = 0, naxis = 0;
    LONGLONG axes[kMostAxes] = {};
    fits_get_img_paramll(in.get(), kMostAxes, &bitpix, &naxis, axes, &status);
    if (status == 0) CheckTileBytes(in.get(), tableSize, status);
    if (status != 0) fail(status);

    // The header cfitsio writes for the decompressed image.
    fitsfile* rawOut = nullptr;
    fits_create_file(&rawOut, "mem://", &status);
    TFits out(rawOut);
    fits_img_decompress_header(in.get(), out.get(), &status);
    int keys = 0;
    fits_get_hdrspace(out.get(), &keys, nullptr, &status);
    if (status != 0) fail(status);
    std::string header;
    char card[FLEN_CARD];
    for (int k = 1; k <= keys; ++k) {
        fits_read_record(out.get(), k, card, &status);
        if (status != 0) fail(status);
        std::string c(card);
        c.resize(kCard, ' ');
        header += c;
    }
    header += std::string("END").append(kCard - 3, ' ');
    header.resize((header.size() + kBlock - 1) / kBlock * kBlock, ' ');

    image.SetPosition(0);
    image.Write(header.data(), header.size());

    // The first plane, when the header describes one that a frame can have.
    const ValueType* type = std::find_if(std::begin(kValueTypes), std::end(kValueTypes),
                                         [bitpix](const ValueType& t) { return t.bitpix == bitpix; });
    if (naxis < 2 || naxis > kMostAxes || type == std::end(kValueTypes)) return;
    for (int i = 0; i < naxis; ++i)
        if (axes[i] < (i < 2 ? 0 : 1) || (i < 2 && axes[i] > kLargestAxis)) return;
    const auto width = static_cast<std::size_t>(axes[0]);
    const auto height = static_cast<std::size_t>(axes[1]);
    if (width == 0 || height == 0) return;

    // Strips of whole tile rows, so that no tile is decompressed twice, of some 4 MiB each.
    long tileHeight = 1;
    int keyStatus = 0;
    fits_read_key(in.get(), TLONG, "ZTILE2", &tileHeight, nullptr, &keyStatus);
    fits_clear_errmsg();
    const std::size_t rowBytes = width * type->size;
    const std::size_t tileRows = static_cast<std::size_t>(std::clamp<long>(keyStatus == 0 ? tileHeight : 1, 1, static_cast<long>(height)));
    const std::size_t strip = std::min(height, tileRows * std::max<std::size_t>(1, (std::size_t{4} << 20) / (rowBytes * tileRows)));

    // Room for the plane, as far as the table can plausibly fill it; more is taken as it comes.
    const std::uint64_t bound = static_cast<std::uint64_t>(tableSize) * 1032 + rowBytes * strip;
    image.Reserve(header.size() + static_cast<std::size_t>(std::min<std::uint64_t>(rowBytes * height, bound)));

    fits_set_bscale(in.get(), 1.0, 0.0, &status);
    const double nanDouble = std::numeric_limits<double>::quiet_NaN();
    const float nanFloat = std::numeric_limits<float>::quiet_NaN();
    const void* undefined = type->datatype == TFLOAT ? static_cast<const void*>(&nanFloat)
                            : type->datatype == TDOUBLE ? static_cast<const void*>(&nanDouble) : nullptr;
    for (std::size_t first = 0; first < height; first += strip) {
        const std::size_t rows = std::min(strip, height - first);
        // The first plane's pixels are the first width x height of the image, in order.
        std::uint8_t* room = image.WriteSpan(rows * rowBytes).data();
        int anyUndefined = 0;
        fits_read_img(in.get(), type->datatype, static_cast<LONGLONG>(first * width + 1), static_cast<LONGLONG>(rows * width),
                      const_cast<void*>(undefined), room, &anyUndefined, &status);
        if (status != 0) fail(status);
        ToBigEndian(room, rows * width, type->size);
    }
}

} // namespace nebulo
