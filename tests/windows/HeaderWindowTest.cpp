// The header window: how it looks, what the main window's "FITS-Header" button puts into it, and
// its own "Exit".
#include "tests/windows/Frames.h"
#include "tests/windows/WindowFixture.h"

#include <QApplication>
#include <QFontInfo>
#include <QScrollBar>

namespace nebulo {
namespace {

namespace fs = std::filesystem;
using test::Lines;

using test::kTeal;

// Extra cards numbered from first on, as "HISTORY n".
std::vector<std::string> HistoryCards(int count)
{
    std::vector<std::string> cards;
    for (int i = 1; i <= count; ++i) cards.push_back(fits::Card("HISTORY step " + std::to_string(i)));
    return cards;
}

// The header window's lines for a header: the cards as listed, then the count line.
Lines Listing(const std::vector<std::string>& cards)
{
    // ListedCards pads to whole blocks of 36 cards, and the count is taken before its own line is
    // added. Ten cards thus give "--- 36 lines ---" as the 37th line.
    Lines lines = test::ListedCards(cards);
    lines.push_back("--- " + std::to_string(lines.size()) + " lines ---");
    return lines;
}

// One frame of the listing test. The count is written out by hand rather than computed, so that it
// checks the padding in Listing as well as the window.
struct Header {
    std::string name;
    std::vector<std::string> extra; // cards between the mandatory ones and END
    std::size_t count;              // the number the count line gives
};

// Fills the temporary folder with one file for each entry of Headers, two frames of known summary
// lines and a text file that is no FITS file, and only then opens the main window on it, so that
// the tests can select the files by name.
class HeaderWindow : public test::WindowTest {
protected:
    void SetUp() override
    {
        for (const auto& header : Headers()) dir.Write(header.name, test::FrameWithCards(header.extra));
        dir.Write(test::Whirlpool().name, test::Whirlpool().bytes);
        dir.Write(test::Ngc7000().name, test::Ngc7000().bytes);
        dir.Write("observing log.fit", "just text\r\n");
        fs::create_directory(dir.Path() / "sub");
        Open(dir.Path());
    }

    static std::vector<Header> Headers()
    {
        // FrameWithCards adds five mandatory cards and END, so a header has extra + 6 cards,
        // rounded up to a multiple of 36. 4 + 6 = 10 gives 36, 34 + 6 = 40 gives 72 and 74 + 6 =
        // 80 gives 108. The literal "deg \xB0" "C" is split because the C would otherwise be read
        // as a further hex digit of the escape.
        return {
            {"ten cards.fit",
             {fits::StringCard("OBJECT", "m51"), fits::ValueCard("EXPTIME", "5"), fits::Card("COMMENT x"),
              fits::Card("COMMENT lower case")},
             36},
            {"END as 40th card.fit", HistoryCards(34), 72},
            {"eighty cards.fit", HistoryCards(74), 108},
            {"M[*]51.fit", {}, 36},
            {"degree sign.fts", {fits::ValueCard("CCD-TEMP", "-20", "deg \xB0" "C")}, 36},
        };
    }

