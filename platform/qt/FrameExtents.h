// The frame that the window manager of an X11 display puts around a top-level window.
#pragma once

#include <QMargins>
#include <QObject>

#include <functional>
#include <memory>

class QWidget;

namespace nebulo {

// Tells changed the extents of window's frame (left, top, right, bottom, in pixels) each time the
// window manager of an X11 display sets them, as long as the watch lives; on other platforms it
// tells nothing. A window manager may frame a window only after mapping it, and Qt then goes on
// believing it has no frame, so the extents are read from the window's _NET_FRAME_EXTENTS
// property when the X server reports a change of it. The watch is a child of window.
class TFrameWatch : public QObject {
public:
    TFrameWatch(QWidget* window, std::function<void(QMargins)> changed);
    ~TFrameWatch() override;

private:
    class Filter;
    std::unique_ptr<Filter> filter_;
};

} // namespace nebulo
