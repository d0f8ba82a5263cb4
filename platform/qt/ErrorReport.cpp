/*
 * Turns exceptions into error boxes at two levels: RunHandler around a single callback, and
 * TApplication::notify around Qt's delivery of an event. Both show the what() text of a
 * std::exception and one fixed text for anything else.
 */
#include "platform/qt/ErrorReport.h"

#include "platform/MessageBox.h"

namespace nebulo {

namespace {
// Only something that is not a std::exception comes without a message of its own.
constexpr const char* kUnknownError = "An unexpected error occurred";
} // namespace

void ReportError(const std::exception& error) { ShowMessageBox(error.what(), MessageKind::Error); }

void RunHandler(const std::function<void()>& handler)
{
    // Calling an empty std::function throws std::bad_function_call, which would show up as an
    // error box.
    if (!handler) return;
    try {
        handler();
    } catch (const std::exception& error) {
        ReportError(error);
    } catch (...) {
        ShowMessageBox(kUnknownError, MessageKind::Error);
    }
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ReportError(error);
    } catch (...) {
        ShowMessageBox(kUnknownError, MessageKind::Error);
    }
    // Reached only after an exception: the event is reported as not handled.
    return false;
}

} // namespace nebulo
