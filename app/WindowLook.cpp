#include "app/WindowLook.h"

#include "platform/qt/Fonts.h"

#include <QEvent>
#include <QPalette>
#include <QWindow>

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
        if (stage_ == Stage::Shown && watched == window_ && event->type() == QEvent::Show && !event->spontaneous()) {
            Apply();
            stage_ = Stage::Framed;
            window_->removeEventFilter(this);
            if (QWindow* handle = window_->windowHandle()) handle->installEventFilter(this);
        } else if (stage_ == Stage::Framed && event->type() == QEvent::Expose && watched == window_->windowHandle()) {
            stage_ = Stage::Done;
            watched->removeEventFilter(this);
            if (window_->frameGeometry() != QRect(place_(), outer_)) Apply();
        }
        return false;
    }

private:
    enum class Stage { Shown, Framed, Done };

    void Apply()
    {
        SetOuterSize(window_, outer_.width(), outer_.height());
        window_->move(place_()); // a window's position is its frame's
    }

    QWidget* window_;
    QSize outer_;
    std::function<QPoint()> place_;
    Stage stage_ = Stage::Shown;
};

} // namespace

void PlaceOnFirstShow(QWidget* window, QSize outer, std::function<QPoint()> place)
{
    new TFirstPlacement(window, outer, std::move(place));
}

} // namespace nebulo
