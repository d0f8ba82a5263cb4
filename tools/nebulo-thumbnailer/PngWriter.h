// A PNG writer for 8-bit RGB pictures with text keys, on zlib: all that the thumbnailer needs,
// without an image library (and its start-up cost) in the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nebulo {

// One tEXt chunk: key of 1 to 79 Latin-1 characters, value of any length; neither holds a 0 byte.
struct TPngText {
    std::string key;
    std::string value;
};

// Encodes width x height RGB pixels (I: pixels, 3 bytes a pixel, the top row first, rows stride
// bytes apart) as a non-interlaced 8-bit truecolour PNG with the text chunks texts (I, in their
// order, before the image data). O: png, the whole file. Each row gets the filter that libpng's
// heuristic picks (least sum of absolute filtered bytes); the data are deflated at zlib's
// default level and cut into IDAT chunks of at most 1 MiB. Raises std::invalid_argument for a
// width or height below 1 and for a text key or value PNG does not allow,
// std::runtime_error when zlib fails (out of memory).
void WriteRgbPng(const std::uint8_t* pixels, std::ptrdiff_t stride, std::int32_t width, std::int32_t height,
                 const std::vector<TPngText>& texts, std::vector<std::uint8_t>& png);

} // namespace nebulo
