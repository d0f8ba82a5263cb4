#include "platform/qt/Image.h"

#include <QPainter>

namespace nebulo {

TImage::TImage(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

void TImage::SetPicture(const QImage& picture)
{
    // copy() makes a deep copy: an image that shares its data, or that is built on the caller's
    // own buffer, would otherwise change with the caller's.
    picture_ = picture.copy();
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), picture_);
}

} // namespace nebulo
