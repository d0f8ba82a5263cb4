// Images stored tile by tile in a compressed binary table (ZIMAGE = T), decompressed by cfitsio
// into a plain FITS image in memory that Nebulo's own reader then reads. cfitsio serves here only.
#pragma once

#include "platform/MemoryStream.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nebulo {

// Decompresses the first plane of a tile-compressed image.
// I: tableHeader, the compressed image's own header as it stands in the file (its 2880-byte
//    blocks, END included); table, the table's data and heap that follow it (NAXIS1 x NAXIS2 +
//    PCOUNT bytes); name, the file's name for messages.
// O: image, written from position 0: the header that cfitsio writes for the decompressed image
//    (its cards, END, blank cards to the end of the block), then the values of its first plane
//    (NAXIS1 x NAXIS2 values) as a FITS file stores them, big-endian, with the image's raw values
//    (cfitsio's scaling turned off; a floating-point image's undefined pixels are NaN). When the
//    header describes no plane that a frame can have (fewer than two axes, an axis beyond 32767),
//    only the header is written: the header reader refuses it.
// The file is handed to cfitsio as bytes in memory, never by its name. cfitsio's errors raise
// DamagedDataError naming the file, with cfitsio's error text and its message stack. The values
// are decompressed a strip of tile rows (some 4 MiB) at a time and the image grows as they come,
// so a table that declares a large image but cannot fill it stops before memory is taken for the
// rest.
// table is taken over and released as soon as cfitsio has its own copy in memory.
void DecompressTileImage(std::span<const std::uint8_t> tableHeader, std::vector<std::uint8_t> table,
                         const std::string& name, TMemoryStream& image);

} // namespace nebulo
