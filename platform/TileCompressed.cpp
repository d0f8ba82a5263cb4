#include "platform/TileCompressed.h"

#include "platform/ByteOrder.h"
#include "platform/Errors.h"
#include "platform/FitsFacts.h"
#include "platform/TileTable.h"

#include <fitsio.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace nebulo {

namespace {

constexpr std::size_t kCard = kFitsCard;
constexpr std::size_t kBlock = kFitsBlock;
constexpr std::int64_t kLargestAxis = 32767;
constexpr int kMostAxes = 9;
// Values are decompressed in strips of whole tile rows of about this size: small enough that a
// reader's request of 1 MiB takes several of them straight into its buffer.
constexpr std::size_t kStripBytes = std::size_t{256} << 10;

// cfitsio is loaded when the first tile-compressed image is met, not linked into the programs:
// it brings some thirty libraries of its own (for its network drivers), whose loading alone
// would make every start of nebulo-info or the thumbnailer four times slower, compressed file
// or not. These are the functions used, by their library names (the fits_ names are macros).
struct TCfitsio {
    decltype(&ffomem) openMemory = nullptr;
    decltype(&ffinit) createFile = nullptr;
    decltype(&ffclos) closeFile = nullptr;
    decltype(&ffmahd) moveToHdu = nullptr;
    decltype(&fits_is_compressed_image) isCompressedImage = nullptr;
    decltype(&ffgiprll) imageParameters = nullptr;
    decltype(&fits_img_decompress_header) decompressHeader = nullptr;
    decltype(&ffghsp) headerSpace = nullptr;
    decltype(&ffgrec) readRecord = nullptr;
    decltype(&ffgky) readKey = nullptr;
    decltype(&ffpscl) setScaling = nullptr;
    decltype(&ffgpv) readImage = nullptr;
    decltype(&ffgerr) statusText = nullptr;
    decltype(&ffgmsg) nextMessage = nullptr;
    decltype(&ffcmsg) clearMessages = nullptr;
    decltype(&ffpmsg) putMessage = nullptr;
    decltype(&ffghadll) hduAddress = nullptr;
    decltype(&ffgncl) columnCount = nullptr;
    decltype(&ffgnrwll) rowCount = nullptr;
    decltype(&ffgtclll) columnType = nullptr;
    decltype(&ffgdesll) readDescriptor = nullptr;
    std::string failure; // why the library could not be used; empty when it can
};

template <typename Function> void Find(void* library, const char* name, Function& function, std::string& failure)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (function == nullptr && failure.empty()) failure = std::string("it has no ") + name;
}

const TCfitsio& Cfitsio()
{
    static const TCfitsio cfitsio = [] {
        TCfitsio c;
        void* library = ::dlopen(NEBULO_CFITSIO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* words = ::dlerror();
            c.failure = words != nullptr ? words : "it cannot be loaded";
            return c;
        }
        Find(library, "ffomem", c.openMemory, c.failure);
        Find(library, "ffinit", c.createFile, c.failure);
        Find(library, "ffclos", c.closeFile, c.failure);
        Find(library, "ffmahd", c.moveToHdu, c.failure);
        Find(library, "fits_is_compressed_image", c.isCompressedImage, c.failure);
        Find(library, "ffgiprll", c.imageParameters, c.failure);
        Find(library, "fits_img_decompress_header", c.decompressHeader, c.failure);
        Find(library, "ffghsp", c.headerSpace, c.failure);
        Find(library, "ffgrec", c.readRecord, c.failure);
        Find(library, "ffgky", c.readKey, c.failure);
        Find(library, "ffpscl", c.setScaling, c.failure);
        Find(library, "ffgpv", c.readImage, c.failure);
        Find(library, "ffgerr", c.statusText, c.failure);
        Find(library, "ffgmsg", c.nextMessage, c.failure);
        Find(library, "ffcmsg", c.clearMessages, c.failure);
        Find(library, "ffpmsg", c.putMessage, c.failure);
        Find(library, "ffghadll", c.hduAddress, c.failure);
        Find(library, "ffgncl", c.columnCount, c.failure);
        Find(library, "ffgnrwll", c.rowCount, c.failure);
        Find(library, "ffgtclll", c.columnType, c.failure);
        Find(library, "ffgdesll", c.readDescriptor, c.failure);
        return c; // the library stays loaded for the rest of the run
    }();
    return cfitsio;
}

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
    Cfitsio().statusText(status, text);
    char message[FLEN_ERRMSG];
    std::string stack;
    while (Cfitsio().nextMessage(message) != 0) {
        if (!stack.empty()) stack += "; ";
        stack += message;
    }
    return stack.empty() ? std::string(text) : stack + " (cfitsio: " + text + ")";
}

