/*
 * Watches the application's raw X11 events for changes of _NET_FRAME_EXTENTS on one window and
 * hands the four widths to a callback. The constructor of TFrameWatch installs the filter and
 * queues a first read; each matching event queues another, so the callback runs from the event
 * loop and not inside the filter. Where Qt is built without xcb or runs on another platform,
 * filter_ stays null and nothing is told.
 */
#include "platform/qt/FrameExtents.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qtguiglobal.h>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

#include <utility>

namespace nebulo {

#if QT_CONFIG(xcb)

class TFrameWatch::Filter : public QAbstractNativeEventFilter {
public:
    Filter(QObject* owner, xcb_connection_t* connection, xcb_window_t window, std::function<void(QMargins)> changed)
        : owner_(owner), connection_(connection), window_(window), changed_(std::move(changed))
    {
        static const char kName[] = "_NET_FRAME_EXTENTS";
        // The 0 lets the server create the atom if no client has named it yet, so that it is known
        // even before a window manager uses it. The length leaves out the closing zero byte.
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection_, 0, sizeof kName - 1, kName);
        if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr)) {
            extents_ = reply->atom;
            std::free(reply);
        }
    }

    // Returns false on every path: the filter only looks on, and Qt still handles the event.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (extents_ == XCB_ATOM_NONE || eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event that a client sent with SendEvent; it is masked off so that
        // both kinds compare equal to the type.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        xcb_property_notify_event_t notify;
        std::memcpy(&notify, event, sizeof notify);
        if (notify.window != window_ || notify.atom != extents_ || notify.state != XCB_PROPERTY_NEW_VALUE) return false;
        // Told after Qt has handled the event, outside its event dispatch.
        QMetaObject::invokeMethod(owner_, [this] { Read(); }, Qt::QueuedConnection);
        return false;
    }

    // Reads the property and tells its value; a window without it tells nothing.
    void Read()
    {
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(connection_, 0, window_, extents_, XCB_ATOM_CARDINAL, 0, 4);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
        if (!reply) return;
        if (reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && reply->value_len == 4) {
            std::uint32_t value[4]; // left, right, top, bottom
            std::memcpy(value, xcb_get_property_value(reply), sizeof value);
            // The values are copied out by now, and freeing the reply before the callback keeps an
            // exception from there from leaking it.
            std::free(reply);
            // The property's order differs from that of QMargins (left, top, right, bottom): the
            // values 1, 2, 30, 4 become QMargins(1, 30, 2, 4).
            changed_(QMargins(static_cast<int>(value[0]), static_cast<int>(value[2]), static_cast<int>(value[1]),
                              static_cast<int>(value[3])));
            return;
        }
        std::free(reply);
    }

private:
    // Context of the queued reads: one still pending when the watch is destroyed is dropped, so it
    // cannot reach a filter that is gone.
    QObject* owner_;
    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t extents_ = XCB_ATOM_NONE;
    std::function<void(QMargins)> changed_;
};

TFrameWatch::TFrameWatch(QWidget* window, std::function<void(QMargins)> changed) : QObject(window)
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    // winId() creates the native window if there is none yet, so there is an id to watch before
    // the window is shown.
    filter_ = std::make_unique<Filter>(this, x11->connection(), static_cast<xcb_window_t>(window->winId()),
                                       std::move(changed));
    QCoreApplication::instance()->installNativeEventFilter(filter_.get());
    // The window manager may have framed the window already.
    QMetaObject::invokeMethod(this, [this] { filter_->Read(); }, Qt::QueuedConnection);
}

#else

// Empty but complete, since unique_ptr needs the full type to delete it.
class TFrameWatch::Filter {};

TFrameWatch::TFrameWatch(QWidget* window, std::function<void(QMargins)>) : QObject(window) {}

#endif

// Defined here, where Filter is complete. The filter is taken out of the application before
// filter_ is destroyed; at shutdown the application may be gone already.
TFrameWatch::~TFrameWatch()
{
#if QT_CONFIG(xcb)
    if (filter_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(filter_.get());
#endif
}

} // namespace nebulo
