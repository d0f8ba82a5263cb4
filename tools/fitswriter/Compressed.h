// Compressed forms of FITS files for fixtures, seeds and benchmark frames: a gzip stream (zlib)
// and an fpack-style tile-compressed image (cfitsio).
#pragma once

#include <string>
#include <string_view>

namespace nebulo::fits {

// bytes as one gzip member at the given zlib level (6, gzip's own default). Concatenated
// results are a stream of several members.
std::string GzipBytes(std::string_view bytes, int level = 6);

// Writes the image of the plain FITS file at plainPath to compressedPath as fpack writes it: an
// empty primary header and the image tile-compressed in a binary table, by cfitsio, with the
// algorithm named ("RICE_1", "GZIP_1", "GZIP_2", "HCOMPRESS_1", "PLIO_1") and tiles of one row
// (HCOMPRESS_1: of 16 rows), or of tileRows rows where it is given. Floating-point values are
// compressed without loss. Raises std::runtime_error with cfitsio's words when it cannot.
void TileCompressFile(const std::string& plainPath, const std::string& compressedPath, std::string_view algorithm,
                      long tileRows = 0);

// How TileCompressFile tiles and quantizes: tiles of tileWidth x tileHeight pixels (0: the
// image's width; tileHeight 0: as above, one row, HCOMPRESS_1 16); floating-point values
// quantized to noise / quantize levels with subtractive dithering when quantize > 0, else kept
// without loss.
struct TTileOptions {
    long tileWidth = 0, tileHeight = 0;
    float quantize = 0;
};
void TileCompressFile(const std::string& plainPath, const std::string& compressedPath, std::string_view algorithm,
                      const TTileOptions& options);

} // namespace nebulo::fits
