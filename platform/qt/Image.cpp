#include "platform/qt/Image.h"

#include "platform/LargePages.h"
#include "raster/FitWithin.h"
#include "raster/ZoomView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QStyle>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nebulo {

namespace {

// The copy the area keeps of picture: palette pictures byte for byte with their colour table,
// others as RGB, 3 bytes a pixel. The memory of the last picture is used again where it has the
// size and no one else holds it (the frames of one camera come one size after another).
void CopyPicture(const QImage& picture, QImage& kept)
{
    const bool indexed = picture.format() == QImage::Format_Indexed8;
    const QImage::Format format = indexed ? QImage::Format_Indexed8 : QImage::Format_RGB888;
    if (kept.size() != picture.size() || kept.format() != format || !kept.isDetached())
        kept = NewPicture(picture.size(), format, indexed ? 1 : 3);
    const QImage converted = indexed || picture.format() == QImage::Format_RGB888
                                 ? picture
                                 : picture.convertToFormat(QImage::Format_RGB888);
    const auto rowBytes = static_cast<std::size_t>(picture.width()) * (indexed ? 1 : 3);
    for (int y = 0; y < picture.height(); ++y) std::memcpy(kept.scanLine(y), converted.constScanLine(y), rowBytes);
    if (indexed) kept.setColorTable(picture.colorTable());
}

// The device pixels of a length in the area's coordinates: whole pixels inside it.
int DevicePixels(double length, double ratio) { return static_cast<int>(std::floor(length * ratio + 1e-6)); }

} // namespace

QImage NewPicture(QSize size, QImage::Format format, int bytesPerPixel)
{
    const qsizetype stride = (qsizetype{size.width()} * bytesPerPixel + 3) / 4 * 4; // Qt's rows start on 4 bytes
    auto* memory = static_cast<std::uint8_t*>(
        AllocateLargePages(static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height())));
    if (!memory) throw std::bad_alloc();
    return QImage(memory, size.width(), size.height(), stride, format, std::free, memory);
}

TImage::TImage(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    // No background of its own: the window's shows where there is no picture.
    viewport()->setAutoFillBackground(false);
    viewport()->setFocusPolicy(Qt::NoFocus);
    viewport()->setMouseTracking(true); // the line at the bottom edge follows the pointer
    horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SetFitted(true);
}

void TImage::SetPicture(const QImage& picture)
{
    makePicture_ = nullptr;
    if (picture.isNull())
        picture_ = QImage();
    else
        CopyPicture(picture, picture_);
    frame_ = picture_.size();
    SourceFromPicture();
    PictureChanged();
}

void TImage::TakePicture(QImage&& picture)
{
    makePicture_ = nullptr;
    if (picture.format() == QImage::Format_Indexed8 || picture.format() == QImage::Format_RGB888)
        picture_ = std::move(picture);
    else
        CopyPicture(picture, picture_);
    frame_ = picture_.size();
    SourceFromPicture();
    PictureChanged();
}

void TImage::TakeFrame(QSize size, std::function<QImage()> makePicture, TLargeBytes firstHalving, bool keepPlace)
{
    const bool samePlace = keepPlace && size == (picture_.isNull() ? frame_ : picture_.size());
    const QPoint place(horizontalScrollBar()->value(), verticalScrollBar()->value());
    TakeFrameAnew(size, std::move(makePicture), std::move(firstHalving));
    if (!samePlace) return;
    horizontalScrollBar()->setValue(place.x());
    verticalScrollBar()->setValue(place.y());
}

