// A click in the main window's file list: the info area, the picture, the header button, and
// the message boxes on the way.
#include "tests/windows/Frames.h"
#include "tests/windows/WindowFixture.h"

#include <QScrollBar>

namespace nebulo {
namespace {

using test::kStartLines;
using test::Lines;
using test::MainState;
using test::RecordedMessage;
using Messages = std::vector<RecordedMessage>;


class Selection : public test::WindowTest {
protected:
    void SetUp() override
    {
        for (const auto& frame : Shown()) dir.Write(frame.name, frame.bytes);
        dir.Write("~copy.fit", test::Whirlpool().bytes);
        dir.Write("observing log.fit", "Observing log, 2026-12-01\r\nSeeing 2.5\", transparency good.\r\n");
        dir.Write("empty.fts", "");
        dir.Write("refused.fit", test::RefusedHeader());
        dir.Write("cut.fit", test::TruncatedData());
        dir.Write("blank cube.fits.gz", test::BlankCubeExtension());
        dir.Write("zero rows.fit", test::ZeroRows());
        Open(dir.Path());
    }

    static std::vector<test::Frame> Shown()
    {
        return {test::Whirlpool(), test::Ngc7000(), test::WideFrame(), test::Narrow()};
    }
};

TEST_F(Selection, FitsFramesShowTheirSummaryPictureAndHeaderButton)
{
    struct How {
        const char* what;
        std::function<void(const std::string&)> select;
    };
    const How hows[] = {
        {"mouse", [](const std::string& name) { Select(name); }},
        // The keyboard: the entry below is picked with the mouse first, then Up walks onto it.
        {"keyboard",
         [this](const std::string& name) {
             TFileListBox& list = *HauptForm->FileListBox;
             const int row = test::RowOf(list, name);
             ASSERT_LT(row + 1, list.count());
             Select(list.item(row + 1)->text().toStdString());
             messages.Clear();
             QTest::keyClick(&list, Qt::Key_Up);
             ASSERT_EQ(list.currentRow(), row);
         }},
    };
    for (const auto& how : hows) {
        for (const auto& frame : Shown()) {
            SCOPED_TRACE(std::string(how.what) + " selects " + frame.name);
            messages.Clear();
            how.select(frame.name);
            EXPECT_EQ(State(), (MainState{frame.lines, true, frame.picture, true}));
            EXPECT_EQ(messages.Messages(), Messages{});
            EXPECT_FALSE(HeaderForm->isVisible()) << "the header window opens only on request";
        }
    }
}

// The picture stands at the image area's top-left corner at its own size: neither stretched nor
// centred, the window's teal around it, and it is the frame (dark on the left, bright on the right).
TEST_F(Selection, PictureIsDrawnAtItsOwnSizeFromTheTopLeft)
{
    Select("Whirlpool M51.fit");
    const QImage picture = HauptForm->Bild->Picture().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(100, 100));
    EXPECT_EQ(picture.pixelColor(0, 50), QColor(0, 0, 0)) << "the left columns are at the low level";
    EXPECT_EQ(picture.pixelColor(99, 50), QColor(252, 252, 252)) << "the right columns are at the high level";

    const QImage shot = Shot(*HauptForm);
    const QPoint origin = HauptForm->Bild->geometry().topLeft();
    ASSERT_EQ(origin, QPoint(208, 8));
    for (int y = 0; y < picture.height(); y += 5)
        for (int x = 0; x < picture.width(); x += 3)
            ASSERT_EQ(shot.pixelColor(origin + QPoint(x, y)), picture.pixelColor(x, y)) << x << "," << y;
    for (const QPoint beside : {QPoint(100, 0), QPoint(200, 50), QPoint(370, 288), QPoint(0, 100), QPoint(99, 200)})
        EXPECT_EQ(shot.pixelColor(origin + beside), test::kTeal) << beside.x() << "," << beside.y();
}

// A picture larger than the image area is shown whole: 400 x 200 scaled to 371 x 186 (the width
// limits: 200 x 371 / 400 = 185.5, halves up), from the area's top-left corner, the window's teal
// below it.
TEST_F(Selection, AWiderPictureIsShownWholeScaledDown)
{
    Select("wide frame.FTS");
    const QImage picture = HauptForm->Bild->Picture().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(400, 200));
    const QColor grey = picture.pixelColor(0, 0);
    ASSERT_NE(grey, QColor(0, 128, 128));
    const QImage shot = Shot(*HauptForm);
    const QRect area = HauptForm->Bild->geometry();
    ASSERT_EQ(area.size(), QSize(371, 289));
    for (const QPoint inside : {QPoint(0, 0), QPoint(370, 0), QPoint(0, 185), QPoint(370, 185), QPoint(200, 150)})
        EXPECT_EQ(shot.pixelColor(area.topLeft() + inside), grey) << inside.x() << "," << inside.y();
    for (const QPoint below : {QPoint(0, 186), QPoint(370, 186), QPoint(200, 288)})
        EXPECT_EQ(shot.pixelColor(area.topLeft() + below), test::kTeal) << below.x() << "," << below.y();
}

