// The readout: the value and the sky position of one pixel of the frame shown, as the line under
// the pointer and nebulo-info --at give them. The value is the file's own (its raw value after
// BSCALE and BZERO in double precision), never the display samples': each pointer move looks it
// up where the read left the frame's bytes (TFrameAccess), without a second copy of a large frame.
#pragma once

#include "app/flow/SelectionFlow.h"
#include "imaging/FrameAccess.h"
#include "platform/WorldCoordinates.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nebulo {

// One frame's lookups. Made by the selection road for the frame it shows (RunSelection below);
// empty (not Ready) otherwise. Used on one thread at a time.
class TFrameProbe {
public:
    bool Ready() const { return access_.ready; }
    std::int64_t Width() const { return access_.width; }
    std::int64_t Height() const { return access_.height; }
    const TWorldCoordinates& World() const { return world_; }
    // The headers the frame was read with, their bytes as written (not upper-cased): the primary
    // header where the frame is an extension's (else empty), then the frame's own; whole cards.
    const std::string& PrimaryHeader() const { return access_.primaryHeader; }
    const std::string& OwnHeader() const { return access_.header; }

    // The value of pixel x, y (I: FITS pixel numbers, from 1; within the frame) as the readout
    // writes it: "1023", "-0.5", "1.234568e+20", "blank". An integer frame stored with BSCALE 1
    // and a whole BZERO gives its value exactly, whole; any other value is raw x BSCALE + BZERO in
    // double precision, written whole when it is a whole number below 10^15 in magnitude (-0 as
    // 0), otherwise as "%.7g" writes it with a "." whatever the locale. A blank pixel: a
    // floating-point value (or scaled value) that is not a number or infinite, or an integer raw
    // value equal to the frame's BLANK (compared before BSCALE and BZERO).
    // Raises InOutError (DamagedDataError) when the file's bytes cannot be read again.
    std::string ValueText(std::int64_t x, std::int64_t y) const;

private:
    friend void MakeFrameProbe(TFrameAccess&& access, TFrameProbe& probe);
    // The raw bytes of pixel x, y (from 0) into value (BITPIX bytes, big-endian).
    void RawBytes(std::int64_t x, std::int64_t y, std::uint8_t* value) const;

    mutable TFrameAccess access_; // its file is read at an offset, its tile source moved
    double bscale_ = 1.0, bzero_ = 0.0;
    bool wholeScaling_ = true; // BSCALE 1 and a whole BZERO below 2^63: integers stay exact
    TWorldCoordinates world_;
};

// Makes probe for the frame a successful read left (I: access, taken over): BSCALE and BZERO read
// in double precision from the frame's own header, its world coordinates through wcslib.
void MakeFrameProbe(TFrameAccess&& access, TFrameProbe& probe);

// RunSelection (see SelectionFlow.h), and probe (O) made for the frame shown; not Ready when the
// selection shows none.
void RunSelection(const std::string& path, TSelection& selection, TFrameProbe& probe, bool keepSamples = false,
                  TView view = TView::Auto, bool colour = false, const TScaleChoice& scale = TScaleChoice());

// The readout line of pixel x, y (I: FITS pixel numbers from 1, within the frame):
// "X 1234  Y 567  Value 1023", then, where the frame has a celestial world coordinate system and
// the pixel's centre lies in its projection's valid region, "  RA 14:29:56.123  Dec -62:41:05.12"
// (or "  GLON 123.45678  GLAT -12.34567", ... see SkyWords). Empty when the probe is not Ready or
// the pixel lies outside the frame. Raises InOutError (DamagedDataError) when the file's bytes
// cannot be read again (a file cut short since it was read).
std::string ReadoutLine(const TFrameProbe& probe, std::int64_t x, std::int64_t y);

// The line nebulo-info --at prints: the readout line, then, where it has a sky position, the
// position again in degrees, "  (280.53977383 +0.11273505)".
std::string ReadoutLineWithDegrees(const TFrameProbe& probe, std::int64_t x, std::int64_t y);

// A pixel as a command line gives it, "X,Y" with X and Y whole numbers from 1 (I: text). None when
// the text is not that ("1.5,2", "3", "0,1", "1,2,3", " 1,2").
std::optional<std::pair<std::int64_t, std::int64_t>> ParsePixel(const std::string& text);

} // namespace nebulo
