// What nebulo-info writes to its outputs (the display bitmap, a PGM of the samples, a PNG of the
// picture). The files themselves are written by TOutputFile, which also has the check that no
// output names an input or another output (NamesSameFile).
#pragma once

#include "app/flow/SelectionFlow.h"
#include "platform/OutputFile.h"

#include <cstdint>
#include <span>
#include <vector>

namespace nebulo {

// Each gives the bytes of one output for a shown selection (I). Bytes that the selection holds
// already are given as they stand, never copied (the bitmap of a large frame is 8 MB: a copy
// costs its page faults and more than the write itself); bytes made for the output are made in
// room (O). The bytes stay valid while selection and room do.

// The display bitmap, as the selection holds it.
std::span<const std::uint8_t> BitmapBytes(const TSelection& selection, std::vector<std::uint8_t>& room);

// The sample stream as a binary 16-bit PGM: "P5", width, height, 65535, samples big-endian.
std::span<const std::uint8_t> PgmBytes(const TSelection& selection, std::vector<std::uint8_t>& room);

// The display picture as PNG, its first stored row at the bottom where FirstRowAtBottom says so
// (I: fitsOrder, the choice for frames without ROWORDER). Raises OutputError when the picture is
// empty (a frame narrower than 4 display columns).
// A colour frame's picture is RGB, made in largeRoom (O).
std::span<const std::uint8_t> PngBytes(const TSelection& selection, bool fitsOrder, std::vector<std::uint8_t>& room,
                                       TLargeBytes& largeRoom);

} // namespace nebulo
