// The default error report, the real message boxes, the info area and the fonts.
#include "platform/Errors.h"
#include "platform/MessageBox.h"
#include "platform/qt/ErrorReport.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Memo.h"
#include "platform/qt/MessageBoxes.h"
#include "tests/qt/QtTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace nebulo {
namespace {

using Messages = std::vector<test::RecordedMessage>;

// Exercises how errors and messages reach the user, and how text and fonts are adapted for
// display. A thrown error passes through RunHandler or the application's notify to the message
// hook, where a recorder takes the place of a dialog. The message box test installs the real boxes
// instead and answers them from a timer. The memo and font tests stand apart and share nothing
// with the others.
TEST(RunHandler, ReportsWhatEscapesAHandlerAndGoesOn)
{
    struct Case {
        const char* what;
        std::function<void()> handler;
        Messages messages;
    };
    // The null handler becomes an empty std::function. Calling it would throw
    // std::bad_function_call, so the empty message list shows that it is skipped rather than
    // called and reported.
    const Case cases[] = {
        {"NebuloError", [] { throw InOutError(); }, {{"Read beyond end of file", MessageKind::Error}}},
        {"std::exception", [] { throw std::runtime_error("disk on fire"); }, {{"disk on fire", MessageKind::Error}}},
        {"anything", [] { throw 42; }, {{"An unexpected error occurred", MessageKind::Error}}},
        {"no error", [] {}, {}},
        {"no handler", nullptr, {}},
    };
    for (const auto& c : cases) {
        // A fresh recorder per case keeps one case's message out of the next. The second
        // RunHandler call below must add nothing to it either.
        test::MessageRecorder recorder;
        bool nextRan = false;
        EXPECT_NO_THROW(RunHandler(c.handler)) << c.what;
        RunHandler([&nextRan] { nextRan = true; });
        EXPECT_EQ(recorder.Messages(), c.messages) << c.what;
        EXPECT_TRUE(nextRan) << c.what;
    }
}

// Throws from its event handling, as a handler that forgot RunHandler would.
class Thrower : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User) return QObject::event(event);
        // Counted before the throw, so the failed delivery counts too and the total of 2 proves
        // both events arrived.
        ++seen;
        if (seen == 1) throw FloatZeroDivide();
        return true;
    }
    int seen = 0;
};

TEST(TApplication, NotifyReportsAnErrorAndTheNextEventIsHandled)
{
    // The viewer's own application class is needed here, since the test relies on its notify to
    // catch what event() throws. The rest would mean nothing without it, hence the assert.
    ASSERT_NE(dynamic_cast<TApplication*>(QCoreApplication::instance()), nullptr);
    test::MessageRecorder recorder;
    Thrower thrower;
    // Qt takes ownership of posted events and deletes them after delivery, so they must come from
    // new.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    EXPECT_NO_THROW(QCoreApplication::sendPostedEvents(&thrower));
    EXPECT_EQ(thrower.seen, 2);
    EXPECT_EQ(recorder.Messages(), (Messages{{"Floating point division by zero", MessageKind::Error}}));
}

TEST(MessageBoxes, ModalBoxWithIconCaptionTextAndOneOkButton)
{
    struct Case {
        MessageKind kind;
        QMessageBox::Icon icon;
        const char* caption;
    };
    const Case cases[] = {
        {MessageKind::Error, QMessageBox::Critical, "Error"},
        {MessageKind::Information, QMessageBox::Information, "Information"},
    };
    InstallMessageBoxes();
    for (const auto& c : cases) {
        struct Seen {
            bool shown = false;
            bool modal = false;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            QString caption, text;
            Qt::TextFormat format = Qt::AutoText;
            QMessageBox::StandardButtons buttons;
            qsizetype buttonCount = 0;
        } seen;
        // Runs inside the box's own event loop: look at the box, then press its OK button.
        QTimer::singleShot(0, [&seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // With no box open, seen keeps its defaults and the check on seen.shown fails below.
            if (!box) return;
            seen = {true,           box->isModal(),     box->icon(),          box->windowTitle(), box->text(),
                    box->textFormat(), box->standardButtons(), box->buttons().size()};
            // One of the two branches must close the box. ShowMessageBox waits in the box's event
            // loop, so a box left open would hang the test.
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) QTest::mouseClick(ok, Qt::LeftButton);
            else box->reject();
        });
        // The timer has to be set before this call, which returns only after the box closes. The
        // literal is split because a hex escape takes in every hex digit after it, and "\xB0C"
        // would be read as one oversized character.
        ShowMessageBox("FITS Error: <b>&amp; \xB0" "C", c.kind); // a card's Latin-1 byte
        EXPECT_TRUE(seen.shown);
        EXPECT_TRUE(seen.modal);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.caption, c.caption);
        // The tag and the entity must come through literally. Under Qt's automatic format such
        // text could be taken for markup.
        EXPECT_EQ(seen.text, QString::fromUtf8("FITS Error: <b>&amp; \u00B0C"));
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(seen.buttonCount, 1);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box is gone once OK is pressed";
    }
    SetMessageHook(nullptr);
}

TEST(TMemo, AppendsAndClearsLines)
{
    TMemo memo;
    EXPECT_TRUE(memo.Lines().empty());
    // An empty string counts as a line of its own, both as the first line and between others.
    memo.Append("");
    memo.Append("Nebulo");
    memo.Append("");
    memo.Append("Temperature:  -20.0°C");
    EXPECT_EQ(memo.Lines(), (std::vector<std::string>{"", "Nebulo", "", "Temperature:  -20.0°C"}));
    memo.Clear();
    EXPECT_TRUE(memo.Lines().empty());
    memo.Append("No FITS File");
    EXPECT_EQ(memo.Lines(), (std::vector<std::string>{"No FITS File"}));
    memo.Append("caf\xE9.fit"); // a file name's Latin-1 byte reads as its character
    EXPECT_EQ(memo.Lines(), (std::vector<std::string>{"No FITS File", "caf\u00E9.fit"}));
    EXPECT_FALSE(memo.isReadOnly());
}

TEST(PixelFont, MissingWindowsFacesFallBackToMetricCompatibleOnes)
{
    struct Case {
        const char* family;
        int pixels;
        bool bold;
        const char* face;
    };
    // The last row asks for a face by its real name and must get it unchanged. The Liberation
    // fonts have to be installed for these cases to pass.
    const Case cases[] = {
        {"MS Sans Serif", 11, false, "Liberation Sans"},
        {"MS Sans Serif", 13, true, "Liberation Sans"},
        {"Courier New", 11, false, "Liberation Mono"},
        {"Liberation Serif", 12, false, "Liberation Serif"},
    };
    for (const auto& c : cases) {
        const QFont font = PixelFont(c.family, c.pixels, c.bold);
        // QFont only repeats what was asked for, while QFontInfo tells which font was really
        // matched, so the checks read the latter.
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), c.face) << c.family;
        EXPECT_EQ(info.pixelSize(), c.pixels) << c.family;
        EXPECT_EQ(info.bold(), c.bold) << c.family;
    }
}

} // namespace
} // namespace nebulo
