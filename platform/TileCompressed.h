// Images stored tile by tile in a compressed binary table (ZIMAGE = T), decompressed by cfitsio
// into the bytes of a plain FITS image that Nebulo's own reader then reads. cfitsio serves here
// only.
#pragma once

#include "platform/FileAccess.h"
#include "platform/MemoryStream.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace nebulo {

// The start of the file in memory that cfitsio is given: a primary header without data (cfitsio
// reads a compressed image only as an extension), then the compressed image's own header as it
// stands in the file (tableHeader, I: its 2880-byte blocks, END included). O: compressed, written
// from position 0; the caller writes the table's data and heap (NAXIS1 x NAXIS2 + PCOUNT bytes)
// behind it and hands the whole to TTileImageSource. Room for tableBytes more is made at once.
void StartCompressedFile(std::span<const std::uint8_t> tableHeader, std::uint64_t tableBytes, TMemoryStream& compressed);

// A tile-compressed image read as a plain FITS image: the bytes it gives are the header that
// cfitsio writes for the decompressed image (its cards, END, blank cards to the end of the
// block), then the values of its first plane (NAXIS1 x NAXIS2 values; a colour cube's three
// planes, NAXIS 3 with NAXIS3 3, one after the other) as a FITS file stores them,
// big-endian, with the image's raw values (cfitsio's scaling turned off; a floating-point
// image's undefined pixels are NaN). When the header describes no plane that a frame can have
// (fewer than two axes, an axis beyond 32767), only the header is given: the header reader
// refuses it.
// The values are decompressed as they are read, a strip of whole tile rows at a time (some
// 256 KiB), the next strip while the reader takes the last: the decompressed image is never held
// in memory as a whole, and a table that declares a large image but cannot fill it stops at its
// first missing tile. Any byte can be read next (Seek); a strip is decompressed again when the
// reader comes back to it (the loader's later passes decompress the plane again).
// Before cfitsio is given anything, the table's keywords and every tile's bytes are checked
// against the tiled-image convention and the file (CheckTileTable, TileTable.h): a table that
// fails never reaches cfitsio. cfitsio then runs in a worker process of its own, one per image
// (WorkerProcess.h), given the file as bytes in memory, never by its name, with limits on its
// memory and time, for the damage no check can rule out (a decoder misled by a tile's bytes). Failures raise
// DamagedDataError naming the file (name, I), "The tile-compressed image of NAME cannot be
// decompressed: " followed by cfitsio's error text and its message stack, or by what ended the
// worker ("the decompressor stopped with signal 11 (Segmentation fault)", "... ran out of time",
// "... ran past its memory limit"): the constructor's when the table is not a compressed image
// or its header cannot be read, ReadUpTo's when a tile cannot be decompressed.
class TTileImageSource : public TByteSource {
public:
    // compressed (I, taken over): the file StartCompressedFile began, the table's bytes behind it.
    TTileImageSource(TMemoryStream compressed, std::string name);
    ~TTileImageSource() override;
    TTileImageSource(const TTileImageSource&) = delete;
    TTileImageSource& operator=(const TTileImageSource&) = delete;

    // The decompressed image's header, whole blocks.
    std::span<const std::uint8_t> Header() const;
    // How many bytes the source gives in all: the header and the first plane (a colour cube's three).
    std::uint64_t Size() const;

    std::size_t ReadUpTo(std::uint8_t* target, std::size_t n) override;
    // The next byte to give is the one at position (I), counted from the header's first; at or
    // beyond Size(), none. After a seek elsewhere no strip is decompressed ahead of the reader
    // (single values are looked up here and there) until a read runs on to a strip's end.
    void Seek(std::uint64_t position);
    // Seek(0), decompressing ahead again: the whole image is read from its start.
    void Rewind() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace nebulo
