#include "app/WindowLook.h"

#include "platform/qt/Fonts.h"

#include <QPalette>

namespace nebulo {

void PaintTeal(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, kTeal);
    palette.setColor(QPalette::Base, kTeal);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QFont WindowFont() { return PixelFont("MS Sans Serif", 11); }
QFont ButtonFont() { return PixelFont("MS Sans Serif", 13, true); }

void SetOuterSize(QWidget* window, int width, int height)
{
    const int frameWidth = window->frameGeometry().width() - window->geometry().width();
    const int frameHeight = window->frameGeometry().height() - window->geometry().height();
    window->resize(width - frameWidth, height - frameHeight);
}

} // namespace nebulo
