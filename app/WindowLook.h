// What both windows look like: the teal backgrounds, the fonts of their design, their captions
// and their outer sizes.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QWidget>

#include <functional>

namespace nebulo {

inline const QColor kTeal(0, 128, 128);

// Gives a window a teal background. Only the window's own background is set: a colour role set
// on a window reaches every component on it, and the lists and choosers keep the ordinary
// colours of their kind.
void PaintTeal(QWidget* window);
// Gives a text area a teal background behind its text.
void PaintTealText(QAbstractScrollArea* area);

// The designed fonts: the windows' text at 11 pixels, the buttons' at 13 pixels, bold.
QFont WindowFont();
QFont ButtonFont();

// Sets the caption of window to caption exactly as it stands. Qt reads "[*]" in a caption as the
// place of a "modified" mark and drops it; a file name may hold those characters.
void SetCaption(QWidget* window, const QString& caption);

// Makes the window's outer size (frame and caption bar included) width x height once the window
// system has told the frame; until then the inner size is set to it.
void SetOuterSize(QWidget* window, int width, int height);

// Places window when it is first shown: its outer size (frame and caption bar included) becomes
// outer and its frame's top-left corner stands at place(). A window manager of an X11 display
// puts its frame around the window only after it was mapped, so there the window is placed again
// inside the frame it then gets. Later showings leave the window where the user put it. The
// window cannot be made smaller than outer: its minimum size is outer at once, and outer less
// the frame as soon as the frame is known. The helper is a child of window.
void PlaceOnFirstShow(QWidget* window, QSize outer, std::function<QPoint()> place);

} // namespace nebulo
