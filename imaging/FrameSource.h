// Where a frame's bytes come from: a plain file, the bytes a gzip file's stream holds, or a
// tile-compressed image that cfitsio decompresses from its table; and how many rows of samples
// those bytes can plausibly fill, so that a header that declares a frame far larger than the file
// behind it takes no room for it. Internal to the loader.
#pragma once

#include "imaging/FrameAccess.h"
#include "imaging/NEBULOLIB.h"
#include "platform/FileAccess.h"
#include "platform/GzipSource.h"
#include "platform/TileCompressed.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace nebulo::loader {

inline constexpr const char* kEndsInData = "Read beyond end of file: the file ends before its image data do";

// A byte source read through, which copies the bytes from start on into keep (I: as many as it
// has room for) as they pass, on whatever pass they pass first.
class KeepingSource : public TByteSource {
public:
    explicit KeepingSource(TByteSource& inner) : inner_(inner) {}
    void Keep(std::vector<std::uint8_t>* keep, std::uint64_t start)
    {
        keep_ = keep;
        start_ = start;
    }
    // How many bytes from start on have been kept without a gap.
    std::uint64_t KeptBytes() const { return kept_; }

    std::size_t ReadUpTo(std::uint8_t* target, std::size_t n) override;
    void Rewind() override
    {
        inner_.Rewind();
        position_ = 0;
    }

private:
    TByteSource& inner_;
    std::vector<std::uint8_t>* keep_ = nullptr;
    std::uint64_t start_ = 0, position_ = 0, kept_ = 0;
};

class FrameSource {
public:
    FrameSource() = default;
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // Opens the file at path (I) for reading: a file that begins with the gzip magic as the bytes
    // its stream holds. Gives 0, or the error code of the failed open (nothing else is done).
    // access (I, may be null): the read's frame will be looked up afterwards (a gzip stream's
    // restart points are then noted from its first byte on).
    int Open(const std::string& path, TFrameAccess* access = nullptr);

    // The file's bytes (a gzip file's inflated ones), from the first: the headers are read from
    // here, and the frame's data when it is not tile-compressed.
    TFileReader& FileBytes() { return *fileReader_; }

    // The frame is the tile-compressed image whose table header place.imageHeader holds, its table's
    // place.tableBytes bytes standing at FileBytes()'s position: they are read (raising InOutError
    // when the file ends before them) and handed to cfitsio. O: acceptedNaxis and planes of the
    // decompressed image's header (see ReadImageAxes). From then on Data() reads the decompressed
    // image from its header on.
    void OpenTileImage(const TImagePlace& place, int& acceptedNaxis, std::uint64_t& planes);

    // The frame's bytes: FileBytes(), or the decompressed image.
    TFileReader& Data() { return tileReader_ ? *tileReader_ : *fileReader_; }

    // The plain file that Data() reads, or null when its bytes are inflated or decompressed.
    TFile* PlainFile() { return gzip_ || tiles_ ? nullptr : &file_; }

    // How many rows of rowBytes bytes (I) the frame's bytes from dataStart (I, an offset of Data())
    // can hold at most: the file's size, a gzip stream's by deflate's ratio, a decompressed
    // image's by the size of its table (should a tile give more, the rows come all the same).
    std::uint64_t RowsHeld(std::uint64_t dataStart, std::uint64_t rowBytes) const;

    // Before the frame's data are read (I: dataStart, where they begin in Data(); planeBytes, the
    // first plane's bytes; header, the frame's own header): access gets what the lookups need, and
    // a small tile-compressed plane is kept as the passes read it.
    void PrepareAccess(TFrameAccess& access, std::uint64_t dataStart, std::uint64_t planeBytes, const std::string& header);
    // After the passes: hands over what access still needs from the source (the decompressed image
    // of a large tile-compressed plane) and sets it ready.
    void FinishAccess(TFrameAccess& access);
    // The decompressed image's header of a tile-compressed frame (empty otherwise).
    std::string TileHeader() const;

    // Closes the file; raises InOutError when the system reports an error on closing.
    void Close() { FileClose(file_); }

private:
    TFile file_;
    std::string name_;
    std::unique_ptr<TGzipSource> gzip_;
    std::optional<TFileReader> fileReader_;
    std::shared_ptr<TTileImageSource> tiles_;
    std::unique_ptr<KeepingSource> tileKeeper_; // tiles_ read through, for a plane that is kept
    std::optional<TFileReader> tileReader_;
    std::uint64_t bytesBound_ = 0; // the most bytes Data() can give
};

} // namespace nebulo::loader
