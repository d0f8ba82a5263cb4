/*
 * Shows messages as modal Qt boxes once InstallMessageBoxes has registered ShowModalBox as the
 * message hook.
 */
#include "platform/qt/MessageBoxes.h"

#include "platform/MessageBox.h"
#include "platform/qt/NameText.h"

#include <QApplication>
#include <QMessageBox>

namespace nebulo {

namespace {

void ShowModalBox(const std::string& text, MessageKind kind)
{
    const bool error = kind == MessageKind::Error;
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information,
                    error ? QStringLiteral("Error") : QStringLiteral("Information"), NameText(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText); // a FITS card may hold "<" or "&"
    // Runs a nested event loop: the caller waits here until the box closes, while timers and
    // repaints still run.
    box.exec();
}

} // namespace

void InstallMessageBoxes() { SetMessageHook(ShowModalBox); }

} // namespace nebulo