struct Closer {
    void operator()(fitsfile* file) const
    {
        int status = 0;
        Cfitsio().closeFile(file, &status);
    }
};
using TFits = std::unique_ptr<fitsfile, Closer>;

// The cfitsio data type of the values of each BITPIX.
int CfitsioType(const TBitpixFacts& facts)
{
    switch (facts.bitpix) {
    case 8: return TBYTE;
    case 16: return TSHORT;
    case 32: return TINT;
    case 64: return TLONGLONG;
    case -32: return TFLOAT;
    default: return TDOUBLE;
    }
}

} // namespace

void StartCompressedFile(std::span<const std::uint8_t> tableHeader, std::uint64_t tableBytes, TMemoryStream& compressed)
{
    const std::string primary = EmptyPrimary();
    compressed.SetPosition(0);
    compressed.Reserve(static_cast<std::size_t>(primary.size() + tableHeader.size() + tableBytes + kBlock));
    compressed.Write(primary.data(), primary.size());
    compressed.Write(tableHeader.data(), tableHeader.size());
}

struct TTileImageSource::State {
    TMemoryStream compressed;
    std::string name;
    // cfitsio keeps the addresses of these two for as long as the file is open.
    void* memory = nullptr;
    std::size_t memorySize = 0;
    TFits in;

    std::string header;
    const TBitpixFacts* type = nullptr;    // null: no plane to give
    std::size_t width = 0, height = 0, rowBytes = 0;
    std::size_t stripRows = 0, stripBytes = 0;
    std::uint64_t planeBytes = 0;

    std::uint64_t position = 0;            // of the next byte to give, from the header's first
    std::vector<std::uint8_t> strip;       // the last strip decompressed for a partial read
    std::uint64_t stripStart = 0, stripEnd = 0; // its bytes' offsets in the plane

    [[noreturn]] void Fail(int status) const
    {
        const std::string words = CfitsioWords(status);
        Cfitsio().clearMessages();
        throw DamagedDataError("The tile-compressed image of " + name + " cannot be decompressed: " + words);
    }

    // rows of the plane from firstRow into out, as a FITS file stores them.
    void Decompress(std::size_t firstRow, std::size_t rows, std::uint8_t* out)
    {
        int status = 0, anyUndefined = 0;
        const double nanDouble = std::numeric_limits<double>::quiet_NaN();
        const float nanFloat = std::numeric_limits<float>::quiet_NaN();
        const int datatype = CfitsioType(*type);
        const void* undefined = datatype == TFLOAT ? static_cast<const void*>(&nanFloat)
                                : datatype == TDOUBLE ? static_cast<const void*>(&nanDouble) : nullptr;
        // The first plane's pixels are the first width x height of the image, in order.
        Cfitsio().readImage(in.get(), datatype, static_cast<LONGLONG>(firstRow * width + 1),
                      static_cast<LONGLONG>(rows * width), const_cast<void*>(undefined), out, &anyUndefined, &status);
        if (status != 0) Fail(status);
        HostToBigEndian(out, rows * width, type->bytes);
    }
};