    // Takes the folder from the file list rather than from dir, so the expected caption spells it
    // the way the main window does.
    static std::string PathOf(const std::string& name) { return HauptForm->FileListBox->Directory() + "/" + name; }
};

TEST_F(HeaderWindow, HiddenAtStartWithItsDesignedLook)
{
    EXPECT_FALSE(HeaderForm->isVisible());
    EXPECT_EQ(HeaderForm->windowTitle(), "FITS Header");
    EXPECT_TRUE(HeaderForm->HeaderMemo->Lines().empty());
    EXPECT_EQ(HeaderForm->Button1->text(), "Exit");
    EXPECT_FALSE(HeaderForm->isModal());
    EXPECT_FALSE(HeaderForm->HeaderMemo->isReadOnly());

    const Qt::WindowFlags flags = HeaderForm->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    // Each of these hints must be absent, which leaves the title bar without buttons; the title
    // itself is checked above.
    for (const auto& [flag, name] : {std::pair{Qt::WindowSystemMenuHint, "system menu"},
                                    std::pair{Qt::WindowCloseButtonHint, "close button"},
                                    std::pair{Qt::WindowMinimizeButtonHint, "minimise button"},
                                    std::pair{Qt::WindowMaximizeButtonHint, "maximise button"}})
        EXPECT_FALSE(flags & flag) << "no " << name;

    EXPECT_EQ(HeaderForm->HeaderMemo->geometry(), QRect(0, 8, 585, 241));
    EXPECT_EQ(HeaderForm->Button1->geometry(), QRect(240, 256, 105, 25));
    EXPECT_EQ(HeaderForm->HeaderMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(HeaderForm->HeaderMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Any wrapping mode will do. With the horizontal scroll bar off, an unwrapped long line would
    // run out of sight.
    EXPECT_NE(HeaderForm->HeaderMemo->lineWrapMode(), QPlainTextEdit::NoWrap);

    struct FontCase {
        const char* what;
        QWidget* widget;
        const char* family;
        int pixels;
        bool bold;
    };
    const FontCase fonts[] = {
        {"window", HeaderForm, "Liberation Sans", 11, false},
        {"HeaderMemo", HeaderForm->HeaderMemo, "Liberation Mono", 11, false},
        {"Button1", HeaderForm->Button1, "Liberation Sans", 13, true},
    };
    for (const auto& f : fonts) {
        // QFontInfo tells which font is really used, whereas QFont only repeats what was asked
        // for. A machine without the Liberation fonts therefore fails here.
        const QFontInfo info(f.widget->font());
        EXPECT_EQ(info.family(), f.family) << f.what;
        EXPECT_EQ(info.pixelSize(), f.pixels) << f.what;
        EXPECT_EQ(info.bold(), f.bold) << f.what;
    }
}

TEST_F(HeaderWindow, FirstShownAtItsDesignedPlaceTealAndTabbing)
{
    Select(test::Whirlpool().name);
    PressHeaderButton();
    // The window system adds the frame, so the outer geometry below means something only once the
    // window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(HeaderForm));
    // The outer size and place, frame included.
    EXPECT_EQ(HeaderForm->frameGeometry(), QRect(192, 107, 596, 310));
    EXPECT_TRUE(HauptForm->isVisible()) << "the main window stays open beside it";

    // The points follow from the designed geometry. The list covers x 0 to 584 and y 8 to 248, so
    // x 590 lies right of it and (400, 230) inside it; the button covers x 240 to 344, so (100,
    // 270) lies to its left. Moving a widget means choosing new points.
    const QImage shot = Shot(*HeaderForm);
    EXPECT_EQ(shot.pixelColor(590, 150), kTeal) << "window right of the list";
    EXPECT_EQ(shot.pixelColor(100, 270), kTeal) << "window beside the button";
    EXPECT_EQ(shot.pixelColor(400, 230), kTeal) << "list below its lines";

    HeaderForm->activateWindow();
    // focusWidget gives the focused widget of the active window, so the window must be active
    // before the Tab presses are checked.
    ASSERT_TRUE(QTest::qWaitForWindowActive(HeaderForm));
    HeaderForm->HeaderMemo->setFocus(Qt::TabFocusReason);
    // The list is editable, so a Tab could be typed into it as text. The lines kept here show
    // afterwards that it was not.
    const Lines lines = HeaderForm->HeaderMemo->Lines();
    QTest::keyClick(HeaderForm->HeaderMemo, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), HeaderForm->Button1);
    QTest::keyClick(HeaderForm->Button1, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), HeaderForm->HeaderMemo);
    EXPECT_EQ(HeaderForm->HeaderMemo->Lines(), lines) << "Tab moves on, it types nothing";
}

// The caption is "FITS Header " and the full path; the lines are every card of the header's
// blocks, upper-cased, then the count line; the header reader's table grows past 72 cards.
TEST_F(HeaderWindow, ListsEveryCardOfTheShownFileAndTheirCount)
{
    for (const auto& header : Headers()) {
        SCOPED_TRACE(header.name);
        Select(header.name);
        ASSERT_TRUE(HauptForm->HeaderButton->isEnabled());
        PressHeaderButton();
        ASSERT_TRUE(HeaderForm->isVisible());
        EXPECT_EQ(test::ShownCaption(*HeaderForm), "FITS Header " + PathOf(header.name));

        Lines expected = Listing(test::AllCards(8, 2, 2, header.extra));
        // The header stores the degree sign as the single byte B0, while the window's lines come
        // back as UTF-8, where it takes two bytes. The expected line is changed in place to match.
        for (auto& line : expected) {
            const auto degree = line.find('\xB0');
            if (degree != std::string::npos) line.replace(degree, 1, "\u00B0"); // the card's byte, as text
        }
        // Checks the expectation itself against the hand-written count before it is compared with
        // the window, so a mistake in the padding helper cannot go unnoticed.
        EXPECT_EQ(expected.back(), "--- " + std::to_string(header.count) + " lines ---");
        EXPECT_EQ(HeaderForm->HeaderMemo->Lines(), expected);
        // The recorder is not cleared between rounds, so a message from an earlier header fails
        // the later ones too.
        EXPECT_EQ(messages.Messages(), std::vector<test::RecordedMessage>{});
    }
}

TEST_F(HeaderWindow, PressingTwiceListsTheCardsOnceAndLeavesTheWindowWhereItIs)
{
    Select(test::Whirlpool().name);
    PressHeaderButton();
    const Lines once = HeaderForm->HeaderMemo->Lines();
    // 36 listed cards and the count line. Without this check, two empty listings would also
    // compare equal below.
    ASSERT_EQ(once.size(), 37u);
    // Moved away from its designed place first, so that a second press which put the window back
    // there would show.
    HeaderForm->move(300, 200);
    const QRect place = HeaderForm->frameGeometry();
    PressHeaderButton();
    EXPECT_EQ(HeaderForm->HeaderMemo->Lines(), once);
    EXPECT_EQ(HeaderForm->frameGeometry(), place);
}

// What the user typed into the list is replaced by the next press.
TEST_F(HeaderWindow, EditsInTheListLastUntilTheNextPress)
{
    Select(test::Whirlpool().name);
    PressHeaderButton();
    const Lines listing = HeaderForm->HeaderMemo->Lines();
    // The typed text goes in front of the first card, so the first line differs from the listing.
    HeaderForm->HeaderMemo->moveCursor(QTextCursor::Start);
    QTest::keyClicks(HeaderForm->HeaderMemo, "typed ");
    // Makes sure the typing arrived; otherwise the comparison after the second press would hold
    // without anything having been replaced.
    ASSERT_NE(HeaderForm->HeaderMemo->Lines(), listing);
    EXPECT_TRUE(HauptForm->HeaderButton->isEnabled());
    PressHeaderButton();
    EXPECT_EQ(HeaderForm->HeaderMemo->Lines(), listing);
}

TEST_F(HeaderWindow, ExitHidesOnlyTheHeaderWindow)
{
    Select(test::Whirlpool().name);
    PressHeaderButton();
    // Caption and lines are read before the exit, to be compared with those of the hidden window.
    const std::string caption = test::ShownCaption(*HeaderForm);
    const Lines listing = HeaderForm->HeaderMemo->Lines();
    PressHeaderExit();
    EXPECT_FALSE(HeaderForm->isVisible());
    EXPECT_TRUE(HauptForm->isVisible());
    EXPECT_EQ(test::ShownCaption(*HeaderForm), caption) << "caption and lines stay until the next press";
    EXPECT_EQ(HeaderForm->HeaderMemo->Lines(), listing);

    // The program goes on: another selection, and the header window again.
    Select(test::Ngc7000().name);
    // The summary lines show that the main window still reacts to a selection while the header
    // window is hidden.
    EXPECT_EQ(test::InfoLines(), test::Ngc7000().lines);
    PressHeaderButton();
    EXPECT_TRUE(HeaderForm->isVisible());
    EXPECT_EQ(test::ShownCaption(*HeaderForm), "FITS Header " + PathOf(test::Ngc7000().name));
}

// The open window keeps its caption and lines through later selections, shown or not, until
// the button is pressed again.
TEST_F(HeaderWindow, DoesNotFollowLaterSelectionsByItself)
{
    // These must repeat the size and cards that Whirlpool and Ngc7000 in Frames.h build their
    // frames from; a change there has to be made here too.
    const Lines whirlpool = Listing(test::AllCards(8, 100, 100, test::WhirlpoolCards()));
    const Lines ngc7000 = Listing(test::AllCards(8, 4, 3, {fits::ValueCard("EXPTIME", "30")}));
    Select(test::Whirlpool().name);
    PressHeaderButton();
    const std::string caption = "FITS Header " + PathOf(test::Whirlpool().name);
    ASSERT_EQ(test::ShownCaption(*HeaderForm), caption);
    ASSERT_EQ(HeaderForm->HeaderMemo->Lines(), whirlpool);

    // Two FITS frames with a plain text file between them, so both a selection that can be shown
    // and one that cannot are tried against the open window.
    for (const char* name : {"ngc7000.fts", "observing log.fit", "ten cards.fit"}) {
        SCOPED_TRACE(name);
        Select(name);
        EXPECT_TRUE(HeaderForm->isVisible());
        EXPECT_EQ(test::ShownCaption(*HeaderForm), caption);
        EXPECT_EQ(HeaderForm->HeaderMemo->Lines(), whirlpool);
    }
    // The loop ends on "ten cards.fit", so the frame is selected again before the press that has
    // to replace the Whirlpool listing.
    Select(test::Ngc7000().name);
    PressHeaderButton();
    EXPECT_EQ(test::ShownCaption(*HeaderForm), "FITS Header " + PathOf(test::Ngc7000().name));
    EXPECT_EQ(HeaderForm->HeaderMemo->Lines(), ngc7000);
}

} // namespace
} // namespace nebulo