void TImage::TakeFrameAnew(QSize size, std::function<QImage()> makePicture, TLargeBytes firstHalving)
{
    const bool halved = size.width() > 1 && size.height() > 1 && size.width() % 2 == 0 && size.height() % 2 == 0 &&
                        firstHalving.size() == static_cast<std::size_t>(size.width() / 2) * static_cast<std::size_t>(size.height() / 2) * 3;
    if (size.isEmpty() || !makePicture || !halved) {
        // Nothing to start the reduced pictures from: the frame's picture now.
        TakePicture(makePicture && !size.isEmpty() ? makePicture() : QImage());
        return;
    }
    picture_ = QImage();
    frame_ = size;
    makePicture_ = std::move(makePicture);
    // The frame's picture is not there yet: level 0 stands for its size only until a view needs
    // its pixels.
    SetZoomSource(TIndexedView{nullptr, 0, size.width(), size.height(), {}}, source_);
    source_.halvings.push_back({size.width() / 2, size.height() / 2, std::move(firstHalving)});
    PictureChanged();
}

const QImage& TImage::Picture() const
{
    const_cast<TImage*>(this)->MakePicture();
    return picture_;
}

void TImage::MakePicture()
{
    if (!makePicture_) return;
    QImage picture = makePicture_();
    makePicture_ = nullptr;
    if (picture.format() == QImage::Format_Indexed8 || picture.format() == QImage::Format_RGB888)
        picture_ = std::move(picture);
    else
        CopyPicture(picture, picture_);
    // The halvings made already stay: they were made from the same pixels.
    std::vector<TZoomLevel> halvings = std::move(source_.halvings);
    SourceFromPicture();
    source_.halvings = std::move(halvings);
}

void TImage::SourceFromPicture()
{
    if (picture_.isNull()) {
        source_ = TZoomSource{};
    } else if (picture_.format() == QImage::Format_Indexed8) {
        TIndexedView view{picture_.constBits(), picture_.bytesPerLine(), picture_.width(), picture_.height(), {}};
        const QList<QRgb> table = picture_.colorTable(); // entries beyond the table stay black
        for (qsizetype i = 0; i < table.size() && i < 256; ++i)
            view.palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(qRed(table[i])),
                                                         static_cast<std::uint8_t>(qGreen(table[i])),
                                                         static_cast<std::uint8_t>(qBlue(table[i]))};
        SetZoomSource(view, source_);
    } else {
        SetZoomSource(TRgbView{picture_.constBits(), picture_.bytesPerLine(), picture_.width(), picture_.height()}, source_);
    }
}

void TImage::PictureChanged()
{
    shown_ = QImage();
    dragging_ = false;
    UpdateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    SetReadout({});
    viewport()->update();
}

double TImage::Ratio() const { return viewport()->devicePixelRatioF(); }

QSize TImage::AreaSize() const
{
    const double ratio = Ratio();
    return {DevicePixels(viewport()->width(), ratio), DevicePixels(viewport()->height(), ratio)};
}

QSize TImage::AreaFor(QSize shown) const
{
    // The scroll bars that a picture of this size brings take their room from the area.
    const double ratio = Ratio();
    const QRect whole = contentsRect();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    int width = whole.width(), height = whole.height();
    bool across = false, down = false;
    for (int pass = 0; pass < 2; ++pass) {
        across = shown.width() > DevicePixels(width, ratio);
        down = shown.height() > DevicePixels(height, ratio);
        width = whole.width() - (down ? bar : 0);
        height = whole.height() - (across ? bar : 0);
    }
    return {DevicePixels(width, ratio), DevicePixels(height, ratio)};
}

double TImage::FittedScale() const
{
    // The whole area, as the fitted view has it without scroll bars: the ladder stays the same
    // when they come and go.
    const double ratio = Ratio();
    const QSize area(DevicePixels(contentsRect().width(), ratio), DevicePixels(contentsRect().height(), ratio));
    return nebulo::FittedScale(frame_.width(), frame_.height(), area.width(), area.height());
}

double TImage::Scale() const { return fitted_ ? FittedScale() : scale_; }

