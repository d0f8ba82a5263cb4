// Both windows grown by the user: where every component stands then, how small the windows can
// get, and the main window maximised.
#include "tests/windows/WindowFixture.h"

#include <QScreen>

namespace nebulo {
namespace {

struct Place {
    const char* name;
    QRect geometry;
};

// The components of the main window by name.
QWidget* MainComponent(const std::string& name)
{
    THauptForm& f = *HauptForm;
    const std::pair<const char*, QWidget*> all[] = {
        {"DriveComboBox", f.DriveComboBox}, {"DirectoryListBox", f.DirectoryListBox}, {"FileListBox", f.FileListBox},
        {"FilterComboBox", f.FilterComboBox}, {"HeaderButton", f.HeaderButton},     {"ExitButton", f.ExitButton},
        {"Bild", f.Bild},                     {"Memo", f.Memo},
    };
    for (const auto& [n, widget] : all)
        if (name == n) return widget;
    return nullptr;
}

class Layout : public test::WindowTest {
protected:
    void SetUp() override { Open(dir.Path()); }

    // Gives the window the outer size (frame included, as the designed sizes are) and lets Qt
    // deliver the resize.
    static void ResizeTo(QWidget& window, QSize outer)
    {
        window.resize(outer - Frame(window));
        QCoreApplication::processEvents();
    }
    static QSize Frame(const QWidget& window) { return window.frameGeometry().size() - window.size(); }
    static QSize Outer(const QWidget& window) { return window.frameGeometry().size(); }
};

// The left column keeps its width, its lists share the extra height (the directory list the
// first half, the file list the rest), the chooser and buttons move down; the image area takes
// all the extra width and height; the info area keeps its height, below the image area, and
// takes the extra width. Every size ends with the window back at its designed size.
TEST_F(Layout, MainWindowGrownPlacesEveryComponentByItsRule)
{
    struct Case {
        QSize size;
        std::vector<Place> places;
    };
    const std::vector<Place> designed = {
        {"DriveComboBox", {8, 8, 193, 19}},   {"DirectoryListBox", {8, 32, 193, 129}}, {"FileListBox", {8, 168, 193, 153}},
        {"FilterComboBox", {8, 328, 193, 21}}, {"HeaderButton", {8, 360, 193, 33}},     {"ExitButton", {8, 400, 193, 33}},
        {"Bild", {208, 8, 371, 289}},          {"Memo", {208, 328, 369, 105}},
    };
    const Case cases[] = {
        // 395 wider, 301 taller: the directory list takes 150, the file list 151.
        {{1000, 781},
         {{"DriveComboBox", {8, 8, 193, 19}},
          {"DirectoryListBox", {8, 32, 193, 279}},
          {"FileListBox", {8, 318, 193, 304}},
          {"FilterComboBox", {8, 629, 193, 21}},
          {"HeaderButton", {8, 661, 193, 33}},
          {"ExitButton", {8, 701, 193, 33}},
          {"Bild", {208, 8, 766, 590}},
          {"Memo", {208, 629, 764, 105}}}},
        // Wider only.
        {{1400, 480},
         {{"DriveComboBox", {8, 8, 193, 19}},
          {"DirectoryListBox", {8, 32, 193, 129}},
          {"FileListBox", {8, 168, 193, 153}},
          {"FilterComboBox", {8, 328, 193, 21}},
          {"HeaderButton", {8, 360, 193, 33}},
          {"ExitButton", {8, 400, 193, 33}},
          {"Bild", {208, 8, 1166, 289}},
          {"Memo", {208, 328, 1164, 105}}}},
        // Taller only, by one pixel: it goes to the file list.
        {{605, 481},
         {{"DriveComboBox", {8, 8, 193, 19}},
          {"DirectoryListBox", {8, 32, 193, 129}},
          {"FileListBox", {8, 168, 193, 154}},
          {"FilterComboBox", {8, 329, 193, 21}},
          {"HeaderButton", {8, 361, 193, 33}},
          {"ExitButton", {8, 401, 193, 33}},
          {"Bild", {208, 8, 371, 290}},
          {"Memo", {208, 329, 369, 105}}}},
        {{605, 480}, designed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + " x " + std::to_string(c.size.height()));
        ResizeTo(*HauptForm, c.size);
        ASSERT_EQ(Outer(*HauptForm), c.size);
        for (const auto& place : c.places) EXPECT_EQ(MainComponent(place.name)->geometry(), place.geometry) << place.name;
    }
}

// Neither window gets smaller than its designed size, in either direction, and at the minimum
// every component stands at its designed place.
TEST_F(Layout, WindowsCannotShrinkBelowTheirDesignedSize)
{
    struct Case {
        QSize asked, got;
    };
    const Case mainCases[] = {{{300, 200}, {605, 480}}, {{500, 700}, {605, 700}}, {{900, 100}, {900, 480}}};
    EXPECT_EQ(HauptForm->minimumSize() + Frame(*HauptForm), QSize(605, 480));
    for (const auto& c : mainCases) {
        ResizeTo(*HauptForm, c.asked);
        EXPECT_EQ(Outer(*HauptForm), c.got);
    }
    ResizeTo(*HauptForm, {1, 1});
    EXPECT_EQ(HauptForm->Bild->geometry(), QRect(208, 8, 371, 289));
    EXPECT_EQ(HauptForm->Memo->geometry(), QRect(208, 328, 369, 105));
    EXPECT_EQ(HauptForm->ExitButton->geometry(), QRect(8, 400, 193, 33));

    HeaderForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(HeaderForm));
    EXPECT_EQ(HeaderForm->minimumSize() + Frame(*HeaderForm), QSize(596, 310));
    const Case headerCases[] = {{{100, 100}, {596, 310}}, {{800, 50}, {800, 310}}};
    for (const auto& c : headerCases) {
        ResizeTo(*HeaderForm, c.asked);
        EXPECT_EQ(Outer(*HeaderForm), c.got);
    }
}

// The text area takes the extra size, the button stays below it, in the middle of the extra width.
TEST_F(Layout, HeaderWindowGrownTextAreaFollows)
{
    HeaderForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(HeaderForm));
    struct Case {
        QSize size;
        QRect memo, button;
    };
    const Case cases[] = {
        {{900, 500}, {0, 8, 889, 431}, {392, 446, 105, 25}},
        {{597, 311}, {0, 8, 586, 242}, {240, 257, 105, 25}},
        {{596, 310}, {0, 8, 585, 241}, {240, 256, 105, 25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + " x " + std::to_string(c.size.height()));
        ResizeTo(*HeaderForm, c.size);
        ASSERT_EQ(Outer(*HeaderForm), c.size);
        EXPECT_EQ(HeaderForm->HeaderMemo->geometry(), c.memo);
        EXPECT_EQ(HeaderForm->Button1->geometry(), c.button);
    }
}

// Maximised, the window fills the screen's free area, and the image area and the info area grow
// with it as with any other size.
TEST_F(Layout, MaximisedMainWindowFillsTheScreen)
{
    HauptForm->showMaximized();
    const QRect screen = HauptForm->screen()->availableGeometry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Outer(*HauptForm) == screen.size(); }))
        << "the window did not grow to the screen's " << screen.width() << " x " << screen.height();
    QCoreApplication::processEvents();
    const QSize extra = Outer(*HauptForm) - QSize(605, 480);
    ASSERT_GT(extra.width(), 0);
    ASSERT_GT(extra.height(), 0);
    EXPECT_EQ(HauptForm->Bild->geometry(), QRect(208, 8, 371 + extra.width(), 289 + extra.height()));
    EXPECT_EQ(HauptForm->Memo->geometry(), QRect(208, 328 + extra.height(), 369 + extra.width(), 105));
    EXPECT_EQ(HauptForm->ExitButton->geometry(), QRect(8, 400 + extra.height(), 193, 33));
}

} // namespace
} // namespace nebulo
