#include "imaging/FrameSource.h"

#include "platform/Errors.h"
#include "platform/MemoryStream.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstring>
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

std::size_t KeepingSource::ReadUpTo(std::uint8_t* target, std::size_t n)
{
    const std::size_t got = inner_.ReadUpTo(target, n);
    if (keep_ != nullptr) {
        const std::uint64_t end = start_ + keep_->size();
        const std::uint64_t from = std::max(position_, start_ + kept_), to = std::min<std::uint64_t>(position_ + got, end);
        // Only bytes that continue what is kept: a pass reads the plane from its start.
        if (from == start_ + kept_ && from < to) {
            std::copy(target + (from - position_), target + (to - position_), keep_->data() + (from - start_));
            kept_ = to - start_;
        }
    }
    position_ += got;
    return got;
}

int FrameSource::Open(const std::string& path, TFrameAccess* access)
{
    if (const int error = FileOpenRead(path, file_); error != 0) return error;
    const std::uint64_t size = FileSize(file_);
    name_ = ExtractFileName(path);

    // A gzip file is read as the bytes its stream holds; deflate bounds how many those can be.
    bytesBound_ = size;
    if (IsGzipFile(file_)) {
        gzip_ = std::make_unique<TGzipSource>(file_, name_);
        if (access != nullptr) {
            access->gzipIndex = std::make_unique<TGzipIndex>();
            gzip_->RecordIndex(access->gzipIndex.get());
        }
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
    tiles_ = std::make_shared<TTileImageSource>(std::move(compressed), name_);
    TFileReader axesReader(tiles_->Header());
    ReadImageAxes(axesReader, acceptedNaxis, planes);
    tileKeeper_ = std::make_unique<KeepingSource>(*tiles_);
    tileReader_.emplace(*tileKeeper_);
    // Room for the samples as far as the table can plausibly fill them (deflate's ratio; should
    // a tile give more, the sample stream grows as the rows come).
    bytesBound_ = std::min(tiles_->Size(), tiles_->Header().size() + place.tableBytes * kMostInflatedPerByte);
}

void FrameSource::PrepareAccess(TFrameAccess& access, std::uint64_t dataStart, std::uint64_t planeBytes,
                                const std::string& header)
{
    access.header = header;
    access.name = name_;
    access.dataStart = dataStart;
    if (tiles_) {
        if (planeBytes <= access.keepAtMost && planeBytes <= RowsHeld(dataStart, 1)) {
            access.kept.resize(static_cast<std::size_t>(planeBytes));
            tileKeeper_->Keep(&access.kept, dataStart);
        }
    } else if (const int error = FileDuplicate(file_, access.file); error != 0) {
        throw InOutError(std::string("The file cannot be opened again for its values: ") + std::strerror(error));
    }
}

void FrameSource::FinishAccess(TFrameAccess& access)
{
    if (tiles_) {
        tileKeeper_->Keep(nullptr, 0);
        if (!access.kept.empty() && tileKeeper_->KeptBytes() < access.kept.size()) access.kept.clear(); // cut short
        if (access.kept.empty()) access.tiles = tiles_;
    }
    if (gzip_) gzip_->RecordIndex(nullptr);
    if (!gzip_ || tiles_) access.gzipIndex.reset();
    access.ready = true;
}

std::string FrameSource::TileHeader() const
{
    if (!tiles_) return {};
    const auto header = tiles_->Header();
    return std::string(reinterpret_cast<const char*>(header.data()), header.size());
}

std::uint64_t FrameSource::RowsHeld(std::uint64_t dataStart, std::uint64_t rowBytes) const
{
    return rowBytes == 0 || bytesBound_ < dataStart ? 0 : (bytesBound_ - dataStart) / rowBytes;
}

} // namespace nebulo::loader
