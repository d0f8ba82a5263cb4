#include "app/HeaderUnit.h"

#include "app/WindowLook.h"
#include "platform/qt/ErrorReport.h"
#include "platform/qt/Fonts.h"

#include <algorithm>

namespace nebulo {

THeaderForm* HeaderForm = nullptr;

namespace {
constexpr int kLeft = 192, kTop = 107, kOuterWidth = 596, kOuterHeight = 310;
} // namespace

THeaderForm::THeaderForm(QWidget* parent) : QWidget(parent)
{
    // A caption bar without system menu and without buttons: only "Exit" hides the window.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    SetCaption(this, "FITS Header");
    setFont(WindowFont());
    PaintTeal(this);
    setGeometry(kLeft, kTop, kOuterWidth, kOuterHeight);
    // First shown with its frame's corner at the designed place, the frame included in the
    // designed size; later it comes back where the user left it.
    PlaceOnFirstShow(this, {kOuterWidth, kOuterHeight}, [] { return QPoint(kLeft, kTop); });
    // Closing the main window ends the program whether or not this window is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    HeaderMemo = new TMemo(this);
    HeaderMemo->setFont(PixelFont("Courier New", 11));
    PaintTealText(HeaderMemo);
    HeaderMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    HeaderMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    Button1 = new QPushButton("Exit", this);
    Button1->setFont(ButtonFont());
    FormResize(this);
    setTabOrder(HeaderMemo, Button1);
    connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(Button1); }); });
}

void THeaderForm::Button1Click(QObject*) { hide(); }

// At the designed size both components stand at their designed places. A larger window (the
// minimum size is the designed one) gives the text area its extra width and height; the button
// stays below the text area, in the middle of the extra width.
void THeaderForm::FormResize(QObject*)
{
    const int wider = std::max(0, width() - minimumWidth());
    const int taller = std::max(0, height() - minimumHeight());
    HeaderMemo->setGeometry(0, 8, 585 + wider, 241 + taller);
    Button1->setGeometry(240 + wider / 2, 256 + taller, 105, 25);
}

void THeaderForm::resizeEvent(QResizeEvent*)
{
    if (Button1) RunHandler([this] { FormResize(this); }); // not before the components are made
}

} // namespace nebulo
