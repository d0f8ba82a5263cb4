// The view choices: one table of rows from which the picture's context menu, its keys and the
// saved settings are all made. Each choice is a value under a settings key, saved per user with
// Qt's settings (~/.config/nebulo/nebulo.conf) and read again at the next start.
#pragma once

#include <QString>

#include <functional>
#include <span>

class QMenu;
class QWidget;

namespace nebulo {

enum class TChoiceCommand { ZoomIn, ZoomOut, Fit, OwnSize, Orientation, Colour, Scale, Levels, Values, ShowStars, NightTable, Reset, SetAside, PutBack };

// One row of the menu: its title, its key (a QKeySequence text, "" for none), the command it
// runs, and for a choice the settings key and the value that the row sets and shows checked.
// Rows of one settings key form a group of which one is checked. A row with a null title is a
// separator.
struct TChoiceRow {
    const char* title;
    const char* shortcut;
    TChoiceCommand command;
    bool checkable;
    const char* key;   // nullptr: a command that sets nothing
    const char* value; // the value it sets
    // A row alone under its key is a switch: it shows checked at value, and choosing it sets
    // otherValue when it is checked (nullptr: a row of a group).
    const char* otherValue;
    // The submenu the row stands in (nullptr: the menu itself); rows of one submenu follow each
    // other, and the submenu stands where its first row would.
    const char* submenu = nullptr;
};

// A settings key and its value at the first start and after "Reset view choices".
struct TChoiceDefault {
    const char* key;
    const char* value;
};

// The zoom: "fit", or the scale in device pixels per frame pixel ("1" is 100 %).
inline constexpr const char* kZoomKey = "view/zoom";
inline constexpr const char* kZoomFit = "fit";

// Where a frame without ROWORDER shows its first stored row: "top" (as Nebulo always has) or
// "bottom" (the FITS orientation). A ROWORDER card decides for its own frame whatever the choice.
inline constexpr const char* kOrientationKey = "view/orientation";
inline constexpr const char* kOrientationTop = "top";
inline constexpr const char* kOrientationBottom = "bottom";

// Whether colour frames (a Bayer mosaic, a colour cube) are shown in colour: "on", or "off" to
// show them grey as every other frame.
inline constexpr const char* kColourKey = "view/colour";
inline constexpr const char* kColourOn = "on";
inline constexpr const char* kColourOff = "off";

// How the picture's low and high level are found: "1" (1 % / 99 %, the display-level rule),
// "0.5" (0.5 % / 99.5 %), "zscale", "minmax", or "manual" (the levels under kManualLowKey and
// kManualHighKey, in the frame's own values, set in the Levels window).
inline constexpr const char* kLevelsKey = "view/levels";
inline constexpr const char* kManualLowKey = "view/manualLow";
inline constexpr const char* kManualHighKey = "view/manualHigh";
inline constexpr const char* kManualLevels = "manual";
// The function between the levels: "linear", "sqrt", "log", "asinh" or "histeq"; and whether
// black and white are swapped ("on" / "off").
inline constexpr const char* kStretchKey = "view/stretch";
inline constexpr const char* kInvertKey = "view/invert";
// How values become samples: "auto" (the counts view unless it hides the picture), "counts" or
// "range".
inline constexpr const char* kValuesKey = "view/values";

// Whether the stars measured in the frame shown are circled on the picture: "on" or "off".
inline constexpr const char* kStarsKey = "view/stars";

inline constexpr TChoiceRow kChoiceRows[] = {
    {"Zoom in", "+", TChoiceCommand::ZoomIn, false, nullptr, nullptr, nullptr},
    {"Zoom out", "-", TChoiceCommand::ZoomOut, false, nullptr, nullptr, nullptr},
    {"Fit", "0", TChoiceCommand::Fit, true, kZoomKey, kZoomFit, nullptr},
    {"100 %", "1", TChoiceCommand::OwnSize, true, kZoomKey, "1", nullptr},
    {nullptr, "", TChoiceCommand::Reset, false, nullptr, nullptr, nullptr},
    {"Follow ROWORDER, first row at the top", "Ctrl+T", TChoiceCommand::Orientation, true, kOrientationKey, kOrientationTop, nullptr},
    {"Follow ROWORDER, first row at the bottom", "Ctrl+B", TChoiceCommand::Orientation, true, kOrientationKey,
     kOrientationBottom, nullptr},
    {nullptr, "", TChoiceCommand::Reset, false, nullptr, nullptr, nullptr},
    {"Colour", "Ctrl+G", TChoiceCommand::Colour, true, kColourKey, kColourOn, kColourOff},
    {nullptr, "", TChoiceCommand::Reset, false, nullptr, nullptr, nullptr},
    {"1 % \u2013 99 %", "Ctrl+1", TChoiceCommand::Scale, true, kLevelsKey, "1", nullptr, "Levels"},
    {"0.5 % \u2013 99.5 %", "Ctrl+2", TChoiceCommand::Scale, true, kLevelsKey, "0.5", nullptr, "Levels"},
    {"zscale", "Ctrl+3", TChoiceCommand::Scale, true, kLevelsKey, "zscale", nullptr, "Levels"},
    {"Min \u2013 Max", "Ctrl+4", TChoiceCommand::Scale, true, kLevelsKey, "minmax", nullptr, "Levels"},
    {"Manual", "Ctrl+5", TChoiceCommand::Scale, true, kLevelsKey, kManualLevels, nullptr, "Levels"},
    {"Linear", "Alt+1", TChoiceCommand::Scale, true, kStretchKey, "linear", nullptr, "Stretch"},
    {"Square root", "Alt+2", TChoiceCommand::Scale, true, kStretchKey, "sqrt", nullptr, "Stretch"},
    {"Logarithmic", "Alt+3", TChoiceCommand::Scale, true, kStretchKey, "log", nullptr, "Stretch"},
    {"Asinh", "Alt+4", TChoiceCommand::Scale, true, kStretchKey, "asinh", nullptr, "Stretch"},
    {"Histogram equalisation", "Alt+5", TChoiceCommand::Scale, true, kStretchKey, "histeq", nullptr, "Stretch"},
    {"Invert", "Ctrl+I", TChoiceCommand::Scale, true, kInvertKey, "on", "off"},
    {"Levels\u2026", "Ctrl+L", TChoiceCommand::Levels, false, nullptr, nullptr, nullptr},
    {"Automatic", "Alt+A", TChoiceCommand::Values, true, kValuesKey, "auto", nullptr, "Values"},
    {"Counts", "Alt+C", TChoiceCommand::Values, true, kValuesKey, "counts", nullptr, "Values"},
    {"Range", "Alt+R", TChoiceCommand::Values, true, kValuesKey, "range", nullptr, "Values"},
    {nullptr, "", TChoiceCommand::Reset, false, nullptr, nullptr, nullptr},
    {"Show measured stars", "Ctrl+M", TChoiceCommand::ShowStars, true, kStarsKey, "on", "off"},
    {"Night table\u2026", "Ctrl+N", TChoiceCommand::NightTable, false, nullptr, nullptr, nullptr},
    {nullptr, "", TChoiceCommand::Reset, false, nullptr, nullptr, nullptr},
    {"Reset view choices", "", TChoiceCommand::Reset, false, nullptr, nullptr, nullptr},
    // The frame shown into the folder "rejected" beside it, and back (see AsideUnit.h).
    {nullptr, "", TChoiceCommand::Reset, false, nullptr, nullptr, nullptr},
    {"Set aside", "Del", TChoiceCommand::SetAside, false, nullptr, nullptr, nullptr},
    {"Put back", "Ctrl+Z", TChoiceCommand::PutBack, false, nullptr, nullptr, nullptr},
};

inline constexpr TChoiceDefault kChoiceDefaults[] = {
    {kZoomKey, kZoomFit},
    {kOrientationKey, kOrientationTop},
    {kColourKey, kColourOn},
    {kLevelsKey, "1"},
    {kStretchKey, "linear"},
    {kInvertKey, "off"},
    {kValuesKey, "auto"},
    {kStarsKey, "off"},
};

// More keys for a row's command than its own: "=" zooms in too (the "+" key without Shift on
// many keyboards), and the keypad's keys.
inline constexpr struct {
    TChoiceCommand command;
    const char* shortcut;
} kExtraKeys[] = {
    {TChoiceCommand::ZoomIn, "="},
    {TChoiceCommand::ZoomIn, "Ctrl++"},
    {TChoiceCommand::ZoomOut, "Ctrl+-"},
};

// The saved value of key (I), or its default when none is saved.
QString ChoiceValue(const char* key);
// Saves value (I) under key.
void SetChoice(const char* key, const QString& value);
// Gives every key its default again.
void ResetChoices();

// Makes the view menu of window (I/O): the menu's actions are also the window's, so their keys
// work wherever the keyboard focus is in it. Choosing a row saves its value where it has one and
// then calls run with its command; "Reset view choices" resets every choice first. The checks
// follow the saved values each time the menu opens. The menu belongs to window.
QMenu* MakeViewMenu(QWidget& window, std::function<void(TChoiceCommand)> run);

// Lets the keys of menu (I) through to their actions while editor (I/O), a text area that would
// take them as typing, has the focus.
void PassMenuKeys(QWidget& editor, const QMenu& menu);

} // namespace nebulo
