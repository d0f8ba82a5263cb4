#include "app/WindowLook.h"

#include "platform/qt/Fonts.h"

#include <QPalette>

namespace nebulo {

void PaintTeal(QWidget* window)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, kTeal);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

void PaintTealText(QAbstractScrollArea* area)
{
    QPalette palette = area->palette();
    palette.setColor(QPalette::Base, kTeal);
    area->setPalette(palette);
}

QFont WindowFont() { return PixelFont("MS Sans Serif", 11); }
QFont ButtonFont() { return PixelFont("MS Sans Serif", 13, true); }

void SetCaption(QWidget* window, const QString& caption)
{
    // Qt shows a doubled "[*][*]" as one "[*]" and leaves it alone.
    QString escaped = caption;
    escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    window->setWindowTitle(escaped);
}

void SetOuterSize(QWidget* window, int width, int height)
{
    const int frameWidth = window->frameGeometry().width() - window->geometry().width();
    const int frameHeight = window->frameGeometry().height() - window->geometry().height();
    window->resize(width - frameWidth, height - frameHeight);
}

} // namespace nebulo
