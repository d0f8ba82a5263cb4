// The default error report. An error that escapes an event handler is shown to the user in an
// error message box with its message, and the program goes on with the next event.
//
// Every handler of the windows runs through RunHandler, which catches at the handler's own
// boundary: an exception must never unwind through Qt's event dispatch, which is not built to
// pass it on and would leak, or end the event loop. TApplication's notify() is the last safety
// net for an exception that got past a handler that forgot RunHandler.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>

namespace nebulo {

// Shows error's message (its what() text) in an error message box.
void ReportError(const std::exception& error);

// Runs handler and reports any exception that leaves it, std::exception (NebuloError
// included) or anything else, then returns normally. An empty handler does nothing.
void RunHandler(const std::function<void()>& handler);

// The application object of the viewer: QApplication whose event delivery reports an
// exception instead of letting it through.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace nebulo
