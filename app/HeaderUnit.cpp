#include "app/HeaderUnit.h"

#include "app/WindowLook.h"
#include "platform/qt/ErrorReport.h"
#include "platform/qt/Fonts.h"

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
    HeaderMemo->setGeometry(0, 8, 585, 241);
    HeaderMemo->setFont(PixelFont("Courier New", 11));
    PaintTealText(HeaderMemo);
    HeaderMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    HeaderMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    Button1 = new QPushButton("Exit", this);
    Button1->setGeometry(240, 256, 105, 25);
    Button1->setFont(ButtonFont());
    setTabOrder(HeaderMemo, Button1);
    connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(Button1); }); });
}

void THeaderForm::Button1Click(QObject*) { hide(); }

} // namespace nebulo
