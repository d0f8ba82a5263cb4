// What a read leaves behind for looking up single values of its frame afterwards (the readout
// under the pointer): the frame's own header and where its first plane's bytes can be had again
// without the frame's values being held a second time: in place in a plain file, through restart
// points in a gzip stream, through the tile-compressed table, or kept when the plane is small.
#pragma once

#include "platform/FileAccess.h"
#include "platform/GzipSource.h"
#include "platform/TileCompressed.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nebulo {

// A plane of at most this many bytes of values is kept in memory where its bytes cannot be read
// again in place (tile-compressed images).
inline constexpr std::uint64_t kKeptPlaneBytes = std::uint64_t{64} << 20;

struct TFrameAccess {
    std::uint64_t keepAtMost = kKeptPlaneBytes; // (I) the largest plane kept, in bytes
    bool ready = false;          // the read succeeded and the fields below describe its frame
    std::string header;          // the frame's own header as read (whole cards, END's block): the
                                 // primary's, an extension's, or a tile-compressed image's decompressed one
    std::string primaryHeader;   // the primary header as read where the frame is an extension's; else empty
    int sampleFormat = 16;       // BITPIX
    std::int64_t width = 0, height = 0;
    std::optional<std::int64_t> blank; // the raw value of a blank pixel, where it marks one (as the loader's)
    std::string name;            // the file's name, for error messages

    // Where the values stand, as the file stores them (big-endian, BITPIX bytes each, row after
    // row): the first of these that is set.
    std::vector<std::uint8_t> kept;           // the whole first plane
    std::shared_ptr<TTileImageSource> tiles;  // the decompressed image (header, then the plane), from dataStart
    std::unique_ptr<TGzipIndex> gzipIndex;    // file's inflated bytes, from dataStart
    TFile file;                               // a plain file's bytes, from dataStart
    std::uint64_t dataStart = 0;
};

} // namespace nebulo
