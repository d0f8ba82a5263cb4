// The sky position of a frame's pixels, from the world coordinate system that the image's own
// header defines, through wcslib (the field's reference library: it parses the cards and does
// every projection; this unit only picks the celestial pair and hands pixels to it).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace nebulo {

// One frame's celestial coordinates. Each frame has its own (wcslib's state is per object, no
// globals): objects of different frames may be used on different threads, one object on one
// thread at a time.
class TWorldCoordinates {
public:
    TWorldCoordinates();
    ~TWorldCoordinates();
    TWorldCoordinates(TWorldCoordinates&&) noexcept;
    TWorldCoordinates& operator=(TWorldCoordinates&&) noexcept;

    // Reads the world coordinate system of an image header (I: header, its 80-character cards,
    // END and anything after it ignored; the image's own header: an extension's for an extension
    // image, the decompressed image's for a tile-compressed one). The primary description (no
    // alternate letter) is taken, in every form wcslib reads: CDi_j, or PCi_j with CDELTi, or
    // CROTA2; SIP and TPV distortions; celestial axes in any order and among other axes (a cube's
    // further axes are held at their first plane). Gives true when the header has a celestial
    // pair that wcslib accepts; otherwise the object has none (a header wcslib rejects is no
    // error: the frame simply has no sky position). wcslib writes nothing to the terminal.
    bool Read(std::string_view header);

    // Whether Read found a celestial pair.
    bool Celestial() const;
    // The pair is equatorial (RA and Dec, in the frame's own system and equinox).
    bool Equatorial() const;
    // The names of the longitude and latitude axes as the header writes them ("RA", "DEC",
    // "GLON", "GLAT", "ELON", "HPLN", ...).
    const std::string& LongitudeName() const;
    const std::string& LatitudeName() const;

    // The celestial position of a point of the first plane (I: x, y in FITS pixel numbers: the
    // centre of the first pixel is 1, 1). O: longitude in 0..360 degrees (a helioprojective or
    // other longitude as wcslib gives it), latitude in -90..90. Gives false when the frame has no
    // celestial pair or the point lies outside the projection's valid region.
    bool PixelToSky(double x, double y, double& longitude, double& latitude) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The readout's words for a sky position (I: world, a frame's coordinates with a celestial pair;
// longitude and latitude in degrees). Equatorial: "RA 14:29:56.123  Dec -62:41:05.12" (hours,
// minutes, seconds with 3 decimals; a sign, degrees, arcminutes, arcseconds with 2), rounded as a
// whole (59.9996 s becomes the next minute, never "60.000"). Any other pair: its own axis names
// in degrees with 5 decimals, "GLON 123.45678  GLAT -12.34567". A "." in any locale.
std::string SkyWords(const TWorldCoordinates& world, double longitude, double latitude);

// The position again in decimal degrees for scripts: "(280.53977383 +0.11273505)", 8 decimals,
// the latitude always signed.
std::string SkyDegrees(double longitude, double latitude);

} // namespace nebulo
