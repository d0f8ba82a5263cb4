/*
 * Turns bytes in memory into a gzip stream with zlib, and a FITS image on disk into its
 * tile-compressed form with cfitsio; the two share nothing. Both tile overloads end in the one
 * that takes TTileOptions, which looks up cfitsio's constant for the algorithm's name and then
 * passes one status through a chain of cfitsio calls. Failures come out as std::runtime_error.
 */
#include "tools/fitswriter/Compressed.h"

#include <fitsio.h>
#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace nebulo::fits {

std::string GzipBytes(std::string_view bytes, int level)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib cannot start deflating");
    // deflateBound gives the worst-case size for this stream's settings, so one Z_FINISH call has
    // room for the whole output.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("zlib cannot deflate");
    return out;
}

void TileCompressFile(const std::string& plainPath, const std::string& compressedPath, std::string_view algorithm, long tileRows)
{
    TTileOptions options;
    options.tileHeight = tileRows;
    TileCompressFile(plainPath, compressedPath, algorithm, options);
}

void TileCompressFile(const std::string& plainPath, const std::string& compressedPath, std::string_view algorithm,
                      const TTileOptions& options)
{
    struct Kind {
        std::string_view name;
        int type;
    };
    constexpr Kind kinds[] = {{"RICE_1", RICE_1}, {"GZIP_1", GZIP_1}, {"GZIP_2", GZIP_2},
                              {"HCOMPRESS_1", HCOMPRESS_1}, {"PLIO_1", PLIO_1}};
    int type = -1;
    for (const Kind& k : kinds)
        if (k.name == algorithm) type = k.type;
    if (type < 0) throw std::runtime_error("no such compression: " + std::string(algorithm));

    int status = 0;
    fitsfile* in = nullptr;
    fitsfile* out = nullptr;
    // fits_create_diskfile refuses a file that already exists, so an earlier result goes first.
    std::remove(compressedPath.c_str());
    // These cfitsio calls do nothing once status is set, so the chain is judged once, at the end.
    fits_open_diskfile(&in, plainPath.c_str(), READONLY, &status);
    fits_create_diskfile(&out, compressedPath.c_str(), &status);
    fits_set_compression_type(out, type, &status);
    long tile[2] = {0, type == HCOMPRESS_1 ? 16 : 1};
    int bitpix = 0, naxis = 0;
    long axes[2] = {0, 0};
    fits_get_img_param(in, 2, &bitpix, &naxis, axes, &status);
    tile[0] = options.tileWidth > 0 ? options.tileWidth : axes[0];
    if (options.tileHeight > 0) tile[1] = options.tileHeight;
    // An image of 10 rows gets HCOMPRESS_1 tiles of 10 rows, not 16.
    if (type == HCOMPRESS_1 && axes[1] < tile[1]) tile[1] = axes[1];
    fits_set_tile_dim(out, 2, tile, &status);
    if (bitpix < 0) fits_set_quantize_level(out, options.quantize, &status); // 0: no loss
    fits_img_compress(in, out, &status);
    // Closing has a status of its own, so the first error stays in status for the message.
    int closing = 0;
    if (out != nullptr) fits_close_file(out, &closing);
    closing = 0;
    if (in != nullptr) fits_close_file(in, &closing);
    if (status != 0) {
        char text[FLEN_STATUS] = {};
        fits_get_errstatus(status, text);
        fits_clear_errmsg();
        throw std::runtime_error("cfitsio cannot compress " + plainPath + ": " + text);
    }
}

} // namespace nebulo::fits
