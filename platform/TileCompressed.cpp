#include "platform/TileCompressed.h"

#include "platform/ByteOrder.h"
#include "platform/Errors.h"
#include "platform/FitsFacts.h"
#include "platform/TileTable.h"
#include "platform/SharedLibrary.h"
#include "platform/WorkerProcess.h"

#include <fitsio.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <chrono>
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
    std::string failure; // why the library could not be used; empty when it can
};

const TCfitsio& Cfitsio()
{
    static const TCfitsio cfitsio = [] {
        static TSharedLibrary library(NEBULO_CFITSIO_LIBRARY); // stays loaded for the rest of the run
        TCfitsio c;
        library.Find("ffomem", c.openMemory);
        library.Find("ffinit", c.createFile);
        library.Find("ffclos", c.closeFile);
        library.Find("ffmahd", c.moveToHdu);
        library.Find("fits_is_compressed_image", c.isCompressedImage);
        library.Find("ffgiprll", c.imageParameters);
        library.Find("fits_img_decompress_header", c.decompressHeader);
        library.Find("ffghsp", c.headerSpace);
        library.Find("ffgrec", c.readRecord);
        library.Find("ffgky", c.readKey);
        library.Find("ffpscl", c.setScaling);
        library.Find("ffgpv", c.readImage);
        library.Find("ffgerr", c.statusText);
        library.Find("ffgmsg", c.nextMessage);
        library.Find("ffcmsg", c.clearMessages);
        library.Find("ffpmsg", c.putMessage);
        c.failure = library.Failure();
        return c;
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

namespace {

// The decompression runs in a worker process (WorkerProcess.h): a tile whose compressed bytes
// make one of cfitsio's decoders crash, loop or take memory without end (damage that no check of
// the table can rule out) ends the worker, and the image is told as damaged. The worker has the
// compressed file (in memory before the fork, the same pages) and gives its results through the
// shared memory: the header and the plane's geometry as its first answer, then the values a
// chunk at a time into one of two slots, the next chunk decompressed while the reader takes the
// last. A fork, not a helper program: the bytes are shared without copying, there is no program
// to find inside a sandbox, and the parent never calls cfitsio (loaded before the fork), so no
// lock of cfitsio's is held across it; glibc makes malloc and stdio safe to use in the child of a
// process with threads.

// Size of each of the two slots: a strip of whole tile rows that fits is decompressed straight
// into a slot; a larger one (tiles of many rows) is decompressed in the worker's own memory and
// handed over a slot at a time.
constexpr std::size_t kSlotBytes = std::size_t{1} << 20;
// The worker's memory beyond what it holds at the start: enough for cfitsio's opening and a
// tile's buffers (of eight-byte values, several at a time), its own strip, and no more: a
// decoder that takes memory without end fails there.
constexpr std::uint64_t kWorkerMemory = std::uint64_t{256} << 20;
constexpr std::uint64_t kMostTileMemory = std::uint64_t{4} << 30;
constexpr std::uint64_t kMostImageMemory = std::uint64_t{1} << 40;
#if defined(__SANITIZE_ADDRESS__) // gcc's way of telling it
#define NEBULO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) // clang's
#define NEBULO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(NEBULO_ADDRESS_SANITIZER)
// AddressSanitizer keeps freed blocks aside for a while (256 MiB by default) before reusing them.
constexpr std::uint64_t kSanitizerMemory = std::uint64_t{1} << 30;
#else
constexpr std::uint64_t kSanitizerMemory = 0;
#endif
// How long the worker may take for an answer: a base, and a share of the bytes it works on.
// For the opening, the compressed file, which cfitsio's checks read whole, inflating every gzip
// tile (a compressed byte can stand for a thousand, hence the slow rate); for a chunk, the strip
// it comes from. Far beyond what a valid image takes, even on a busy machine.
constexpr auto kBaseTime = std::chrono::milliseconds(2000);
constexpr std::uint64_t kOpenBytesPerMillisecond = 1000;  // 1 MB/s
constexpr std::uint64_t kStripBytesPerMillisecond = 10000; // 10 MB/s

std::chrono::milliseconds OpenTime(std::uint64_t compressedBytes)
{
    return kBaseTime + std::chrono::milliseconds(compressedBytes / kOpenBytesPerMillisecond);
}

std::chrono::milliseconds StripTime(std::uint64_t stripBytes)
{
    return kBaseTime + std::chrono::milliseconds(stripBytes / kStripBytesPerMillisecond);
}

// The plane's geometry as the worker tells it; width 0: no plane to give.
struct TPlaneGeometry {
    std::uint64_t width = 0, height = 0, valueSize = 0;
    std::uint64_t stripRows = 0; // rows of each strip (whole tile rows), the last one fewer
    std::uint64_t tilePixels = 0;

    std::uint64_t RowBytes() const { return width * valueSize; }
    std::uint64_t StripBytes() const { return stripRows * RowBytes(); }
    std::uint64_t PlaneBytes() const { return height * RowBytes(); }
    std::uint64_t PiecesPerStrip() const { return (StripBytes() + kSlotBytes - 1) / kSlotBytes; }
    // Chunk k is piece k % PiecesPerStrip() of strip k / PiecesPerStrip(): its bytes [start, end)
    // of the plane.
    void Chunk(std::uint64_t k, std::uint64_t& strip, std::uint64_t& start, std::uint64_t& end) const
    {
        strip = k / PiecesPerStrip();
        const std::uint64_t stripStart = strip * StripBytes();
        const std::uint64_t stripEnd = std::min(PlaneBytes(), stripStart + StripBytes());
        start = stripStart + k % PiecesPerStrip() * kSlotBytes;
        end = std::min(stripEnd, start + kSlotBytes);
    }
    std::uint64_t ChunkAt(std::uint64_t at) const
    {
        const std::uint64_t strip = at / StripBytes();
        return strip * PiecesPerStrip() + (at - strip * StripBytes()) / kSlotBytes;
    }
};

// The requests (what the worker's test hook sees first) and the answers.
constexpr std::string_view kOpen = "open";
constexpr std::string_view kChunk = "chunk";
constexpr char kHeaderAnswer = 'H', kDoneAnswer = 'D', kErrorAnswer = 'E';

struct TChunkRequest {
    std::uint64_t chunk;
    std::uint32_t slot;
};

// cfitsio's side, in the worker. Its failures are thrown as cfitsio's words.
struct TTileDecoder {
    TMemoryStream& compressed;
    // cfitsio keeps the addresses of these two for as long as the file is open.
    void* memory = nullptr;
    std::size_t memorySize = 0;
    TFits in;
    const TBitpixFacts* type = nullptr;
    TPlaneGeometry plane;
    std::vector<std::uint8_t> strip; // a strip larger than a slot, as a whole
    std::uint64_t stripIndex = UINT64_MAX;

    [[noreturn]] static void Fail(int status)
    {
        const std::string words = CfitsioWords(status);
        Cfitsio().clearMessages();
        throw words;
    }

    // header (O): the header cfitsio writes for the decompressed image, whole blocks.
    // side (I): the worker, whose memory limit follows the image's size.
    void Open(std::string& header, TWorkerSide& side)
    {
        int status = 0;
        Cfitsio().clearMessages();
        memory = compressed.Bytes().data();
        memorySize = compressed.Size();
        fitsfile* rawIn = nullptr;
        Cfitsio().openMemory(&rawIn, "compressed", READONLY, &memory, &memorySize, 0, nullptr, &status);
        in.reset(rawIn);
        int hduType = 0;
        Cfitsio().moveToHdu(in.get(), 2, &hduType, &status);
        if (status == 0 && !Cfitsio().isCompressedImage(in.get(), &status) && status == 0) {
            Cfitsio().putMessage("the table is not a compressed image");
            status = DATA_DECOMPRESSION_ERR;
        }
        int bitpix = 0, naxis = 0;
        LONGLONG axes[kMostAxes] = {};
        Cfitsio().imageParameters(in.get(), kMostAxes, &bitpix, &naxis, axes, &status);
        if (status != 0) Fail(status);
        // cfitsio takes room for the whole decompressed image when it writes its header (room it
        // does not touch): the limit makes room for it while the header is written.
        std::uint64_t imageBytes = static_cast<std::uint64_t>(std::abs(bitpix) / 8);
        for (int i = 0; i < std::min(naxis, kMostAxes); ++i)
            imageBytes = std::min<std::uint64_t>(imageBytes * static_cast<std::uint64_t>(std::max<LONGLONG>(axes[i], 1)), kMostImageMemory);
        side.LimitMemory(kWorkerMemory + kSanitizerMemory + imageBytes);

        // The header cfitsio writes for the decompressed image.
        fitsfile* rawOut = nullptr;
        Cfitsio().createFile(&rawOut, "mem://", &status);
        TFits out(rawOut);
        Cfitsio().decompressHeader(in.get(), out.get(), &status);
        int keys = 0;
        Cfitsio().headerSpace(out.get(), &keys, nullptr, &status);
        if (status != 0) Fail(status);
        char card[FLEN_CARD];
        for (int k = 1; k <= keys; ++k) {
            Cfitsio().readRecord(out.get(), k, card, &status);
            if (status != 0) Fail(status);
            std::string c(card);
            c.resize(kCard, ' ');
            header += c;
        }
        header += std::string("END").append(kCard - 3, ' ');
        header.resize((header.size() + kBlock - 1) / kBlock * kBlock, ' ');

        // The first plane (a colour cube's three), when the header describes one that a frame can have.
        const TBitpixFacts* found = FindBitpix(bitpix);
        if (naxis < 2 || naxis > kMostAxes || found == nullptr) return;
        for (int i = 0; i < naxis; ++i)
            if (axes[i] < (i < 2 ? 0 : 1) || (i < 2 && axes[i] > kLargestAxis)) return;
        if (axes[0] == 0 || axes[1] == 0) return;
        type = found;
        plane.width = static_cast<std::uint64_t>(axes[0]);
        // A colour cube (three planes, red, green and blue, and no further axis) gives all three,
        // one after the other: their rows follow the first plane's.
        plane.height = static_cast<std::uint64_t>(axes[1]) * (naxis == 3 && axes[2] == 3 ? 3 : 1);
        plane.valueSize = type->bytes;

        // Strips of whole tile rows, so that no tile is decompressed twice.
        long tileHeight = 1;
        int keyStatus = 0;
        Cfitsio().readKey(in.get(), TLONG, "ZTILE2", &tileHeight, nullptr, &keyStatus);
        Cfitsio().clearMessages();
        const auto tileRows = static_cast<std::uint64_t>(std::clamp<long>(keyStatus == 0 ? tileHeight : 1, 1, static_cast<long>(plane.height)));
        plane.stripRows = std::min(plane.height, tileRows * std::max<std::uint64_t>(1, kStripBytes / (plane.RowBytes() * tileRows)));
        // The pixels of the largest tile, for the memory it may take.
        plane.tilePixels = 1;
        for (int i = 0; i < naxis; ++i) {
            long tile = i == 0 ? static_cast<long>(axes[0]) : 1;
            keyStatus = 0;
            Cfitsio().readKey(in.get(), TLONG, ("ZTILE" + std::to_string(i + 1)).c_str(), &tile, nullptr, &keyStatus);
            plane.tilePixels *= static_cast<std::uint64_t>(std::clamp<LONGLONG>(keyStatus == 0 ? tile : 1, 1, axes[i]));
            plane.tilePixels = std::min<std::uint64_t>(plane.tilePixels, kMostTileMemory);
        }
        Cfitsio().clearMessages();
        Cfitsio().setScaling(in.get(), 1.0, 0.0, &status);
        if (status != 0) Fail(status);
    }

    // rows of the plane from firstRow into out, as a FITS file stores them.
    void Decompress(std::uint64_t firstRow, std::uint64_t rows, std::uint8_t* out)
    {
        int status = 0, anyUndefined = 0;
        const double nanDouble = std::numeric_limits<double>::quiet_NaN();
        const float nanFloat = std::numeric_limits<float>::quiet_NaN();
        const int datatype = CfitsioType(*type);
        const void* undefined = datatype == TFLOAT ? static_cast<const void*>(&nanFloat)
                                : datatype == TDOUBLE ? static_cast<const void*>(&nanDouble) : nullptr;
        // The first plane's pixels are the first width x height of the image, in order.
        Cfitsio().readImage(in.get(), datatype, static_cast<LONGLONG>(firstRow * plane.width + 1),
                            static_cast<LONGLONG>(rows * plane.width), const_cast<void*>(undefined), out, &anyUndefined, &status);
        if (status != 0) Fail(status);
        HostToBigEndian(out, static_cast<std::size_t>(rows * plane.width), type->bytes);
    }

    // Chunk k (I) of the plane into slot (I).
    void Chunk(std::uint64_t k, std::uint8_t* slot)
    {
        std::uint64_t index = 0, start = 0, end = 0;
        plane.Chunk(k, index, start, end);
        const std::uint64_t firstRow = index * plane.stripRows;
        const std::uint64_t rows = std::min(plane.stripRows, plane.height - firstRow);
        if (plane.PiecesPerStrip() == 1) return Decompress(firstRow, rows, slot);
        if (stripIndex != index) {
            stripIndex = UINT64_MAX;
            strip.resize(static_cast<std::size_t>(rows * plane.RowBytes()));
            Decompress(firstRow, rows, strip.data());
            stripIndex = index;
        }
        std::memcpy(slot, strip.data() + (start - index * plane.StripBytes()), static_cast<std::size_t>(end - start));
    }
};

// The worker's work: open when asked, then a chunk per request, until the parent closes its side.
void ServeTiles(TWorkerSide& side, TMemoryStream& compressed)
{
    TTileDecoder decoder{compressed, nullptr, 0, {}, nullptr, {}, {}, UINT64_MAX};
    std::string request, answer;
    while (side.Receive(request)) {
        answer.clear();
        try {
            if (request == kOpen) {
                side.LimitTime(std::chrono::duration_cast<std::chrono::seconds>(OpenTime(compressed.Size())) + std::chrono::seconds(1));
                std::string header;
                decoder.Open(header, side);
                const TPlaneGeometry& g = decoder.plane;
                // Room for the tiles' buffers and a strip of the worker's own.
                side.LimitMemory(kWorkerMemory + kSanitizerMemory +
                                 std::min(kMostTileMemory, 24 * g.tilePixels + (g.PiecesPerStrip() > 1 ? g.StripBytes() : 0)));
                answer.push_back(kHeaderAnswer);
                answer.append(reinterpret_cast<const char*>(&g), sizeof g);
                answer += header;
            } else if (request.starts_with(kChunk) && request.size() == kChunk.size() + sizeof(TChunkRequest)) {
                TChunkRequest chunk;
                std::memcpy(&chunk, request.data() + kChunk.size(), sizeof chunk);
                side.LimitTime(std::chrono::duration_cast<std::chrono::seconds>(StripTime(decoder.plane.StripBytes())) + std::chrono::seconds(1));
                decoder.Chunk(chunk.chunk, side.Shared().data() + chunk.slot * kSlotBytes);
                answer.push_back(kDoneAnswer);
            } else {
                return;
            }
        } catch (const std::string& words) {
            answer.assign(1, kErrorAnswer);
            answer += words;
        }
        side.Send(answer);
    }
}

} // namespace

struct TTileImageSource::State {
    TMemoryStream compressed;
    std::string name;
    std::string header;
    TPlaneGeometry plane;
    std::unique_ptr<TWorkerProcess> worker;

    // What each of the worker's two slots holds or will hold.
    struct Slot {
        std::uint64_t chunk = UINT64_MAX; // none
        bool pending = false;             // asked for, not yet answered
        std::string error;                // cfitsio's words when the chunk failed
    };
    std::array<Slot, 2> slots;
    std::array<std::size_t, 2> order{};           // the slots asked for, in the order of asking
    // Whether the reader goes on from where it stopped, so that the next chunk is worth
    // decompressing ahead: not after a seek elsewhere (single values looked up here and there,
    // where a chunk read ahead would only delay the next lookup), again once a read runs on to
    // a chunk's end.
    bool readAhead = true;
    std::size_t pendingCount = 0;
    std::uint64_t position = 0;           // of the next byte to give, from the header's first
    std::string answer;

    std::string Prefix() const { return "The tile-compressed image of " + name + " cannot be decompressed: "; }

    // The worker's next answer, for the slot asked for longest ago.
    void Answer(std::chrono::milliseconds timeout)
    {
        try {
            worker->Receive(answer, timeout);
        } catch (const WorkerFailure& failure) {
            throw DamagedDataError(Prefix() + "the decompressor " + failure.what());
        }
        Slot& slot = slots[order[0]];
        order[0] = order[1];
        --pendingCount;
        slot.pending = false;
        if (!answer.empty() && answer[0] == kErrorAnswer) slot.error = answer.substr(1);
        else if (answer.size() != 1 || answer[0] != kDoneAnswer) throw DamagedDataError(Prefix() + "the decompressor gave no chunk");
    }

    void Ask(std::uint64_t chunk, std::size_t s)
    {
        std::string request(kChunk);
        const TChunkRequest r{chunk, static_cast<std::uint32_t>(s)};
        request.append(reinterpret_cast<const char*>(&r), sizeof r);
        try {
            worker->Send(request);
        } catch (const WorkerFailure& failure) {
            throw DamagedDataError(Prefix() + "the decompressor " + failure.what());
        }
        slots[s] = Slot{chunk, true, {}};
        order[pendingCount++] = s;
    }

    // The slot that holds chunk k, decompressed; raises DamagedDataError when it cannot be.
    std::size_t Ready(std::uint64_t k)
    {
        std::size_t s = slots[0].chunk == k ? 0 : slots[1].chunk == k ? 1 : 2;
        if (s == 2) {
            while (slots[0].pending && slots[1].pending) Answer(StripTime(plane.StripBytes()));
            s = slots[0].pending ? 1 : 0;
            Ask(k, s);
        }
        while (slots[s].pending) Answer(StripTime(plane.StripBytes()));
        if (!slots[s].error.empty()) {
            const std::string words = std::move(slots[s].error);
            slots[s] = Slot{};
            throw DamagedDataError(Prefix() + words);
        }
        return s;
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
    try {
        TMemoryStream& bytes = s.compressed;
        s.worker = std::make_unique<TWorkerProcess>(2 * kSlotBytes, kWorkerMemory + kSanitizerMemory,
                                                    [&bytes](TWorkerSide& side) { ServeTiles(side, bytes); });
        s.worker->Send(kOpen);
        s.worker->Receive(s.answer, OpenTime(s.compressed.Size()));
    } catch (const WorkerFailure& failure) {
        throw DamagedDataError(s.Prefix() + "the decompressor " + failure.what());
    }
    if (!s.answer.empty() && s.answer[0] == kErrorAnswer) throw DamagedDataError(s.Prefix() + s.answer.substr(1));
    if (s.answer.size() < 1 + sizeof(TPlaneGeometry) || s.answer[0] != kHeaderAnswer)
        throw DamagedDataError(s.Prefix() + "the decompressor gave no header");
    std::memcpy(&s.plane, s.answer.data() + 1, sizeof s.plane);
    s.header = s.answer.substr(1 + sizeof s.plane);
}

TTileImageSource::~TTileImageSource() = default;

std::span<const std::uint8_t> TTileImageSource::Header() const
{
    return {reinterpret_cast<const std::uint8_t*>(state_->header.data()), state_->header.size()};
}

std::uint64_t TTileImageSource::Size() const { return state_->header.size() + state_->plane.PlaneBytes(); }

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
        const std::uint64_t k = s.plane.ChunkAt(at);
        const std::size_t slot = s.Ready(k);
        std::uint64_t strip = 0, start = 0, end = 0;
        s.plane.Chunk(k, strip, start, end);
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n - given, end - at));
        if (at + count == end) s.readAhead = true;
        // The next chunk into the other slot while this one is taken.
        if (s.readAhead && end < s.plane.PlaneBytes()) {
            const std::uint64_t next = s.plane.ChunkAt(end);
            if (s.slots[1 - slot].chunk != next && !s.slots[1 - slot].pending) s.Ask(next, 1 - slot);
        }
        std::memcpy(target + given, s.worker->Shared().data() + slot * kSlotBytes + (at - start), count);
        given += count;
        s.position += count;
    }
    return given;
}

void TTileImageSource::Seek(std::uint64_t position)
{
    if (position != state_->position) state_->readAhead = false;
    state_->position = position;
}

void TTileImageSource::Rewind()
{
    Seek(0);
    state_->readAhead = true; // a read of the whole image from its start
}

} // namespace nebulo
