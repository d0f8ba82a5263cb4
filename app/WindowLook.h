// What both windows look like: the teal background and the fonts of their design.
#pragma once

#include <QColor>
#include <QWidget>

namespace nebulo {

inline const QColor kTeal(0, 128, 128);

// Gives widget a teal background (drawn by the widget itself, so children that show nothing let
// it through).
void PaintTeal(QWidget* widget);

// The designed fonts: the windows' text at 11 pixels, the buttons' at 13 pixels, bold.
QFont WindowFont();
QFont ButtonFont();

// Makes the window's outer size (frame and caption bar included) width x height once the window
// system has told the frame; until then the inner size is set to it.
void SetOuterSize(QWidget* window, int width, int height);

} // namespace nebulo
