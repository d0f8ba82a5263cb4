// The main window: its state and look after start-up, its layout and tab order, browsing that
// must not run the selection, and the end of the program. How it grows: LayoutTest.cpp.
#include "tests/windows/Frames.h"
#include "tests/windows/WindowFixture.h"

#include <QApplication>
#include <QFontInfo>
#include <QScreen>
#include <QTimer>

namespace nebulo {
namespace {

namespace fs = std::filesystem;
using test::kStartLines;
using test::Lines;
using test::MainState;
using Names = std::vector<std::string>;

using test::kTeal;

// Joins a component to its expected place; the name serves failure messages. The widget pointer is
// read from the current window, so a list of these has to be built again after the window is
// reopened.
struct Place {
    const char* name;
    QWidget* widget;
    // Relative to the parent's client area, as QWidget::geometry() reports it.
    QRect geometry;
};

// The eight components and where they stand in the client area.
std::vector<Place> Places()
{
    // HauptForm is dereferenced here, so the window must be open before the call.
    const THauptForm& f = *HauptForm;
    // Columns and rows follow from position plus extent: the left column ends at 8 + 193 = 201 and
    // the picture begins at 208, which leaves seven pixels of bare window between them.
    return {
        {"DriveComboBox", f.DriveComboBox, {8, 8, 193, 19}},
        {"DirectoryListBox", f.DirectoryListBox, {8, 32, 193, 129}},
        {"FileListBox", f.FileListBox, {8, 168, 193, 153}},
        {"FilterComboBox", f.FilterComboBox, {8, 328, 193, 21}},
        {"HeaderButton", f.HeaderButton, {8, 360, 193, 33}},
        {"ExitButton", f.ExitButton, {8, 400, 193, 33}},
        {"Bild", f.Bild, {208, 8, 371, 289}},
        {"Memo", f.Memo, {208, 328, 369, 105}},
    };
}

// A folder with no FITS file at all.
class StartUp : public test::WindowTest {
protected:
    void SetUp() override
    {
        // Written before the window opens. With a file present, a count of zero shows that the
        // mask kept it out, which an empty folder could not show.
        dir.Write("notes.txt", "not listed under the FITS mask");
        Open(dir.Path());
    }
};

TEST_F(StartUp, StateAfterStartUp)
{
    EXPECT_EQ(test::ShownCaption(*HauptForm), "Nebulo");
    // The empty third member means no picture. The last flag is false here and becomes true once a
    // frame has been selected, as the Browsing tests expect.
    EXPECT_EQ(State(), (MainState{kStartLines, true, {}, false}));
    EXPECT_TRUE(HauptForm->ExitButton->isEnabled());
    EXPECT_EQ(HauptForm->HeaderButton->text(), "FITS-Header");
    EXPECT_EQ(HauptForm->ExitButton->text(), "Exit");
    EXPECT_FALSE(HeaderForm->isVisible());

    // canonical() resolves symbolic links. The boxes report the resolved path, so comparing them
    // with the raw path would fail wherever the temporary folder is reached through a link.
    const std::string here = fs::canonical(dir.Path()).string();
    EXPECT_EQ(HauptForm->DirectoryListBox->Directory(), here);
    EXPECT_EQ(HauptForm->FileListBox->Directory(), here);
    EXPECT_EQ(HauptForm->FileListBox->count(), 0) << "no .fit, .fts or .fits file here";
    EXPECT_EQ(HauptForm->FileListBox->SelectedPath(), "");
    EXPECT_EQ(HauptForm->FilterComboBox->currentText(), "FITS Files");
    EXPECT_EQ(HauptForm->FileListBox->Mask(), "*.fit;*.fts;*.fits;*.fit.gz;*.fts.gz;*.fits.gz;*.fz");
    // itemText() gives an empty string for an index out of range, so a chooser with too few
    // entries fails the comparison without a crash; the count below catches extra ones.
    const Names filters = {HauptForm->FilterComboBox->itemText(0).toStdString(),
                           HauptForm->FilterComboBox->itemText(1).toStdString()};
    EXPECT_EQ(filters, (Names{"FITS Files", "All Files (*.*)"}));
    EXPECT_EQ(HauptForm->FilterComboBox->count(), 2);
    EXPECT_FALSE(HauptForm->FilterComboBox->isEditable());
    EXPECT_EQ(HauptForm->DriveComboBox->Drive(), "/");
}

TEST_F(StartUp, EightComponentsInTheirPlacesInACentredWindow)
{
    for (const auto& place : Places()) {
        EXPECT_EQ(place.widget->geometry(), place.geometry) << place.name;
        // The geometry above is relative to the parent, so it is a place in the window only if the
        // window is the direct parent.
        EXPECT_EQ(place.widget->parentWidget(), HauptForm) << place.name;
    }
    // The window is 605 x 480 all told, frame included, and centred on the screen.
    EXPECT_EQ(HauptForm->frameGeometry().size(), QSize(605, 480));
    // The whole screen, not its free area without panels. The halves are cut to whole pixels: on a
    // screen of 1920 x 1080 at the origin the corner is (657, 300), from 1315 / 2 and 600 / 2.
    // Adding the top left corner covers a screen that does not start at (0, 0).
    const QRect screen = HauptForm->screen()->geometry();
    EXPECT_EQ(HauptForm->frameGeometry().topLeft(),
              screen.topLeft() + QPoint((screen.width() - 605) / 2, (screen.height() - 480) / 2));
}

TEST_F(StartUp, InfoAreaWrapsWithAVerticalScrollBarWhenNeededAndTakesTyping)
{
    TMemo& memo = *HauptForm->Memo;
    EXPECT_EQ(memo.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(memo.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_NE(memo.lineWrapMode(), QPlainTextEdit::NoWrap);
    // Puts the cursor behind the last line; the expected text below is the start-up lines with the
    // typed word added to the last one.
    memo.moveCursor(QTextCursor::End);
    QTest::keyClicks(&memo, "typed");
    Lines typed = kStartLines;
    typed.back() += "typed";
    EXPECT_EQ(memo.Lines(), typed);
    EXPECT_EQ(State(), (MainState{typed, true, {}, false})) << "typing changes nothing else";
}

TEST_F(StartUp, CaptionBarHasMinimiseMaximiseAndClose)
{
    const Qt::WindowFlags flags = HauptForm->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    // A window of fixed size has equal minimum and maximum sizes, so a difference between them
    // shows that it can be resized.
    EXPECT_NE(HauptForm->minimumSize(), HauptForm->maximumSize()) << "the frame is sizeable";
}

// Teal behind everything that shows nothing, in the info area and in the empty image area; the
// two lists keep the ordinary background of a list.
TEST_F(StartUp, TealWindowInfoAreaAndEmptyImageArea)
{
    const QImage shot = Shot(*HauptForm);
    const QColor listBackground = QApplication::palette().color(QPalette::Base);
    // With a teal list background the two list spots could not be told from the window, and the
    // checks on them would prove nothing.
    ASSERT_NE(listBackground, kTeal);
    struct Spot {
        const char* where;
        QPoint at;
        QColor colour;
    };
    // The points follow from the places above: x = 204 lies in the gap 201..207, y = 460 below the
    // Exit button's end at 433, and x = 595 right of the info area's end at 577. The list and info
    // area points lie below the few entries or lines, where no text is drawn.
    const Spot spots[] = {
        {"window, between the lists and the picture", {204, 200}, kTeal},
        {"window, below the buttons", {100, 460}, kTeal},
        {"window, right of the info area", {595, 380}, kTeal},
        {"empty image area", {390, 150}, kTeal},
        {"info area below its lines", {560, 420}, kTeal},
        {"file list without entries", {100, 250}, listBackground},
        {"directory list below its entries", {100, 150}, listBackground},
    };
    for (const auto& spot : spots) EXPECT_EQ(shot.pixelColor(spot.at), spot.colour) << spot.where;
}

TEST_F(StartUp, FontsOfTheWindowAndTheButtons)
{
    // QFontInfo tells the font really used after matching, while QFont tells the one asked for. A
    // machine without this family therefore fails here.
    const QFontInfo window(HauptForm->font());
    EXPECT_EQ(window.family(), "Liberation Sans");
    EXPECT_EQ(window.pixelSize(), 11);
    EXPECT_FALSE(window.bold());
    for (const auto& place : Places()) {
        const QFontInfo font(place.widget->font());
        const bool button = place.widget == HauptForm->HeaderButton || place.widget == HauptForm->ExitButton;
        EXPECT_EQ(font.family(), "Liberation Sans") << place.name;
        EXPECT_EQ(font.pixelSize(), button ? 13 : 11) << place.name;
        EXPECT_EQ(font.bold(), button) << place.name;
    }
}

// A folder of frames under names of every case, other files, and a subfolder with a frame.
class Browsing : public test::WindowTest {
protected:
    void SetUp() override
    {
        // Real frames under mixed-case endings, so the mask has to match without regard to case.
        for (const char* name : {"A.FIT", "b.Fts", "c.fit", "D.fTs"}) dir.Write(name, test::Ngc7000().bytes);
        dir.Write(test::Whirlpool().name, test::Whirlpool().bytes);
        // Contents are plain text throughout: e.fits, g.FIT.GZ and h.fz are still listed under the
        // FITS mask, because the list goes by name. The names f.fit.bak, i.gz and j.fits.gz.part
        // come close to the mask but do not end as it demands.
        for (const char* name : {"notes.txt", "README", "e.fits", "f.fit.bak", "g.FIT.GZ", "h.fz", "i.gz", "j.fits.gz.part"})
            dir.Write(name, "text");
        fs::create_directory(dir.Path() / "sub");
        dir.Write("sub/in-sub.fit", test::Ngc7000().bytes);
        Open(dir.Path());
    }

    // Keeps the order of the list, so comparing with it checks the sorting as well as the entries.
    static Names Listed() { return test::Texts(*HauptForm->FileListBox); }
};

// Tab walks the components in their order and comes round again; the image area takes no focus.
TEST_F(Browsing, TabOrder)
{
    Select(test::Whirlpool().name); // the header button is enabled from now on
    // Tab passes over a disabled widget, so without a selected frame the walk would go from the
    // filter chooser straight to the Exit button.
    ASSERT_TRUE(HauptForm->HeaderButton->isEnabled());
    HauptForm->activateWindow();
    // focusWidget() is null while no window of the program is active, and the key clicks below are
    // sent to whatever it returns.
    ASSERT_TRUE(QTest::qWaitForWindowActive(HauptForm));

    HauptForm->DriveComboBox->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), HauptForm->DriveComboBox);
    const std::vector<std::pair<const char*, QWidget*>> order = {
        {"DirectoryListBox", HauptForm->DirectoryListBox}, {"FileListBox", HauptForm->FileListBox},
        {"FilterComboBox", HauptForm->FilterComboBox},     {"HeaderButton", HauptForm->HeaderButton},
        {"ExitButton", HauptForm->ExitButton},             {"Memo", HauptForm->Memo},
        {"DriveComboBox", HauptForm->DriveComboBox},
    };
    const Lines lines = test::InfoLines();
    for (const auto& [name, widget] : order) {
        // The key goes to the widget that has the focus now, so each step starts where the last
        // Tab really led. The last entry of the list closes the ring.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), widget) << "Tab should move on to " << name;
    }
    EXPECT_EQ(test::InfoLines(), lines) << "Tab in the info area moves on, it types nothing";
    EXPECT_EQ(HauptForm->Bild->focusPolicy(), Qt::NoFocus);
}

TEST_F(Browsing, FilterChooserSwitchesMasksAndBack)
{
    // Sorted without regard to case: b.Fts stands between A.FIT and c.fit, where a plain byte
    // order would put the capitals first.
    const Names fits = {"A.FIT", "b.Fts", "c.fit", "D.fTs", "e.fits", "g.FIT.GZ", "h.fz", "Whirlpool M51.fit"};
    const Names all = {"A.FIT", "b.Fts", "c.fit", "D.fTs", "e.fits", "f.fit.bak", "g.FIT.GZ", "h.fz", "i.gz",
                       "j.fits.gz.part", "notes.txt", "README", "Whirlpool M51.fit"};
    EXPECT_EQ(Listed(), fits);
    struct Step {
        Qt::Key key;
        const char* shown;
        const char* mask;
        Names listed;
    };
    const Step steps[] = {
        {Qt::Key_Down, "All Files (*.*)", "*.*", all},
        {Qt::Key_Up, "FITS Files", "*.fit;*.fts;*.fits;*.fit.gz;*.fts.gz;*.fits.gz;*.fz", fits},
        {Qt::Key_Down, "All Files (*.*)", "*.*", all},
    };
    // The steps build on one another: Down moves from entry 0 to 1, Up back to 0, and the second
    // Down shows that the way back left the chooser usable.
    for (const auto& step : steps) {
        QTest::keyClick(HauptForm->FilterComboBox, step.key);
        EXPECT_EQ(HauptForm->FilterComboBox->currentText(), step.shown);
        EXPECT_EQ(HauptForm->FileListBox->Mask(), step.mask);
        EXPECT_EQ(Listed(), step.listed) << step.shown;
    }
}

// Another directory, filter or drive refills the file list but runs no selection: the info area,
// the picture and the header button stay; nothing is selected; the header button then lists the
// cards of the frame still shown, under a caption without a path.
TEST_F(Browsing, RefillingTheFileListRunsNoSelection)
{
    struct Case {
        const char* what;
        std::function<bool()> refill; // false when it could not be done
        std::string directory;
        Names listed;
    };
    const std::string here = fs::canonical(dir.Path()).string();
    const Case cases[] = {
        {"open a subdirectory",
         [] {
             // A negative row means the entry is missing; returning false stops the test at
             // ASSERT_TRUE before a click on nothing.
             const int row = test::RowOf(*HauptForm->DirectoryListBox, "sub");
             if (row < 0) return false;
             test::DoubleClickEntry(*HauptForm->DirectoryListBox, row);
             return true;
         },
         here + "/sub",
         {"in-sub.fit"}},
        {"choose another filter",
         [] {
             QTest::keyClick(HauptForm->FilterComboBox, Qt::Key_Down);
             return true;
         },
         here,
         {"A.FIT", "b.Fts", "c.fit", "D.fTs", "e.fits", "f.fit.bak", "g.FIT.GZ", "h.fz", "i.gz", "j.fits.gz.part",
          "notes.txt", "README", "Whirlpool M51.fit"}},
        {"choose the same filter again",
         [] {
             // Down and Up end on the filter it began with, so the list is filled twice and shows
             // the same names again, yet the selection must be gone.
             QTest::keyClick(HauptForm->FilterComboBox, Qt::Key_Down);
             QTest::keyClick(HauptForm->FilterComboBox, Qt::Key_Up);
             return true;
         },
         here,
         {"A.FIT", "b.Fts", "c.fit", "D.fTs", "e.fits", "g.FIT.GZ", "h.fz", "Whirlpool M51.fit"}},
    };
    const test::Frame shown = test::Whirlpool();
    const Lines cards = test::ListedCards(test::AllCards(8, 100, 100, test::WhirlpoolCards()));
    Lines listing = cards;
    // The header window ends its listing with a count. In a FITS file 36 cards of 80 bytes fill
    // one header block of 2880 bytes.
    listing.push_back("--- 36 lines ---");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Returns to the starting folder for each case; the first one leaves the list in the
        // subfolder, where the frame selected next does not exist.
        Open(dir.Path());
        Select(shown.name);
        const MainState before = State();
        // Makes sure the frame was really shown. If the selection had failed, the later comparison
        // with this state would hold without proving anything.
        ASSERT_EQ(before, (MainState{shown.lines, true, shown.picture, true}));
        // This QImage keeps its pixels even if the image area is given another picture, and ==
        // compares contents, so a changed picture would be noticed below.
        const QImage picture = HauptForm->Bild->Picture();

        ASSERT_TRUE(c.refill());
        EXPECT_EQ(HauptForm->FileListBox->Directory(), c.directory);
        EXPECT_EQ(Listed(), c.listed);
        EXPECT_EQ(HauptForm->FileListBox->SelectedPath(), "") << "no entry selected after a refill";
        EXPECT_EQ(State(), before);
        EXPECT_EQ(HauptForm->Bild->Picture(), picture);

        PressHeaderButton();
        ASSERT_TRUE(HeaderForm->isVisible());
        // The blank at the end belongs to the caption: it stands before the path, which is empty
        // because no entry is selected.
        EXPECT_EQ(test::ShownCaption(*HeaderForm), "FITS Header ");
        EXPECT_EQ(HeaderForm->HeaderMemo->Lines(), listing);
    }
    // Checked once after the loop, so a message recorded in one of the three cases fails the test
    // here.
    EXPECT_EQ(messages.Messages(), std::vector<test::RecordedMessage>{});
}

TEST_F(Browsing, ChoosingAnotherDriveRunsNoSelection)
{
    TDriveComboBox& drives = *HauptForm->DriveComboBox;
    // GTEST_SKIP leaves the test at once, so the steps below may rely on an entry 1.
    if (drives.count() < 2) GTEST_SKIP() << "this machine offers a single volume";
    Select(test::Whirlpool().name);
    const MainState before = State();
    ASSERT_EQ(drives.currentIndex(), 0);
    QTest::keyClick(&drives, Qt::Key_Down);
    ASSERT_EQ(drives.currentIndex(), 1);
    // The expected folder is asked of the chooser, as volumes differ from machine to machine. Both
    // lists must have followed it there.
    EXPECT_EQ(HauptForm->DirectoryListBox->Directory(), drives.VolumeDirectory(1));
    EXPECT_EQ(HauptForm->FileListBox->Directory(), drives.VolumeDirectory(1));
    EXPECT_EQ(HauptForm->FileListBox->SelectedPath(), "");
    EXPECT_EQ(State(), before);
}

// Closing the main window (its Exit button, or the close button of the caption bar, which the
// window system turns into a close request) ends the event loop although the header window is
// open.
TEST_F(Browsing, ClosingTheMainWindowEndsTheEventLoop)
{
    struct Case {
        const char* how;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"Exit button", [] { QTest::mouseClick(HauptForm->ExitButton, Qt::LeftButton); }},
        {"caption bar", [] { HauptForm->windowHandle()->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The case before closed the window, so each one needs it opened afresh.
        Open(dir.Path());
        Select(test::Whirlpool().name);
        PressHeaderButton();
        // The second window has to be visible: otherwise Qt's own rule of quitting when the last
        // window closes could end the loop, and the test would not show that closing the main
        // window is enough.
        ASSERT_TRUE(HeaderForm->isVisible());

        // A quit left over from an earlier window closed outside the loop must not count.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
        // A timer of zero fires once the loop runs, so the window is closed from inside exec().
        // Closed before it, the request to quit would come too early for the loop under test.
        QTimer::singleShot(0, c.close);
        QTimer guard; // against a loop that would never end
        guard.setSingleShot(true);
        // Leaves the loop with 99 where an ordinary quit gives 0, so the check of exec() tells a
        // timeout after 20 seconds from a proper end.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(20000);
        EXPECT_EQ(QApplication::exec(), 0) << "the event loop did not end";
        EXPECT_FALSE(HauptForm->isVisible());
    }
}

} // namespace
} // namespace nebulo
