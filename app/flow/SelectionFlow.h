// The road of one selection in the file list, as far as it needs no GUI toolkit: kind
// detection, reading the frame, display levels, zoom, stretch table and display bitmap, and the
// info area's lines. The main window and nebulo-info both run it; the main window adds only
// its own steps (emptying the info area, hiding the picture, decoding and showing the bitmap).
#pragma once

#include "imaging/NEBULOLIB.h"
#include "imaging/Scale.h"
#include "platform/LargePages.h"
#include "platform/MemoryStream.h"
#include "raster/ColourPicture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nebulo {

enum class TSelectionOutcome {
    NotFits,    // not a FITS file, or one that cannot be opened: the single line "No FITS File"
    ReadFailed, // a FITS file whose read failed (its header was refused): no lines at all
    Shown,      // read and rendered: the bitmap, the six summary lines and the lines after them
};

// How a shown frame is shown: grey (the display bitmap's greys), a Bayer mosaic demosaiced, or a
// colour cube's planes as red, green and blue.
enum class TColourKind { Grey, Mosaic, Planes };

// A colour frame's own part of a selection (kind Mosaic or Planes): each colour's display levels
// (the display-level rule over that colour's samples, blank pixels left out) and stretch table,
// and what the read gave besides the first plane's samples (planes 2 and 3, the blank pixels).
struct TSelectionColour {
    TColourKind kind = TColourKind::Grey;
    std::array<std::uint16_t, 3> low{}, high{};
    std::shared_ptr<const TColourTables> tables;
    std::array<std::uint8_t, 4> sites{}; // a mosaic's (see TColourFrame)
    TReadExtras read;
};

struct TSelection {
    TSelectionOutcome outcome = TSelectionOutcome::NotFits;
    // What the info area holds afterwards: UTF-8 text, except the first line of a shown file,
    // its name, which holds the file name's own bytes as they stand (not always UTF-8).
    std::vector<std::string> lines;
    std::int16_t width = 0, height = 0;
    std::uint16_t low = 0, high = 0;
    TFrameFacts facts;               // where the frame stood, its planes, blank pixels and view (Shown only)
    TMemoryStream bitmap;            // the display bitmap, position 0 (Shown with the default scale only)
    TMemoryStream shownBitmap;       // ... drawn with the scale chosen instead, where it is not the default
    std::uint16_t defaultLow = 0, defaultHigh = 0; // the display-level rule's levels (Shown only)
    TMemoryStream samples;           // the sample stream, kept when asked for and for a colour frame
    TSelectionColour colour;         // a colour frame's levels, tables and further samples (Shown only)
    // What another scale is taken from without a new read (see ScaleFlow.h), and the scale taken.
    TScaleChoice scale;
    std::vector<std::uint32_t> histogram; // the samples' histogram, blank pixels out (empty until needed)
    std::uint64_t counted = 0;            // ... the samples it counts
    std::shared_ptr<const std::array<TSampleHistogram, 3>> colourHistograms; // a colour frame's
    std::vector<std::uint32_t> windowHistogram; // the value window's samples' (colour.read.windowSamples)
    bool windowed = false;   // the picture is made from the value window's samples
    bool scaleLine = false;  // the last line is the "Scale: ..." line
};

// The colour frame of a selection whose colour kind is not Grey: views of its samples, which the
// selection keeps.
TColourFrame ColourFrameOf(const TSelection& selection);
// The display picture of a shown selection whose colour kind is not Grey: the display bitmap's
// geometry (width x height, rows from the top), each pixel the colour (ColourAt) of the frame
// pixel that the bitmap shows there, black where it shows none. PrepareColourDisplay (I:
// selection, kept while display is used; O: display) gives false when the bitmap is not a
// display bitmap; ColourDisplayRow writes row y (from the top) to out (O: width RGB pixels), and
// may be called from several threads at once; ColourDisplayPicture makes every row (O: rgb, rows
// without padding) on every core.
struct TColourDisplay {
    std::int32_t width = 0, height = 0;
    TDisplayGeometry geometry;
    TColourFrame frame;
    const TColourTables* tables = nullptr;
};
bool PrepareColourDisplay(const TSelection& selection, TColourDisplay& display);
void ColourDisplayRow(const TColourDisplay& display, std::int32_t y, std::uint8_t* out);
bool ColourDisplayPicture(const TSelection& selection, TLargeBytes& rgb, std::int32_t& width, std::int32_t& height);

// The same from the parts: the frame's size, its first plane's samples and its colour part.
TColourFrame ColourFrameOf(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> samples,
                           const TSelectionColour& colour);

inline constexpr const char* kNoFitsFile = "No FITS File";

// Runs the selection of the file at path (I), in the view asked for (I: Auto, as the viewer
// shows frames; Counts or Range force one). O: selection. Updates HeaderLines, HeaderLineCount
// and StretchTable as a selection does. Message boxes of the header reader are shown on the way
// (through the message hook). Errors raised by the routines (a file that ends too early, a value
// too large for single precision, ...) are not caught: they pass to the caller, which reports
// them. The sample stream is released unless keepSamples is set; kept samples come with the
// blank pixels' places (colour.read.blankMask, where the frame has any). In the range view the last
// summary line gives the display levels in the frame's own values. access (O, may be null): what
// the frame's single values are looked up by afterwards (see ReadFitsImage and FrameProbe.h).
// colour (I): a frame that is a colour cube or a Bayer mosaic is shown in colour (selection.colour):
// the six lines stay those of the grey road (line 6 the levels of the mosaic or of plane 1, as
// the display bitmap, which stays grey), a line tells the colour (ColourPlanesLine in place of the
// plane line, BayerLine) and the samples are kept. A Bayer pattern not known adds
// UnknownBayerLine. Without it every frame is grey, as are all frames of other kinds.
// scale (I): the levels rule, the stretch function and invert (imaging/Scale.h); where they are
// not the defaults, line 6 gives the levels used, a line "Scale: ..." follows the others, the
// stretch table is theirs and shownBitmap is drawn with it in place of bitmap (which
// WriteDefaultBitmap draws where it is wanted all the same).
void RunSelection(const std::string& path, TSelection& selection, bool keepSamples = false, TView view = TView::Auto,
                  TFrameAccess* access = nullptr, bool colour = false, const TScaleChoice& scale = TScaleChoice());

// Whether the picture of a frame shows its first stored row at the bottom: where its header says
// ROWORDER = 'BOTTOM-UP', or says nothing and the user chose the FITS orientation (I: fitsOrder).
// 'TOP-DOWN' keeps the first row at the top whatever the choice.
inline bool FirstRowAtBottom(const TFrameFacts& facts, bool fitsOrder)
{
    return facts.rowOrder == TRowOrder::BottomUp || (facts.rowOrder == TRowOrder::Unset && fitsOrder);
}

// The display bitmap of the display-level rule (I: selection, shown with another scale, its
// samples kept; O: bitmap), as RunSelection draws it with the default scale.
void WriteDefaultBitmap(const TSelection& selection, TMemoryStream& bitmap);

// The lines the header window lists for the file shown: entries 1..count of the card table,
// then "--- count lines ---".
std::vector<std::string> HeaderListing(const THeaderLines& lines, std::size_t count);

// Header cards are bytes; they are shown as ISO 8859-1 text. Gives them as UTF-8.
std::string Latin1ToUtf8(const std::string& bytes);

} // namespace nebulo
