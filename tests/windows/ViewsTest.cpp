// The image area's two views of a frame: fitted (the frame's picture whole, scaled down by area
// averaging where it is larger than the area) and 100 % (scroll bars, dragging), switched by a
// double click; the choice kept for later frames, the fit redone when the window grows; the
// keyboard focus left in the file list.
#include "app/flow/FramePicture.h"
#include "app/flow/SelectionFlow.h"
#include "raster/ZoomPicture.h"
#include "tests/windows/Frames.h"
#include "tests/windows/WindowFixture.h"

#include <QApplication>
#include <QScrollBar>

#include <cstring>

namespace nebulo {
namespace {

const QColor kTeal(0, 128, 128);

// The frame's picture of the file at path in RGB: each frame pixel in its grey of the display
// bitmap; what the image area is handed, made here without the window.
QImage DisplayPicture(const std::string& path)
{
    TSelection selection;
    RunSelection(path, selection, true);
    QImage indices(selection.width, selection.height, QImage::Format_Grayscale8);
    WriteFramePicture(selection.samples.Bytes(), selection.width, selection.height, StretchTable, indices.bits(),
                      indices.bytesPerLine());
    const auto palette = GreyPaletteBytes();
    QImage picture(indices.size(), QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const std::size_t i = indices.constScanLine(y)[x];
            std::memcpy(picture.scanLine(y) + 3 * x, &palette[3 * i], 3);
        }
    return picture;
}

// picture (RGB) scaled to size by area averaging, from its halvings.
QImage Scaled(const QImage& picture, QSize size)
{
    QImage scaled(size, QImage::Format_RGB888);
    TZoomSource source;
    SetZoomSource(TRgbView{picture.constBits(), picture.bytesPerLine(), picture.width(), picture.height()}, source);
    RenderZoomed(source, size.width(), size.height(), {0, 0, size.width(), size.height()}, scaled.bits(),
                 scaled.bytesPerLine());
    return scaled;
}

// Where two pictures of one size differ: empty when they do not.
std::string Difference(const QImage& shown, const QImage& expected)
{
    if (shown.size() != expected.size()) return "sizes differ";
    int differing = 0;
    std::string first;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != expected.pixel(x, y) && differing++ == 0)
                first = "first at " + std::to_string(x) + "," + std::to_string(y);
    return differing == 0 ? "" : std::to_string(differing) + " pixels differ, " + first;
}

// A folder of a small frame and two large ones.
class Views : public test::WindowTest {
protected:
    void SetUp() override
    {
        dir.Write(test::Whirlpool().name, test::Whirlpool().bytes); // 100 x 101: fits the area
        dir.Write("large.fit", test::XorFrame(2000, 1400));
        dir.Write("medium.fit", test::XorFrame(1000, 700));
        Open(dir.Path());
    }

    static TImage& Bild() { return *HauptForm->Bild; }

    // The top-left part of the image area as the window shows it, in RGB, without the line of
    // the pixel under the pointer (the pointer taken away first).
    static QImage AreaShot(QSize size)
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(Bild().viewport(), &leave);
        const QPoint corner = Bild().mapTo(HauptForm, QPoint(0, 0));
        return Shot(*HauptForm).copy(QRect(corner, size)).convertToFormat(QImage::Format_RGB888);
    }

    // Whether the window shows the teal background at p of the image area.
    static bool TealAt(QPoint p) { return Shot(*HauptForm).pixelColor(Bild().mapTo(HauptForm, p)) == kTeal; }

