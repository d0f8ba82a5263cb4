// The interface of nebulo-info's PNG module, the only part of nebulo-info that needs Qt. It is
// loaded only when --png is asked for: linking Qt into the tool itself would cost every run the
// loading of some forty libraries, several times the time of reading a frame.
#pragma once

#include <cstddef>

extern "C" {

// Decodes the display bitmap (bmp, size bytes) with the viewer's bitmap decoder and encodes the
// picture as PNG. On success gives 0 and *png (release it with NebuloReleasePng) and *pngSize.
// Otherwise gives 1 and a message in error (at most errorSize bytes, terminated).
using NebuloEncodePngFunction = int (*)(const unsigned char* bmp, std::size_t size, unsigned char** png,
                                        std::size_t* pngSize, char* error, std::size_t errorSize);
using NebuloReleasePngFunction = void (*)(unsigned char* png);
}

inline constexpr const char* kPngModuleName = "nebulo-info-png.so";
inline constexpr const char* kEncodePngSymbol = "NebuloEncodePng";
inline constexpr const char* kReleasePngSymbol = "NebuloReleasePng";
