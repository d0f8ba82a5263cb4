// The table of a tile-compressed image (a binary table with ZIMAGE = T), checked before cfitsio
// is given it. cfitsio takes the table's keywords as they stand: a tile width of 0 divides by
// zero, a heap address before the table makes it read outside the file, a huge tile has it take
// room for gigabytes, a gzip tile that never ends has it grow its buffer for ever. The check reads
// every keyword cfitsio uses, and every tile's descriptor, by the tiled-image convention and
// against the bytes the file holds; cfitsio then only decompresses tiles whose bytes lie in the
// file, in a table whose geometry it can follow.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nebulo {

// The most pixels one tile may declare (ZTILE1 x ZTILE2 x ...): 8192 x 8192. cfitsio decompresses
// a tile at a time into a buffer of the whole tile as declared (a tile wider than the image
// included), and keeps the last one.
inline constexpr std::uint64_t kMostTilePixels = std::uint64_t{1} << 26;

// Checks the compressed image whose table begins table (I): its header's cards (XTENSION first,
// END, the rest of END's block), then the table's data as the file holds it (the rows, then the
// heap), possibly cut short. Raises DamagedDataError "The tile-compressed image of NAME cannot
// be decompressed: WHY" (name, I: the file's), WHY naming the keyword or tile at fault, for the
// first thing that cfitsio could not be trusted with; returns when there is none.
void CheckTileTable(std::span<const std::uint8_t> table, const std::string& name);

} // namespace nebulo
