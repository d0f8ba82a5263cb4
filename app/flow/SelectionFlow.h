// The road of one selection in the file list, as far as it needs no GUI toolkit: kind
// detection, reading the frame, display levels, zoom, stretch table and display bitmap, and the
// info area's lines. The main window and nebulo-info both run it; the main window adds only
// its own steps (emptying the info area, hiding the picture, decoding and showing the bitmap).
#pragma once

#include "imaging/NEBULOLIB.h"
#include "platform/MemoryStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nebulo {

enum class TSelectionOutcome {
    NotFits,    // not a FITS file, or one that cannot be opened: the single line "No FITS File"
    ReadFailed, // a FITS file whose read failed (its header was refused): no lines at all
    Shown,      // read and rendered: the bitmap, the six summary lines and the lines after them
};

struct TSelection {
    TSelectionOutcome outcome = TSelectionOutcome::NotFits;
    // What the info area holds afterwards: UTF-8 text, except the first line of a shown file,
    // its name, which holds the file name's own bytes as they stand (not always UTF-8).
    std::vector<std::string> lines;
    std::int16_t width = 0, height = 0;
    std::uint16_t low = 0, high = 0;
    TFrameFacts facts;               // where the frame stood, its planes, blank pixels and view (Shown only)
    TMemoryStream bitmap;            // the display bitmap, position 0 (Shown only)
    TMemoryStream samples;           // the sample stream, kept only when asked for
};

inline constexpr const char* kNoFitsFile = "No FITS File";

// Runs the selection of the file at path (I), in the view asked for (I: Auto, as the viewer
// shows frames; Counts or Range force one). O: selection. Updates HeaderLines, HeaderLineCount
// and StretchTable as a selection does. Message boxes of the header reader are shown on the way
// (through the message hook). Errors raised by the routines (a file that ends too early, a value
// too large for single precision, ...) are not caught: they pass to the caller, which reports
// them. The sample stream is released unless keepSamples is set. In the range view the last
// summary line gives the display levels in the frame's own values. access (O, may be null): what
// the frame's single values are looked up by afterwards (see ReadFitsImage and FrameProbe.h).
void RunSelection(const std::string& path, TSelection& selection, bool keepSamples = false, TView view = TView::Auto,
                  TFrameAccess* access = nullptr);

// Whether the picture of a frame shows its first stored row at the bottom: where its header says
// ROWORDER = 'BOTTOM-UP', or says nothing and the user chose the FITS orientation (I: fitsOrder).
// 'TOP-DOWN' keeps the first row at the top whatever the choice.
inline bool FirstRowAtBottom(const TFrameFacts& facts, bool fitsOrder)
{
    return facts.rowOrder == TRowOrder::BottomUp || (facts.rowOrder == TRowOrder::Unset && fitsOrder);
}

// The lines the header window lists for the file shown: entries 1..count of the card table,
// then "--- count lines ---".
std::vector<std::string> HeaderListing(const THeaderLines& lines, std::size_t count);

// Header cards are bytes; they are shown as ISO 8859-1 text. Gives them as UTF-8.
std::string Latin1ToUtf8(const std::string& bytes);

} // namespace nebulo