    static void DoubleClickPicture()
    {
        const QPoint at(20, 20);
        QTest::mouseClick(Bild().viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(Bild().viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(Bild().viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents(); // Qt shows or hides the scroll bars a moment later
    }

    static void ResizeOuter(QSize outer)
    {
        HauptForm->resize(outer - (HauptForm->frameGeometry().size() - HauptForm->size()));
        QCoreApplication::processEvents();
    }
};

// A picture that fits stands unscaled in both views, without scroll bars.
TEST_F(Views, ASmallFrameStandsUnscaledInBothViews)
{
    Select(test::Whirlpool().name);
    const QImage picture = DisplayPicture(dir.File(test::Whirlpool().name));
    ASSERT_EQ(picture.size(), QSize(100, 100));
    for (const bool fitted : {true, false}) {
        SCOPED_TRACE(fitted ? "fitted" : "own size");
        ASSERT_EQ(Bild().Fitted(), fitted);
        EXPECT_EQ(Bild().ShownSize(), QSize(100, 100));
        EXPECT_EQ(Difference(AreaShot(picture.size()), picture), "");
        EXPECT_TRUE(TealAt({100, 50}));
        EXPECT_TRUE(TealAt({50, 100}));
        EXPECT_FALSE(Bild().horizontalScrollBar()->isVisible());
        EXPECT_FALSE(Bild().verticalScrollBar()->isVisible());
        DoubleClickPicture();
    }
    EXPECT_TRUE(Bild().Fitted()) << "a second double click switches back";
}

// Larger than the area: the whole picture, its proportions kept, scaled by area averaging to the
// size whose limiting side fills the area, then the window's teal. 2000 x 1400 in 371 x 289: the
// width limits, 1400 x 371 / 2000 = 259.7; 1000 x 700 likewise.
TEST_F(Views, ALargeFrameIsShownWholeWithItsProportions)
{
    struct Case {
        const char* name;
        QSize picture, fitted;
    };
    const Case cases[] = {{"large.fit", {2000, 1400}, {371, 260}}, {"medium.fit", {1000, 700}, {371, 260}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.name);
        const QImage picture = DisplayPicture(dir.File(c.name));
        ASSERT_EQ(picture.size(), c.picture);
        EXPECT_EQ(Bild().Picture().convertToFormat(QImage::Format_RGB888), picture) << "the image area keeps the frame's picture";
        EXPECT_EQ(Bild().ShownSize(), c.fitted);
        EXPECT_EQ(Difference(AreaShot(c.fitted), Scaled(picture, c.fitted)), "");
        EXPECT_TRUE(TealAt({0, c.fitted.height()}));
        EXPECT_TRUE(TealAt({370, 288}));
        EXPECT_FALSE(Bild().horizontalScrollBar()->isVisible());
        EXPECT_FALSE(Bild().verticalScrollBar()->isVisible());
    }
}

// A double click shows the picture at its own size with scroll bars; dragging it with the mouse
// scrolls, the picture following the pointer; another double click fits it again.
TEST_F(Views, DoubleClickShowsTheOwnSizeWhichScrollsByDragging)
{
    Select("large.fit");
    const QImage picture = DisplayPicture(dir.File("large.fit"));
    DoubleClickPicture();
    ASSERT_FALSE(Bild().Fitted());
    EXPECT_EQ(Bild().ShownSize(), QSize(2000, 1400));
    QScrollBar& across = *Bild().horizontalScrollBar();
    QScrollBar& down = *Bild().verticalScrollBar();
    EXPECT_TRUE(across.isVisible());
    EXPECT_TRUE(down.isVisible());
    const QSize view = Bild().viewport()->size();
    ASSERT_LT(view.width(), 371);
    ASSERT_LT(view.height(), 289);
    EXPECT_EQ(across.maximum(), 2000 - view.width());
    EXPECT_EQ(down.maximum(), 1400 - view.height());
    EXPECT_EQ(Difference(AreaShot(view), picture.copy(QRect(QPoint(0, 0), view))), "") << "from the top-left corner";

    // Dragged 100 left and 50 up: the part from (100, 50) on.
    QWidget& area = *Bild().viewport();
    QTest::mousePress(&area, Qt::LeftButton, {}, {150, 120});
    QTest::mouseMove(&area, {100, 100});
    QTest::mouseMove(&area, {50, 70});
    QTest::mouseRelease(&area, Qt::LeftButton, {}, {50, 70});
    EXPECT_EQ(across.value(), 100);
    EXPECT_EQ(down.value(), 50);
    EXPECT_EQ(Difference(AreaShot(view), picture.copy(QRect(QPoint(100, 50), view))), "");

    // Dragged far beyond the picture's corner: it stops there.
    QTest::mousePress(&area, Qt::LeftButton, {}, {view.width() - 1, view.height() - 1});
    QTest::mouseMove(&area, {-2000, -2000});
    QTest::mouseRelease(&area, Qt::LeftButton, {}, {-2000, -2000});
    EXPECT_EQ(across.value(), across.maximum());
    EXPECT_EQ(down.value(), down.maximum());
    const QPoint corner(2000 - view.width(), 1400 - view.height());
    EXPECT_EQ(Difference(AreaShot(view), picture.copy(QRect(corner, view))), "") << "the bottom-right corner";

    DoubleClickPicture();
    EXPECT_TRUE(Bild().Fitted());
    EXPECT_EQ(Difference(AreaShot({371, 260}), Scaled(picture, {371, 260})), "");
    EXPECT_FALSE(across.isVisible());
}

// The view chosen holds for the frames selected after it, whatever their size, until it is
// switched again; each new frame starts at its top-left corner.
TEST_F(Views, TheChoiceHoldsForTheNextFrames)
{
    Select("large.fit");
    DoubleClickPicture();
    Bild().horizontalScrollBar()->setValue(200);
    for (const char* name : {"medium.fit", "Whirlpool M51.fit", "large.fit"}) {
        SCOPED_TRACE(name);
        Select(name);
        const QImage picture = DisplayPicture(dir.File(name));
        EXPECT_FALSE(Bild().Fitted());
        EXPECT_EQ(Bild().ShownSize(), picture.size());
        EXPECT_EQ(Bild().horizontalScrollBar()->value(), 0);
        const QSize view = Bild().viewport()->size().boundedTo(picture.size());
        EXPECT_EQ(Difference(AreaShot(view), picture.copy(QRect(QPoint(0, 0), view))), "");
    }
    DoubleClickPicture();
    Select("medium.fit");
    EXPECT_TRUE(Bild().Fitted());
    EXPECT_EQ(Bild().ShownSize(), QSize(371, 260));
}

// Resizing the window fits the picture again: 1000 x 781 all told gives an area of 766 x 590,
// where 2000 x 1400 becomes 766 x 536 (1400 x 766 / 2000 = 536.2); 1400 x 900 gives 1166 x 709,
// where the height limits (2000 x 709 / 1400 = 1012.9); back at the designed size it is 371 x 260.
TEST_F(Views, ResizingTheWindowFitsThePictureAgain)
{
    Select("large.fit");
    const QImage picture = DisplayPicture(dir.File("large.fit"));
    struct Case {
        QSize outer, area, fitted;
    };
    const Case cases[] = {
        {{1000, 781}, {766, 590}, {766, 536}},
        {{1400, 900}, {1166, 709}, {1013, 709}},
        {{605, 480}, {371, 289}, {371, 260}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.outer.width()) + " x " + std::to_string(c.outer.height()));
        ResizeOuter(c.outer);
        ASSERT_EQ(Bild().size(), c.area);
        EXPECT_EQ(Bild().ShownSize(), c.fitted);
        const QImage expected = c.fitted == picture.size() ? picture : Scaled(picture, c.fitted);
        EXPECT_EQ(Difference(AreaShot(c.fitted), expected), "");
        if (c.fitted.height() < c.area.height()) {
            EXPECT_TRUE(TealAt({c.fitted.width() - 1, c.fitted.height()}));
        }
        if (c.fitted.width() < c.area.width()) {
            EXPECT_TRUE(TealAt({c.fitted.width(), c.fitted.height() - 1}));
        }
    }
}

// After a click in the file list the keyboard focus stays there, through a double click on the
// picture too, so that the arrow keys walk the folder's frames, each shown in turn.
TEST_F(Views, TheFileListKeepsTheFocusAndTheArrowKeysWalkTheFrames)
{
    HauptForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(HauptForm));
    Select("large.fit");
    EXPECT_EQ(QApplication::focusWidget(), HauptForm->FileListBox);
    DoubleClickPicture();
    DoubleClickPicture();
    EXPECT_EQ(QApplication::focusWidget(), HauptForm->FileListBox);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(HauptForm->FileListBox->SelectedPath(), HauptForm->FileListBox->Directory() + "/medium.fit");
    EXPECT_EQ(Bild().ShownSize(), QSize(371, 260));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(test::InfoLines(), test::Whirlpool().lines);
    EXPECT_EQ(QApplication::focusWidget(), HauptForm->FileListBox);
}

} // namespace
} // namespace nebulo
