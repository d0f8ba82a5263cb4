#include "imaging/FrameSource.h"

#include "platform/Errors.h"
#include "platform/MemoryStream.h"
#include "platform/Paths.h"

#include <algorithm>
#include <span>

namespace nebulo::loader {

namespace {

// The bytes of a tile-compressed table (data and heap) behind its header, read as they come into
// the file that cfitsio is given: a table that declares more than the file holds ends the read
// without memory taken for the rest.
void ReadTable(TFileReader& reader, std::uint64_t count, TMemoryStream& compressed)
{
    for (std::uint64_t done = 0; done < count;) {
        const auto piece = reader.TakeUpTo(static_cast<std::size_t>(std::min<std::uint64_t>(count - done, std::uint64_t{1} << 20)));
        if (piece.empty()) throw InOutError(kEndsInData);
        compressed.Write(piece.data(), piece.size());
        done += piece.size();
    }
}

} // namespace

int FrameSource::Open(const std::string& path)
{
    if (const int error = FileOpenRead(path, file_); error != 0) return error;
    const std::uint64_t size = FileSize(file_);
    name_ = ExtractFileName(path);

    // A gzip file is read as the bytes its stream holds; deflate bounds how many those can be.
    bytesBound_ = size;
    if (IsGzipFile(file_)) {
        gzip_ = std::make_unique<TGzipSource>(file_, name_);
        bytesBound_ = size > UINT64_MAX / kMostInflatedPerByte ? UINT64_MAX : size * kMostInflatedPerByte;
        fileReader_.emplace(*gzip_, static_cast<std::size_t>(std::min<std::uint64_t>(bytesBound_, std::uint64_t{1} << 20)));
    } else {
        // Large reads, but no larger than the file.
        fileReader_.emplace(file_, static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{1} << 20)));
    }
    return 0;
}

void FrameSource::OpenTileImage(const TImagePlace& place, int& acceptedNaxis, std::uint64_t& planes)
{
    const auto tableHeader = std::span(reinterpret_cast<const std::uint8_t*>(place.imageHeader.data()), place.imageHeader.size());
    // Room for the table only as far as the bytes behind it can fill it.
    const std::uint64_t held = bytesBound_ > fileReader_->Offset() ? bytesBound_ - fileReader_->Offset() : 0;
    TMemoryStream compressed;
    StartCompressedFile(tableHeader, std::min(place.tableBytes, held), compressed);
    ReadTable(*fileReader_, place.tableBytes, compressed);
    tiles_.emplace(std::move(compressed), name_);
    TFileReader axesReader(tiles_->Header());
    ReadImageAxes(axesReader, acceptedNaxis, planes);
    tileReader_.emplace(*tiles_);
    // Room for the samples as far as the table can plausibly fill them (deflate's ratio; should
    // a tile give more, the sample stream grows as the rows come).
    bytesBound_ = std::min(tiles_->Size(), tiles_->Header().size() + place.tableBytes * kMostInflatedPerByte);
}

std::uint64_t FrameSource::RowsHeld(std::uint64_t dataStart, std::uint64_t rowBytes) const
{
    return rowBytes == 0 || bytesBound_ < dataStart ? 0 : (bytesBound_ - dataStart) / rowBytes;
}

} // namespace nebulo::loader