TTileImageSource::TTileImageSource(TMemoryStream compressed, std::string name) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.compressed = std::move(compressed);
    s.name = std::move(name);
    // Nothing reaches cfitsio that it could not be trusted with: the table behind the primary.
    CheckTileTable(s.compressed.Bytes().subspan(kBlock), s.name);
    // cfitsio reads whole blocks: the data's padding, when the file was cut before it, is zeros.
    const std::size_t padding = (kBlock - s.compressed.Size() % kBlock) % kBlock;
    if (padding > 0) {
        s.compressed.SetPosition(s.compressed.Size());
        const std::vector<std::uint8_t> zeros(padding, 0);
        s.compressed.Write(zeros.data(), padding);
    }

    if (!Cfitsio().failure.empty())
        throw NebuloError("The tile-compressed image of " + s.name + " cannot be read: cfitsio (" NEBULO_CFITSIO_LIBRARY
                          "), which decompresses such images, cannot be used: " + Cfitsio().failure);
    int status = 0;
    Cfitsio().clearMessages();
    s.memory = s.compressed.Bytes().data();
    s.memorySize = s.compressed.Size();
    fitsfile* rawIn = nullptr;
    Cfitsio().openMemory(&rawIn, "compressed", READONLY, &s.memory, &s.memorySize, 0, nullptr, &status);
    s.in.reset(rawIn);
    int hduType = 0;
    Cfitsio().moveToHdu(s.in.get(), 2, &hduType, &status);
    if (status == 0 && !Cfitsio().isCompressedImage(s.in.get(), &status) && status == 0) {
        Cfitsio().putMessage("the table is not a compressed image");
        status = DATA_DECOMPRESSION_ERR;
    }
    int bitpix = 0, naxis = 0;
    LONGLONG axes[kMostAxes] = {};
    Cfitsio().imageParameters(s.in.get(), kMostAxes, &bitpix, &naxis, axes, &status);
    if (status != 0) s.Fail(status);

    // The header cfitsio writes for the decompressed image.
    fitsfile* rawOut = nullptr;
    Cfitsio().createFile(&rawOut, "mem://", &status);
    TFits out(rawOut);
    Cfitsio().decompressHeader(s.in.get(), out.get(), &status);
    int keys = 0;
    Cfitsio().headerSpace(out.get(), &keys, nullptr, &status);
    if (status != 0) s.Fail(status);
    char card[FLEN_CARD];
    for (int k = 1; k <= keys; ++k) {
        Cfitsio().readRecord(out.get(), k, card, &status);
        if (status != 0) s.Fail(status);
        std::string c(card);
        c.resize(kCard, ' ');
        s.header += c;
    }
    s.header += std::string("END").append(kCard - 3, ' ');
    s.header.resize((s.header.size() + kBlock - 1) / kBlock * kBlock, ' ');

    // The first plane, when the header describes one that a frame can have.
    const TBitpixFacts* type = FindBitpix(bitpix);
    if (naxis < 2 || naxis > kMostAxes || type == nullptr) return;
    for (int i = 0; i < naxis; ++i)
        if (axes[i] < (i < 2 ? 0 : 1) || (i < 2 && axes[i] > kLargestAxis)) return;
    if (axes[0] == 0 || axes[1] == 0) return;
    s.type = type;
    s.width = static_cast<std::size_t>(axes[0]);
    s.height = static_cast<std::size_t>(axes[1]);
    s.rowBytes = s.width * type->bytes;
    s.planeBytes = static_cast<std::uint64_t>(s.rowBytes) * s.height;

    // Strips of whole tile rows, so that no tile is decompressed twice.
    long tileHeight = 1;
    int keyStatus = 0;
    Cfitsio().readKey(s.in.get(), TLONG, "ZTILE2", &tileHeight, nullptr, &keyStatus);
    Cfitsio().clearMessages();
    const auto tileRows = static_cast<std::size_t>(std::clamp<long>(keyStatus == 0 ? tileHeight : 1, 1, static_cast<long>(s.height)));
    s.stripRows = std::min(s.height, tileRows * std::max<std::size_t>(1, kStripBytes / (s.rowBytes * tileRows)));
    s.stripBytes = s.stripRows * s.rowBytes;
    Cfitsio().setScaling(s.in.get(), 1.0, 0.0, &status);
    if (status != 0) s.Fail(status);
}

TTileImageSource::~TTileImageSource() = default;

std::span<const std::uint8_t> TTileImageSource::Header() const
{
    return {reinterpret_cast<const std::uint8_t*>(state_->header.data()), state_->header.size()};
}

std::uint64_t TTileImageSource::Size() const { return state_->header.size() + state_->planeBytes; }

std::size_t TTileImageSource::ReadUpTo(std::uint8_t* target, std::size_t n)
{
    State& s = *state_;
    std::size_t given = 0;
    while (given < n && s.position < Size()) {
        if (s.position < s.header.size()) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n - given, s.header.size() - s.position));
            std::memcpy(target + given, s.header.data() + s.position, count);
            given += count;
            s.position += count;
            continue;
        }
        const std::uint64_t at = s.position - s.header.size(); // in the plane
        if (at < s.stripStart || at >= s.stripEnd) {
            const std::size_t index = static_cast<std::size_t>(at / s.stripBytes);
            const std::size_t firstRow = index * s.stripRows;
            const std::size_t rows = std::min(s.stripRows, s.height - firstRow);
            const std::size_t bytes = rows * s.rowBytes;
            const std::uint64_t start = static_cast<std::uint64_t>(index) * s.stripBytes;
            if (at == start && n - given >= bytes) {
                // A whole strip wanted: straight into the reader's buffer.
                s.Decompress(firstRow, rows, target + given);
                given += bytes;
                s.position += bytes;
                continue;
            }
            s.strip.resize(bytes);
            s.stripStart = s.stripEnd = 0;
            s.Decompress(firstRow, rows, s.strip.data());
            s.stripStart = start;
            s.stripEnd = start + bytes;
        }
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n - given, s.stripEnd - at));
        std::memcpy(target + given, s.strip.data() + (at - s.stripStart), count);
        given += count;
        s.position += count;
    }
    return given;
}

void TTileImageSource::Rewind() { state_->position = 0; }

} // namespace nebulo
