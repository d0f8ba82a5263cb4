#include "app/WindowLook.h"

#include "platform/qt/Fonts.h"
#include "platform/qt/FrameExtents.h"

#include <QEvent>
#include <QMargins>
#include <QPalette>
#include <QPointer>

#include <utility>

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

namespace {

class TFirstPlacement : public QObject {
public:
    TFirstPlacement(QWidget* window, QSize outer, std::function<QPoint()> place)
        : QObject(window), window_(window), outer_(outer), place_(std::move(place))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_ || event->type() != QEvent::Show || event->spontaneous()) return false;
        window_->removeEventFilter(this);
        // With the frame the window has now (none yet on a window system that frames windows
        // only once they are mapped). The minimum first: it would hold the window larger.
        window_->setMinimumSize(outer_.shrunkBy(Margins()));
        SetOuterSize(window_, outer_.width(), outer_.height());
        window_->move(place_()); // a window's position is its frame's
        applied_ = Margins();
        if (!applied_.isNull()) return false;
        // Once more inside the frame the window manager gives it.
        watch_ = new TFrameWatch(window_, [this](QMargins frame) {
            if (frame == applied_) return;
            applied_ = frame;
            window_->setMinimumSize(outer_.shrunkBy(frame));
            const QPoint corner = place_();
            window_->setGeometry(corner.x() + frame.left(), corner.y() + frame.top(),
                                 outer_.width() - frame.left() - frame.right(),
                                 outer_.height() - frame.top() - frame.bottom());
            if (!frame.isNull() && watch_) watch_->deleteLater();
        });
        return false;
    }

private:
    QMargins Margins() const
    {
        const QRect frame = window_->frameGeometry(), inner = window_->geometry();
        return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                frame.bottom() - inner.bottom()};
    }

    QWidget* window_;
    QSize outer_;
    std::function<QPoint()> place_;
    QMargins applied_; // the frame's extents the window was last placed in
    QPointer<TFrameWatch> watch_;
};

} // namespace

void PlaceOnFirstShow(QWidget* window, QSize outer, std::function<QPoint()> place)
{
    window->setMinimumSize(outer);
    new TFirstPlacement(window, outer, std::move(place));
}

} // namespace nebulo
