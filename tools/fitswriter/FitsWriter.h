// Builds FITS files byte for byte: 80-character cards in 2880-byte blocks, big-endian data.
// Used to make test fixtures, benchmark frames, fuzz seeds and the sample frames, so that every
// file the project needs is made by code rather than committed.
#pragma once

#include "platform/FitsFacts.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nebulo::fits {

// text cut or padded with blanks to one 80-character card.
std::string Card(std::string_view text);
// "KEYWORD = " with value right-justified so that it ends in column 30 (fixed format), then an
// optional " / comment". A value longer than 20 characters runs past column 30.
std::string ValueCard(std::string_view keyword, std::string_view value, std::string_view comment = {});
std::string IntCard(std::string_view keyword, long long value, std::string_view comment = {});
std::string LogicalCard(std::string_view keyword, bool value, std::string_view comment = {});
// "KEYWORD = 'text'" with the text padded to at least 8 characters, as FITS writers do.
std::string StringCard(std::string_view keyword, std::string_view text, std::string_view comment = {});
std::string EndCard();

// The mandatory cards of a 2-D primary image: SIMPLE, BITPIX, NAXIS, NAXIS1, NAXIS2.
std::vector<std::string> ImageCards(int bitpix, long long width, long long height);

// Concatenates cards and pads with blanks to a whole number of blocks (padBlock false: no pad).
std::string Header(const std::vector<std::string>& cards, bool padBlock = true);

// Big-endian data of each FITS sample format.
std::string DataUint8(std::span<const std::uint8_t> values);
std::string DataInt16(std::span<const std::int16_t> values);
std::string DataInt32(std::span<const std::int32_t> values);
std::string DataInt64(std::span<const std::int64_t> values);
std::string DataFloat32(std::span<const float> values);
std::string DataFloat64(std::span<const double> values);

// Pads data with zero bytes to a whole number of blocks, as a FITS file ends.
std::string PadData(std::string data);

// A whole file: ImageCards, then extra cards, then END; then the data, padded to a block.
std::string ImageFile(int bitpix, long long width, long long height, const std::string& data,
                      const std::vector<std::string>& extraCards = {});

// A primary image of any number of axes (a cube: three or more): SIMPLE, BITPIX, NAXIS, NAXISn,
// extra cards, END; then the data, padded to a block.
std::string PrimaryImage(int bitpix, const std::vector<long long>& axes, const std::string& data,
                         const std::vector<std::string>& extraCards = {});
// A primary header without data, as archives write it before their extensions: SIMPLE, BITPIX 8,
// NAXIS 0, EXTEND, extra cards, END.
std::string EmptyPrimary(const std::vector<std::string>& extraCards = {});
// An image extension: XTENSION 'IMAGE', BITPIX, NAXIS, NAXISn, PCOUNT 0, GCOUNT 1, extra cards
// (EXTNAME, BSCALE, ...), END; then the data, padded to a block.
std::string ImageExtension(int bitpix, const std::vector<long long>& axes, const std::string& data,
                           const std::vector<std::string>& extraCards = {});
// A binary table extension of rows rows of rowBytes bytes each: XTENSION 'BINTABLE', BITPIX 8,
// NAXIS 2, NAXIS1, NAXIS2, PCOUNT, GCOUNT 1, TFIELDS 1, extra cards, END; then data (which need
// not match the declared size), padded to a block.
std::string TableExtension(long long rowBytes, long long rows, const std::string& data,
                           const std::vector<std::string>& extraCards = {}, long long pcount = 0);

// Writes bytes to path, replacing the file; raises std::runtime_error when it cannot.
void WriteFile(const std::string& path, std::string_view bytes);

} // namespace nebulo::fits
