#include "platform/qt/Image.h"

#include "platform/LargePages.h"
#include "raster/FitWithin.h"
#include "raster/IndexedToRgb.h"
#include "raster/ScaleDown.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <cstdlib>
#include <cstring>
#include <new>

namespace nebulo {

namespace {

// An RGB picture of size in memory of its own, on 2 MiB pages for a large one.
QImage NewRgbPicture(QSize size)
{
    const qsizetype stride = (qsizetype{size.width()} * 3 + 3) / 4 * 4; // Qt's rows start on 4 bytes
    auto* memory = static_cast<std::uint8_t*>(
        AllocateLargePages(static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height())));
    if (!memory) throw std::bad_alloc();
    return QImage(memory, size.width(), size.height(), stride, QImage::Format_RGB888, std::free, memory);
}

// Writes picture into rgb, an RGB picture of its size. The display picture comes as 8 bits a
// pixel with a palette; Qt's own conversion of that goes through a 32-bit step and takes several
// times as long as a lookup in the palette.
void CopyAsRgb(const QImage& picture, QImage& rgb)
{
    const auto width = static_cast<std::size_t>(picture.width());
    if (picture.format() != QImage::Format_Indexed8) {
        const QImage converted = picture.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < picture.height(); ++y) std::memcpy(rgb.scanLine(y), converted.constScanLine(y), width * 3);
        return;
    }
    TIndexedView indexed{picture.constBits(), picture.bytesPerLine(), picture.width(), picture.height(), {}};
    const QList<QRgb> table = picture.colorTable(); // entries beyond the table stay black
    for (qsizetype i = 0; i < table.size() && i < 256; ++i)
        indexed.palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(qRed(table[i])),
                                                        static_cast<std::uint8_t>(qGreen(table[i])),
                                                        static_cast<std::uint8_t>(qBlue(table[i]))};
    IndexedToRgb(indexed, rgb.bits(), rgb.bytesPerLine());
}

} // namespace

TImage::TImage(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    // No background of its own: the window's shows where there is no picture.
    viewport()->setAutoFillBackground(false);
    viewport()->setFocusPolicy(Qt::NoFocus);
    horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    SetFitted(true);
}

void TImage::SetPicture(const QImage& picture)
{
    if (picture.isNull()) {
        picture_ = QImage();
    } else {
        // The frames of one camera come one size after another: the memory of the last picture
        // is used again where no one else holds it.
        if (picture_.size() != picture.size() || !picture_.isDetached()) picture_ = NewRgbPicture(picture.size());
        CopyAsRgb(picture, picture_);
    }
    scaled_ = QImage();
    dragging_ = false;
    UpdateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void TImage::SetFitted(bool fitted)
{
    fitted_ = fitted;
    dragging_ = false;
    const Qt::ScrollBarPolicy policy = fitted ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
    UpdateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

QSize TImage::ShownSize() const
{
    if (picture_.isNull()) return {0, 0};
    if (!fitted_) return picture_.size();
    std::int32_t width = 0, height = 0;
    FitWithin(picture_.width(), picture_.height(), viewport()->width(), viewport()->height(), width, height);
    return {width, height};
}

void TImage::UpdateScrollBars()
{
    const QSize area = viewport()->size();
    const QSize extent = fitted_ || picture_.isNull() ? QSize(0, 0) : picture_.size();
    horizontalScrollBar()->setRange(0, std::max(0, extent.width() - area.width()));
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setRange(0, std::max(0, extent.height() - area.height()));
    verticalScrollBar()->setPageStep(area.height());
    viewport()->setCursor(Scrollable() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

bool TImage::Scrollable() const { return horizontalScrollBar()->maximum() > 0 || verticalScrollBar()->maximum() > 0; }

const QImage& TImage::FittedPicture()
{
    const QSize size = ShownSize();
    if (size == picture_.size()) return picture_;
    if (scaled_.size() != size) {
        scaled_ = QImage(size, QImage::Format_RGB888);
        ScaleDownRgb({picture_.constBits(), picture_.bytesPerLine(), picture_.width(), picture_.height()}, size.width(),
                     size.height(), scaled_.bits(), scaled_.bytesPerLine());
    }
    return scaled_;
}

void TImage::paintEvent(QPaintEvent* event)
{
    if (picture_.isNull()) return;
    QPainter painter(viewport());
    if (fitted_) {
        const QImage& shown = FittedPicture();
        if (!shown.isNull()) painter.drawImage(QPoint(0, 0), shown);
        return;
    }
    // Only the part of the picture that the area shows is drawn.
    const QPoint scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRect source = event->rect().translated(scrolled) & picture_.rect();
    if (!source.isEmpty()) painter.drawImage(source.topLeft() - scrolled, picture_, source);
}

void TImage::resizeEvent(QResizeEvent*)
{
    UpdateScrollBars(); // the fitted picture is made anew when it is drawn at the new size
}

void TImage::scrollContentsBy(int, int) { viewport()->update(); }

void TImage::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || picture_.isNull()) return QAbstractScrollArea::mouseDoubleClickEvent(event);
    SetFitted(!fitted_);
}

void TImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !Scrollable()) return QAbstractScrollArea::mousePressEvent(event);
    dragging_ = true;
    dragFrom_ = event->position().toPoint();
    dragScroll_ = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
    viewport()->setCursor(Qt::ClosedHandCursor);
}

void TImage::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_) return QAbstractScrollArea::mouseMoveEvent(event);
    // The picture follows the pointer: moving it right shows more of its left part.
    const QPoint moved = event->position().toPoint() - dragFrom_;
    horizontalScrollBar()->setValue(dragScroll_.x() - moved.x());
    verticalScrollBar()->setValue(dragScroll_.y() - moved.y());
}

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_ || event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    dragging_ = false;
    viewport()->setCursor(Scrollable() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

} // namespace nebulo
