// The star measures of a frame as the viewer and nebulo-info give them (the info area's line, the
// pixel scale), and a night's table of frames: one row for each frame, its observation values and
// its measures, written as tab- or comma-separated values.
#pragma once

#include "app/flow/SelectionFlow.h"
#include "imaging/StarMeasures.h"
#include "platform/WorldCoordinates.h"

#include <optional>
#include <string>

namespace nebulo {

// The frame of a shown selection (I: its samples kept) as the star measures take it: its samples
// with the map from a sample to the frame's value (the counts view's offsets, or the range
// view's window), its blank pixels (which a read that kept the samples noted), a mosaic where
// the frame is one.
TStarFrame StarFrameOf(const TSelection& selection);

// The pixel scale of a frame in arcseconds per pixel: from its celestial coordinates (I: world,
// may be null; width, height: the frame's), the angles to the next pixel along x and along y at
// the frame's centre, their geometric mean; else from the header cards XPIXSZ (micrometres) and
// FOCALLEN (millimetres) (I: lines, count, as HeaderLines holds them). None where neither tells.
std::optional<double> PixelScale(const TWorldCoordinates* world, std::int64_t width, std::int64_t height,
                                 const THeaderLines& lines, std::size_t count);

// The info area's line of the measures (I: measures, complete; arcsecPerPixel: the pixel scale
// where known): "Stars: 1234  HFR 2.31 px  FWHM 4.48 px (2.9")  Elongation 1.08  Background 1021
// Noise 12.4" (two spaces between the parts), the parts without a value left out, and
// "  (2 x 2 superpixels)" for a mosaic measured on its superpixels.
std::string StarsLine(const TStarMeasures& measures, std::optional<double> arcsecPerPixel);

// One frame of the night table.
struct TNightRow {
    std::string file;                    // the path as given or as a folder's listing made it
    std::string dateObs, filter;         // DATE-OBS and FILTER's texts ("" where the header has none)
    std::optional<double> exposure, ccdTemperature; // EXPTIME (or EXPOSURE), CCD-TEMP
    std::int64_t width = 0, height = 0;
    bool shown = false;                  // the frame was shown; else error tells why
    TStarMeasures measures;
    std::optional<double> arcsecPerPixel;
    std::string error;                   // the message of a file that is not shown
};

// Reads the frame at path (I) as the viewer shows it and measures its stars (O: row). A file that
// is not shown gets its message ("No FITS File", a header's message, an error's) in row.error;
// messages go there, not to the message hook. Uses HeaderLines as a selection does.
void MeasureFrame(const std::string& path, TNightRow& row);

// The table's header row and a frame's row, fields separated by separator (I: '\t' or ','),
// without the line's end: file, date_obs, exptime, filter, ccd_temp, width, height, stars, hfr,
// fwhm, fwhm_arcsec, elongation, background, noise, error; "NA" where a value does not exist. A
// comma-separated field that holds a comma, a quote or a line break is quoted (quotes doubled);
// a tab-separated field has its tabs and line breaks turned to blanks.
std::string NightTableHeader(char separator);
std::string NightTableRow(const TNightRow& row, char separator);

} // namespace nebulo