QSize TImage::ShownSize() const
{
    if (frame_.isEmpty()) return {0, 0};
    if (fitted_) {
        const QSize area = AreaSize();
        std::int32_t width = 0, height = 0;
        FitWithin(frame_.width(), frame_.height(), area.width(), area.height(), width, height);
        return {width, height};
    }
    return {ZoomedSize(frame_.width(), scale_), ZoomedSize(frame_.height(), scale_)};
}

QPoint TImage::Offset() const { return {horizontalScrollBar()->value(), verticalScrollBar()->value()}; }

void TImage::SetFitted(bool fitted) { SetZoom(fitted, 1.0); }

void TImage::SetZoom(bool fitted, double scale)
{
    fitted_ = fitted;
    scale_ = std::clamp(scale, kLeastZoom, kMostZoom);
    dragging_ = false;
    UpdateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void TImage::ZoomAbout(double scale, QPointF anchor)
{
    const double fitted = FittedScale();
    scale = std::clamp(scale, std::min(kLeastZoom, fitted), kMostZoom);
    const double ratio = Ratio();
    const QSize before = ShownSize();
    const QPointF device(anchor.x() * ratio, anchor.y() * ratio);
    const QPoint offset = Offset();
    double frameX = FramePoint(frame_.width(), before.width(), offset.x() + device.x());
    double frameY = FramePoint(frame_.height(), before.height(), offset.y() + device.y());
    // Steps one after another at the same place keep the frame point of the first: the rounding
    // of each step to whole pixels does not add up.
    if (anchor == anchorAt_ && offset == anchorOffset_ && Scale() == anchorScale_) {
        frameX = anchorFrame_.x();
        frameY = anchorFrame_.y();
    }
    fitted_ = scale == fitted;
    scale_ = scale;
    dragging_ = false;
    UpdateScrollBars();
    const QSize after = ShownSize(), area = AreaFor(after);
    horizontalScrollBar()->setValue(OffsetKeeping(frame_.width(), after.width(), area.width(), frameX, device.x()));
    verticalScrollBar()->setValue(OffsetKeeping(frame_.height(), after.height(), area.height(), frameY, device.y()));
    anchorAt_ = anchor;
    anchorFrame_ = {frameX, frameY};
    anchorOffset_ = Offset();
    anchorScale_ = Scale();
    viewport()->update();
    Zoomed();
}

void TImage::ZoomIn() { ZoomAbout(nebulo::ZoomIn(FittedScale(), Scale()), QRectF(viewport()->rect()).center()); }
void TImage::ZoomOut() { ZoomAbout(nebulo::ZoomOut(FittedScale(), Scale()), QRectF(viewport()->rect()).center()); }
void TImage::ShowOwnSize() { ZoomAbout(1.0, QRectF(viewport()->rect()).center()); }

void TImage::Zoomed()
{
    // The pointer now stands over another pixel, or over none.
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->underMouse() && viewport()->rect().contains(pointer)) FollowPointer(pointer);
    if (OnZoomChanged) OnZoomChanged();
}