// Every way a selection can end without a picture, each tried on a fresh window and right after
// a frame was shown: the info area, the picture and the header button, and the message boxes.
TEST_F(Selection, FilesThatAreNotShown)
{
    struct Case {
        const char* name;
        Lines lines;
        Messages messages;
    };
    const Case cases[] = {
        // Not FITS: one line, no message.
        {"observing log.fit", {"No FITS File"}, {}},
        {"~copy.fit", {"No FITS File"}, {}},
        {"empty.fts", {"No FITS File"}, {}},
        // A refused header: the reader's message, nothing in the info area.
        {"refused.fit", {}, {{"FITS Error: BITPIX = 24", MessageKind::Error}}},
        // Errors raised on the way: the default error report, the window as the first step left it.
        {"cut.fit", {}, {{"Read beyond end of file: the file ends before its image data do", MessageKind::Error}}},
        {"zero rows.fit", {}, {{"Floating point division by zero: a frame of 3 x 0 pixels has no display size", MessageKind::Error}}},
    };
    for (const auto& c : cases) {
        for (const bool afterShown : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (afterShown ? " after a shown frame" : " first"));
            Open(dir.Path());
            // The image area gives up the last frame's picture (and the memory behind it) when
            // the next selection starts: a hidden area holds none.
            const QSize kept;
            if (afterShown) {
                Select("Whirlpool M51.fit");
                ASSERT_TRUE(State().pictureShown);
            }
            messages.Clear();
            Select(c.name);
            EXPECT_EQ(State(), (MainState{c.lines, false, kept, false}));
            EXPECT_EQ(messages.Messages(), c.messages);

            // The window goes on: the next selection is handled as usual.
            messages.Clear();
            Select("ngc7000.fts");
            EXPECT_EQ(State(), (MainState{test::Ngc7000().lines, true, {4, 3}, true}));
            EXPECT_EQ(messages.Messages(), Messages{});
        }
    }
}

// A gzipped cube in an image extension with a blank pixel: nine lines, more than the info area
// shows, so that a vertical scroll bar appears; a six-line summary needs none.
TEST_F(Selection, ExtraLinesAfterTheSummaryAndTheInfoAreasScrollBar)
{
    Select("blank cube.fits.gz");
    const Lines lines = {"blank cube.fits.gz", "Size: 3 x 2", "Exposed on: 12.05.2003 at 22:10:05",
                         "Duration of exposure:  0.000\"", "Temperature:    0.0\u00B0C", "Min/Max pixel: 10 - 50",
                         "Plane 1 of 2", "Extension 1 (SCI)", "Blank pixels: 1"};
    EXPECT_EQ(State(), (MainState{lines, true, QSize(3, 2), true}));
    EXPECT_EQ(messages.Messages(), Messages{});
    QCoreApplication::processEvents();
    EXPECT_TRUE(HauptForm->Memo->verticalScrollBar()->isVisible()) << "nine lines do not fit";

    // The header window lists the primary header's cards, then the extension's.
    PressHeaderButton();
    const Lines listed = HeaderForm->HeaderMemo->Lines();
    ASSERT_EQ(listed.size(), 73u);
    EXPECT_EQ(listed[0], fits::Card("SIMPLE  =                    T"));
    EXPECT_EQ(listed[36], fits::StringCard("XTENSION", "IMAGE"));
    EXPECT_EQ(listed[72], "--- 72 lines ---");

    Select("Whirlpool M51.fit");
    EXPECT_EQ(test::InfoLines().size(), 6u);
    QCoreApplication::processEvents();
    EXPECT_FALSE(HauptForm->Memo->verticalScrollBar()->isVisible()) << "six lines fit";
}

// A name whose "é" is a Latin-1 byte, beside the same name in UTF-8: both are listed and read
// alike, and each click opens its own file and shows its name readably in the summary and in the
// header window's caption.
TEST_F(Selection, NamesThatAreNoUtf8AreListedSelectedAndShown)
{
    test::TempDir names;
    names.Write("caf\xE9.fit", test::Whirlpool().bytes);
    names.Write("caf\xC3\xA9.fit", test::Ngc7000().bytes);
    Open(names.Path());
    TFileListBox& list = *HauptForm->FileListBox;
    ASSERT_EQ(test::Texts(list), (Lines{"caf\u00E9.fit", "caf\u00E9.fit"}));
    const std::string shown = "caf\u00E9.fit";
    const std::string directory = list.Directory();
    struct Case {
        int row;
        std::string bytes;
        test::Frame frame;
    };
    const Case cases[] = {{1, "caf\xE9.fit", test::Whirlpool()}, {0, "caf\xC3\xA9.fit", test::Ngc7000()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        test::ClickEntry(list, c.row);
        EXPECT_EQ(list.SelectedPath(), directory + "/" + c.bytes);
        Lines lines = c.frame.lines;
        lines.front() = shown;
        EXPECT_EQ(State(), (MainState{lines, true, c.frame.picture, true}));
        PressHeaderButton();
        EXPECT_EQ(test::ShownCaption(*HeaderForm), "FITS Header " + directory + "/" + shown);
    }
    EXPECT_EQ(messages.Messages(), Messages{});
}

TEST_F(Selection, ADisabledHeaderButtonOpensNothing)
{
    for (const char* name : {"", "observing log.fit", "refused.fit", "cut.fit"}) {
        SCOPED_TRACE(name);
        if (*name) Select(name);
        ASSERT_FALSE(HauptForm->HeaderButton->isEnabled());
        PressHeaderButton();
        EXPECT_FALSE(HeaderForm->isVisible());
    }
}

TEST_F(Selection, StartUpLinesStayUntilTheFirstSelection)
{
    EXPECT_EQ(State(), (MainState{kStartLines, true, {}, false})) << "an empty image area, shown";
    Select("observing log.fit");
    EXPECT_EQ(test::InfoLines(), Lines{"No FITS File"});
}

} // namespace
} // namespace nebulo