void TImage::UpdateScrollBars()
{
    const QSize extent = ShownSize();
    const QSize area = AreaFor(extent);
    const double ratio = Ratio();
    horizontalScrollBar()->setRange(0, std::max(0, extent.width() - area.width()));
    horizontalScrollBar()->setPageStep(std::max(1, area.width()));
    horizontalScrollBar()->setSingleStep(std::max(1, static_cast<int>(20 * ratio)));
    verticalScrollBar()->setRange(0, std::max(0, extent.height() - area.height()));
    verticalScrollBar()->setPageStep(std::max(1, area.height()));
    verticalScrollBar()->setSingleStep(std::max(1, static_cast<int>(20 * ratio)));
    viewport()->setCursor(Scrollable() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

bool TImage::Scrollable() const { return horizontalScrollBar()->maximum() > 0 || verticalScrollBar()->maximum() > 0; }

bool TImage::PixelAt(QPointF at, QPoint& pixel) const
{
    if (frame_.isEmpty()) return false;
    const double ratio = Ratio();
    const QSize shown = ShownSize();
    const QPoint offset = Offset();
    // The centre of the device pixel under the point: the picture pixel drawn there.
    const double x = std::floor(at.x() * ratio) + 0.5 + offset.x();
    const double y = std::floor(at.y() * ratio) + 0.5 + offset.y();
    const QSize area = AreaSize();
    if (x - offset.x() >= area.width() || y - offset.y() >= area.height()) return false;
    const std::int32_t column = FramePixelAt(frame_.width(), shown.width(), x);
    const std::int32_t row = FramePixelAt(frame_.height(), shown.height(), y);
    if (column < 0 || row < 0) return false;
    pixel = {column, row};
    return true;
}

QRect TImage::ReadoutRect() const
{
    const int height = fontMetrics().height() + 4;
    return {0, viewport()->height() - height, viewport()->width(), height};
}

void TImage::SetReadout(const QString& text)
{
    if (text == readout_) return;
    readout_ = text;
    viewport()->update(ReadoutRect());
}

void TImage::FollowPointer(QPointF at)
{
    QPoint pixel;
    if (!PixelAt(at, pixel)) return SetReadout({});
    SetReadout(OnReadout ? OnReadout(pixel.x() + 1, pixel.y() + 1) : QString());
}

void TImage::paintEvent(QPaintEvent* event)
{
    if (frame_.isEmpty()) return;
    QPainter painter(viewport());
    const double ratio = Ratio();
    const QSize shown = ShownSize(), area = AreaSize();
    const QPoint offset = Offset();
    const int width = std::min(area.width(), shown.width() - offset.x());
    const int height = std::min(area.height(), shown.height() - offset.y());
    if (width > 0 && height > 0) {
        // The part that the area shows, made again only when the zoom, the place or the area
        // changed (not when only the line at the bottom edge is drawn anew).
        if (shown_.isNull() || shown != shownSize_ || offset != shownOffset_ || shown_.size() != QSize(width, height) ||
            shown_.devicePixelRatio() != ratio) {
            if (shown_.size() != QSize(width, height) || !shown_.isDetached())
                shown_ = QImage(width, height, QImage::Format_RGB888);
            if (makePicture_ && ((shown.width() >= frame_.width() && shown.height() >= frame_.height()) ||
                                 LevelFor(source_, shown.width(), shown.height()) == 0))
                MakePicture();
            RenderZoomed(source_, shown.width(), shown.height(), {offset.x(), offset.y(), width, height}, shown_.bits(),
                         shown_.bytesPerLine());
            shown_.setDevicePixelRatio(ratio);
            shownSize_ = shown;
            shownOffset_ = offset;
        }
        painter.drawImage(QPointF(0, 0), shown_);
    }
    if (!marks_.empty() && !shown.isEmpty()) {
        // Each mark in device pixels of the shown picture, less the part scrolled away, in the
        // painter's own units.
        const double sx = static_cast<double>(shown.width()) / frame_.width(), sy = static_cast<double>(shown.height()) / frame_.height();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(60, 255, 60), 1.0));
        painter.setBrush(Qt::NoBrush);
        for (const TMark& mark : marks_) {
            const double x = (mark.x * sx - offset.x()) / ratio, y = (mark.y * sy - offset.y()) / ratio;
            const double r = std::max(mark.radius * std::sqrt(sx * sy), 4.0) / ratio;
            if (x + r < 0 || y + r < 0 || x - r > viewport()->width() || y - r > viewport()->height()) continue;
            painter.drawEllipse(QPointF(x, y), r, r);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    if (!readout_.isEmpty() && event->rect().intersects(ReadoutRect())) {
        // A dark strip that lets the picture show through, the line in white upon it.
        const QRect strip = ReadoutRect();
        painter.fillRect(strip, QColor(0, 0, 0, 160));
        painter.setPen(Qt::white);
        painter.drawText(strip.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, readout_);
    }
}

void TImage::SetMarks(std::vector<TMark> marks)
{
    marks_ = std::move(marks);
    viewport()->update();
}

void TImage::resizeEvent(QResizeEvent*)
{
    UpdateScrollBars(); // the fitted picture is made anew when it is drawn at the new size
}

void TImage::scrollContentsBy(int, int) { viewport()->update(); }

void TImage::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || frame_.isEmpty()) return QAbstractScrollArea::mouseDoubleClickEvent(event);
    if (fitted_) {
        // 100 %, the point clicked in the middle of the area.
        const double ratio = Ratio();
        const QSize before = ShownSize();
        const QPoint offset = Offset();
        const QPointF at = event->position();
        const double frameX = FramePoint(frame_.width(), before.width(), offset.x() + at.x() * ratio);
        const double frameY = FramePoint(frame_.height(), before.height(), offset.y() + at.y() * ratio);
        fitted_ = false;
        scale_ = 1.0;
        dragging_ = false;
        UpdateScrollBars();
        const QSize area = AreaFor(ShownSize());
        horizontalScrollBar()->setValue(
            OffsetKeeping(frame_.width(), frame_.width(), area.width(), frameX, area.width() / 2.0));
        verticalScrollBar()->setValue(
            OffsetKeeping(frame_.height(), frame_.height(), area.height(), frameY, area.height() / 2.0));
        viewport()->update();
        Zoomed();
    } else {
        SetFitted(true);
        Zoomed();
    }
}

void TImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !Scrollable()) return QAbstractScrollArea::mousePressEvent(event);
    dragging_ = true;
    dragFrom_ = event->position().toPoint();
    dragScroll_ = Offset();
    viewport()->setCursor(Qt::ClosedHandCursor);
}

void TImage::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_) {
        // The picture follows the pointer: moving it right shows more of its left part.
        const QPoint moved = event->position().toPoint() - dragFrom_;
        const double ratio = Ratio();
        horizontalScrollBar()->setValue(dragScroll_.x() - static_cast<int>(std::lround(moved.x() * ratio)));
        verticalScrollBar()->setValue(dragScroll_.y() - static_cast<int>(std::lround(moved.y() * ratio)));
    }
    FollowPointer(event->position());
}

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_ || event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    dragging_ = false;
    viewport()->setCursor(Scrollable() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void TImage::wheelEvent(QWheelEvent* event)
{
    const QPoint turn = event->angleDelta();
    if (frame_.isEmpty()) return event->ignore();
    event->accept();
    if (event->modifiers() & Qt::ShiftModifier || turn.y() == 0) {
        // Moves the picture: up and down with Shift (sideways where the wheel turns sideways).
        const int lines = QApplication::wheelScrollLines();
        const int across = turn.x() != 0 ? turn.x() : 0, down = turn.x() != 0 ? 0 : turn.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - across * lines * horizontalScrollBar()->singleStep() / 120);
        verticalScrollBar()->setValue(verticalScrollBar()->value() - down * lines * verticalScrollBar()->singleStep() / 120);
        FollowPointer(event->position());
        return;
    }
    // One step per notch of 120; finer wheels add up to a notch.
    wheelTurn_ += turn.y() / 120.0;
    double scale = Scale();
    const double fitted = FittedScale();
    while (wheelTurn_ >= 1) {
        scale = nebulo::ZoomIn(fitted, scale);
        wheelTurn_ -= 1;
    }
    while (wheelTurn_ <= -1) {
        scale = nebulo::ZoomOut(fitted, scale);
        wheelTurn_ += 1;
    }
    if (scale != Scale()) ZoomAbout(scale, event->position());
}

void TImage::contextMenuEvent(QContextMenuEvent* event)
{
    if (!OnContextMenu) return event->ignore();
    OnContextMenu(event->globalPos());
}

bool TImage::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave) SetReadout({});
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace nebulo
