// Zooming the picture in the main window: the wheel about the pointer, the keys wherever the
// focus is, the double click to 100 % at the point clicked, sharp frame pixels above 100 %, the
// zoom kept for the next frames, the line of the pixel under the pointer, and the context menu
// whose choices are saved.
#include "app/ViewChoices.h"
#include "app/flow/SelectionFlow.h"
#include "raster/ZoomView.h"
#include "tests/windows/Frames.h"
#include "tests/windows/WindowFixture.h"

#include <QApplication>
#include <QScrollBar>
#include <QSettings>
#include <QWheelEvent>

#include <cmath>

namespace nebulo {
namespace {

// The colour the display bitmap gives sample value v of the frame at path: its grey index from
// the stretch table, the grey palette's levels times 4.
struct Greys {
    TSelection selection;
    explicit Greys(const std::string& path) { RunSelection(path, selection, true); }
    QColor At(int x, int y) const
    {
        const auto bytes = selection.samples.Bytes();
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(selection.width) + static_cast<std::size_t>(x)) * 2;
        const auto index = static_cast<std::uint8_t>(StretchTable[static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8)]);
        const TPaletteEntry& e = GreyPalette[index];
        return QColor(e.red * 4, e.green * 4, e.blue * 4);
    }
};

class Zoom : public test::WindowTest {
protected:
    void SetUp() override
    {
        dir.Write("large.fit", test::XorFrame(2000, 1400));
        dir.Write("medium.fit", test::XorFrame(1000, 700));
        dir.Write(test::Whirlpool().name, test::Whirlpool().bytes);
        // 1 degree a pixel in RA and Dec about (180, 0) at pixel 1, 1, a plain Cartesian
        // projection: pixel 3, 2 lies at RA 178 (11:52:00.000), Dec +1.
        using namespace fits;
        dir.Write("sky.fit", ImageFile(8, 64, 64, DataUint8(std::vector<std::uint8_t>(64 * 64, 7)),
                                       {StringCard("CTYPE1", "RA---CAR"), StringCard("CTYPE2", "DEC--CAR"),
                                        ValueCard("CRPIX1", "1"), ValueCard("CRPIX2", "1"), ValueCard("CRVAL1", "180"),
                                        ValueCard("CRVAL2", "0"), ValueCard("CDELT1", "-1"), ValueCard("CDELT2", "1")}));
        // 64 x 48, bright (250) in the first 6 stored rows, dark (10) below: the way the file's
        // header says, BOTTOM-UP, TOP-DOWN, and without the card.
        std::vector<std::uint8_t> rows(64 * 48, 10);
        std::fill_n(rows.begin(), 64 * 6, std::uint8_t{250});
        dir.Write("bottomup.fit", ImageFile(8, 64, 48, DataUint8(rows), {StringCard("ROWORDER", "BOTTOM-UP")}));
        dir.Write("topdown.fit", ImageFile(8, 64, 48, DataUint8(rows), {StringCard("ROWORDER", "TOP-DOWN")}));
        dir.Write("rows.fit", ImageFile(8, 64, 48, DataUint8(rows)));
        // Colour camera mosaics (RGGB), their left half red and their right half blue: one shown at
        // its own size, one fitted from its halving.
        for (const auto& [name, width, height] : {std::tuple{"mosaic.fit", 64, 48}, std::tuple{"bigmosaic.fit", 800, 600}}) {
            std::vector<std::uint8_t> mosaic;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const bool red = y % 2 == 0 && x % 2 == 0, blue = y % 2 == 1 && x % 2 == 1;
                    mosaic.push_back(static_cast<std::uint8_t>((x < width / 2 ? red : blue) ? 220 : 20));
                }
            dir.Write(name, ImageFile(8, width, height, DataUint8(mosaic), {StringCard("BAYERPAT", "RGGB")}));
        }
        Open(dir.Path());
    }

    // Whether the picture of the 64 x 48 frames above shows the bright rows at its bottom (and not
    // at its top), and the readout of the pixel under the picture's bottom row.
    static bool BrightAtBottom()
    {
        const QImage shot = AreaShot();
        const bool bottom = qGray(shot.pixel(32, 46)) > 200, top = qGray(shot.pixel(32, 1)) > 200;
        EXPECT_NE(bottom, top) << "bright at one end only";
        return bottom;
    }

    static TImage& Bild() { return *HauptForm->Bild; }
    static QWidget& Area() { return *Bild().viewport(); }

    // One notch of the wheel (or notches, negative away from the user) at p of the area.
    static void Wheel(QPoint p, int notches, Qt::KeyboardModifiers modifiers = {})
    {
        QWheelEvent event(p, Area().mapToGlobal(p), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&Area(), &event);
        QCoreApplication::processEvents();
    }

    // The frame point (in frame pixels, fractional) shown at p of the area.
    static QPointF FramePointAt(QPointF p)
    {
        const QSize shown = Bild().ShownSize();
        const QSize frame = Bild().Picture().size();
        return {FramePoint(frame.width(), shown.width(), Bild().horizontalScrollBar()->value() + p.x()),
                FramePoint(frame.height(), shown.height(), Bild().verticalScrollBar()->value() + p.y())};
    }

    static QImage AreaShot() { return Area().grab().toImage().convertToFormat(QImage::Format_RGB32); }

    static void DoubleClick(QPoint at)
    {
        QTest::mouseClick(&Area(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(&Area(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(&Area(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }
};

// Each notch of the wheel steps the ladder by a quarter, and the frame point under the pointer
// stays under it (within one shown pixel), in and out, until the far ends.
TEST_F(Zoom, TheWheelZoomsAboutThePointUnderThePointer)
{
    Select("large.fit");
    ASSERT_TRUE(Bild().Fitted());
    const double fitted = Bild().Scale();
    ASSERT_NEAR(fitted, 371.0 / 2000, 1e-12);
    const QPoint pointer(150, 90);
    const QPointF kept = FramePointAt(pointer);
    double expected = fitted;
    for (const int notches : {1, 1, 1, 3, 10, 10, -2, -10, -1}) {
        SCOPED_TRACE(testing::Message() << "notches " << notches << " from scale " << Bild().Scale());
        for (int i = 0; i < std::abs(notches); ++i) expected = notches > 0 ? ZoomIn(fitted, expected) : ZoomOut(fitted, expected);
        Wheel(pointer, notches);
        EXPECT_DOUBLE_EQ(Bild().Scale(), expected);
        const double shownPixel = 2000.0 / Bild().ShownSize().width();
        const QPointF now = FramePointAt(pointer);
        EXPECT_NEAR(now.x(), kept.x(), shownPixel);
        EXPECT_NEAR(now.y(), kept.y(), shownPixel);
    }
    EXPECT_FALSE(Bild().Fitted());
    Wheel(pointer, 40);
    EXPECT_EQ(Bild().Scale(), kMostZoom) << "no further than 32x";
    Wheel(pointer, -80);
    EXPECT_EQ(Bild().Scale(), kLeastZoom) << "no further than 1/32";
    EXPECT_EQ(Bild().ShownSize(), QSize(63, 44));

    // Ctrl with the wheel zooms too; Shift moves the picture instead.
    Wheel(pointer, 20, Qt::ControlModifier);
    EXPECT_GT(Bild().Scale(), 1.0);
    const double scale = Bild().Scale();
    const int down = Bild().verticalScrollBar()->value();
    Wheel(pointer, -1, Qt::ShiftModifier);
    EXPECT_EQ(Bild().Scale(), scale);
    EXPECT_GT(Bild().verticalScrollBar()->value(), down);
}

// From the fitted view a double click shows 100 % with the point clicked in the middle of the
// area; another fits the picture again.
TEST_F(Zoom, DoubleClickShowsOwnSizeCentredOnThePoint)
{
    Select("large.fit");
    const QPoint at(250, 200);
    const QPointF clicked = FramePointAt(at);
    DoubleClick(at);
    ASSERT_FALSE(Bild().Fitted());
    EXPECT_EQ(Bild().Scale(), 1.0);
    EXPECT_EQ(Bild().ShownSize(), QSize(2000, 1400));
    const QPointF middle = FramePointAt(QRectF(Area().rect()).center());
    EXPECT_NEAR(middle.x(), clicked.x(), 1.0);
    EXPECT_NEAR(middle.y(), clicked.y(), 1.0);

    // Near a corner the picture stops at its edge.
    DoubleClick(at);
    ASSERT_TRUE(Bild().Fitted());
    DoubleClick({2, 2});
    EXPECT_EQ(Bild().horizontalScrollBar()->value(), 0);
    EXPECT_EQ(Bild().verticalScrollBar()->value(), 0);
}

// Above 100 % every frame pixel is a square of its own grey, the grey the display bitmap gives
// its sample: at 400 % each 4 x 4 block of the area shows one frame pixel.
TEST_F(Zoom, AboveOwnSizeEachFramePixelIsASharpSquare)
{
    Select("medium.fit");
    const Greys greys(dir.File("medium.fit"));
    Bild().ZoomAbout(4.0, {0, 0});
    Bild().horizontalScrollBar()->setValue(4 * 37);
    Bild().verticalScrollBar()->setValue(4 * 11);
    QCoreApplication::processEvents();
    const QImage shot = AreaShot();
    ASSERT_EQ(shot.size(), Area().size());
    for (int y = 0; y + 4 <= shot.height(); ++y)
        for (int x = 0; x + 4 <= shot.width(); ++x)
            ASSERT_EQ(shot.pixelColor(x, y), greys.At(37 + x / 4, 11 + y / 4)) << x << "," << y;
    // Some squares differ from their neighbours: the pattern shows.
    EXPECT_NE(shot.pixelColor(0, 0), shot.pixelColor(4, 0));
}

// The keys zoom about the area's centre while the file list keeps the focus (its arrow keys
// still walk the frames); they work from the info area too.
TEST_F(Zoom, KeysZoomWhereverTheFocusIs)
{
    Select("large.fit");
    TFileListBox& list = *HauptForm->FileListBox;
    ASSERT_TRUE(list.hasFocus());
    const double fitted = Bild().Scale();
    QTest::keyClick(&list, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(Bild().Scale(), fitted * kZoomStep);
    QTest::keyClick(&list, Qt::Key_Equal);
    EXPECT_DOUBLE_EQ(Bild().Scale(), fitted * kZoomStep * kZoomStep);
    QTest::keyClick(&list, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(Bild().Scale(), fitted * kZoomStep);
    // 100 % about the centre: the frame point in the area's middle stays there.
    const QPointF centre = QRectF(Area().rect()).center();
    const QPointF before = FramePointAt(centre);
    const double shownPixel = 2000.0 / Bild().ShownSize().width(); // within a pixel as shown before
    QTest::keyClick(&list, Qt::Key_1);
    EXPECT_EQ(Bild().Scale(), 1.0);
    const QPointF after = FramePointAt(centre);
    EXPECT_NEAR(after.x(), before.x(), shownPixel);
    EXPECT_NEAR(after.y(), before.y(), shownPixel);
    QTest::keyClick(&list, Qt::Key_0);
    EXPECT_TRUE(Bild().Fitted());
    EXPECT_TRUE(list.hasFocus()) << "the keys leave the focus where it is";

    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_NE(State().lines, std::vector<std::string>{}) << "the arrow keys still select";
    HauptForm->Memo->setFocus();
    QTest::keyClick(HauptForm->Memo, Qt::Key_1);
    EXPECT_EQ(Bild().Scale(), 1.0);
}

// The zoom holds for the next frames, each from its top-left corner; the fitted view fits each.
TEST_F(Zoom, TheZoomHoldsForTheNextFrames)
{
    Select("large.fit");
    Bild().ZoomAbout(4.0, {100, 100});
    EXPECT_GT(Bild().horizontalScrollBar()->value(), 0);
    Select("medium.fit");
    EXPECT_EQ(Bild().Scale(), 4.0);
    EXPECT_EQ(Bild().ShownSize(), QSize(4000, 2800));
    EXPECT_EQ(Bild().horizontalScrollBar()->value(), 0);
    EXPECT_EQ(Bild().verticalScrollBar()->value(), 0);
    QTest::keyClick(HauptForm->FileListBox, Qt::Key_0);
    Select("large.fit");
    EXPECT_TRUE(Bild().Fitted());
    EXPECT_EQ(Bild().ShownSize(), QSize(371, 260));
}

// The line over the bottom edge gives the frame pixel under the pointer, 1-based, and the value
// the file holds there, whatever the zoom; it goes when the pointer leaves the picture.
TEST_F(Zoom, TheLineFollowsThePointerOverThePicture)
{
    // The frame's value at X, Y (1-based) is (X - 1) xor (Y - 1), its low byte.
    const auto line = [](int x, int y) { return QString("X %1  Y %2  Value %3").arg(x).arg(y).arg(((x - 1) ^ (y - 1)) & 0xFF); };
    Select("large.fit");
    EXPECT_EQ(Bild().ReadoutShown(), "");
    const QImage without = AreaShot();
    // Fitted, 2000 x 1400 at 371 x 260: the centre of shown pixel 100 lies in frame column
    // 100.5 x 2000 / 371 = 541.8, X 542.
    QTest::mouseMove(&Area(), {100, 50});
    EXPECT_EQ(Bild().ReadoutShown(), line(int(100.5 * 2000 / 371) + 1, int(50.5 * 1400 / 260) + 1));
    // The line is drawn on a darker strip over the area's bottom edge; the rest is unchanged.
    const QImage with = AreaShot();
    const int bottom = Area().height() - 2;
    EXPECT_LT(with.pixelColor(360, bottom).lightness(), without.pixelColor(360, bottom).lightness());
    EXPECT_EQ(with.copy(0, 0, with.width(), 200), without.copy(0, 0, with.width(), 200));
    QTest::mouseMove(&Area(), {100, 275}); // below the picture: the window's teal
    EXPECT_EQ(Bild().ReadoutShown(), "");
    QTest::mouseMove(&Area(), {100, 50});
    EXPECT_FALSE(Bild().ReadoutShown().isEmpty());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&Area(), &leave);
    EXPECT_EQ(Bild().ReadoutShown(), "");

    // At 32x from the top-left corner the pointer at (70, 40) is over frame pixel (2, 1), X 3 Y 2.
    Bild().SetZoom(false, 32.0);
    QTest::mouseMove(&Area(), {70, 40});
    EXPECT_EQ(Bild().ReadoutShown(), line(3, 2));
    Bild().horizontalScrollBar()->setValue(32 * 1980);
    QTest::mouseMove(&Area(), {71, 41});
    EXPECT_EQ(Bild().ReadoutShown(), line(1983, 2));
}

// A frame with a celestial world coordinate system: the line gives the sky position of the pixel
// under the pointer after its value, as nebulo-info --at gives it.
TEST_F(Zoom, TheLineGivesTheSkyPosition)
{
    Select("sky.fit");
    Bild().SetZoom(false, 32.0);
    QTest::mouseMove(&Area(), {70, 40});
    EXPECT_EQ(Bild().ReadoutShown(), "X 3  Y 2  Value 7  RA 11:52:00.000  Dec +01:00:00.00");
}

// The picture follows the frame's ROWORDER; a frame without one follows the orientation chosen in
// the menu (Ctrl+B: first row at the bottom; Ctrl+T: at the top). The readout keeps the file's own
// row numbers whichever way up the frame is shown.
TEST_F(Zoom, TheFrameIsShownTheWayItsRowOrderSays)
{
    Select("bottomup.fit");
    EXPECT_TRUE(BrightAtBottom());
    QTest::mouseMove(&Area(), {10, 47});
    EXPECT_EQ(Bild().ReadoutShown(), "X 11  Y 1  Value 250") << "the first stored row, at the bottom";
    QTest::mouseMove(&Area(), {10, 0});
    EXPECT_EQ(Bild().ReadoutShown(), "X 11  Y 48  Value 10");

    Select("rows.fit");
    EXPECT_FALSE(BrightAtBottom());
    QTest::keyClick(HauptForm, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(ChoiceValue(kOrientationKey), kOrientationBottom);
    EXPECT_TRUE(BrightAtBottom()) << "the frame shown is shown again the chosen way";
    QTest::mouseMove(&Area(), {10, 47});
    EXPECT_EQ(Bild().ReadoutShown(), "X 11  Y 1  Value 250");

    Select("topdown.fit");
    EXPECT_FALSE(BrightAtBottom()) << "TOP-DOWN whatever the choice";
    Select("bottomup.fit");
    EXPECT_TRUE(BrightAtBottom());

    QTest::keyClick(HauptForm, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(ChoiceValue(kOrientationKey), kOrientationTop);
    EXPECT_TRUE(BrightAtBottom()) << "BOTTOM-UP whatever the choice";
    Select("rows.fit");
    EXPECT_FALSE(BrightAtBottom());
}

// A colour camera's mosaic is shown in colour, at its own size and fitted; the colour choice
// (Ctrl+G) shows it grey, as before, and back; the readout keeps the file's values.
TEST_F(Zoom, AColourMosaicIsShownInColour)
{
    const auto hue = [](QRgb c) { return std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," + std::to_string(qBlue(c)); };
    for (const char* name : {"mosaic.fit", "bigmosaic.fit"}) {
        SCOPED_TRACE(name);
        Select(name);
        const QSize shown = Bild().ShownSize();
        EXPECT_EQ(test::InfoLines().back(), "Colour: Bayer RGGB");
        QImage shot = AreaShot();
        EXPECT_EQ(hue(shot.pixel(shown.width() / 8, shown.height() / 2)), "255,0,0");
        EXPECT_EQ(hue(shot.pixel(shown.width() * 7 / 8, shown.height() / 2)), "0,0,255");

        QTest::keyClick(HauptForm, Qt::Key_G, Qt::ControlModifier);
        EXPECT_EQ(ChoiceValue(kColourKey), kColourOff);
        EXPECT_NE(test::InfoLines().back(), "Colour: Bayer RGGB");
        shot = AreaShot();
        const QRgb left = shot.pixel(shown.width() / 8, shown.height() / 2);
        EXPECT_LT(std::abs(qRed(left) - qBlue(left)), 12) << hue(left) << ": grey";
        QTest::keyClick(HauptForm, Qt::Key_G, Qt::ControlModifier);
        EXPECT_EQ(ChoiceValue(kColourKey), kColourOn);
        EXPECT_EQ(hue(AreaShot().pixel(shown.width() / 8, shown.height() / 2)), "255,0,0");
    }
    Select("mosaic.fit");
    QTest::mouseMove(&Area(), {2, 2});
    EXPECT_EQ(Bild().ReadoutShown(), "X 3  Y 3  Value 220") << "a red site";
    QTest::mouseMove(&Area(), {1, 1});
    EXPECT_EQ(Bild().ReadoutShown(), "X 2  Y 2  Value 20") << "a blue site";
}

// The context menu holds the zoom rows; the zoom chosen is saved, holds at the next start, and
// "Reset view choices" brings the defaults back. The settings live in the test's own folder.
TEST_F(Zoom, TheMenuChoicesAreSavedAndReset)
{
    const QString file = QSettings(QSettings::NativeFormat, QSettings::UserScope, "nebulo", "nebulo").fileName();
    ASSERT_FALSE(file.startsWith(QDir::homePath() + "/.config")) << file.toStdString();
    QStringList titles;
    for (QAction* action : HauptForm->ViewMenu->actions()) titles << action->text();
    EXPECT_EQ(titles, QStringList({"Zoom in", "Zoom out", "Fit", "100 %", "", "Follow ROWORDER, first row at the top",
                                   "Follow ROWORDER, first row at the bottom", "", "Colour", "", "Levels", "Stretch",
                                   "Invert", "Levels\u2026", "Values", "", "Show measured stars", "Night table\u2026", "",
                                   "Reset view choices", "", "Set aside", "Put back"}));
    EXPECT_EQ(ChoiceValue(kZoomKey), "fit");

    const auto action = [](const char* title) {
        for (QAction* a : HauptForm->ViewMenu->actions())
            if (a->text() == title) return a;
        return static_cast<QAction*>(nullptr);
    };
    Select("large.fit");
    action("100 %")->trigger();
    EXPECT_EQ(Bild().Scale(), 1.0);
    EXPECT_EQ(ChoiceValue(kZoomKey), "1");
    emit HauptForm->ViewMenu->aboutToShow();
    EXPECT_TRUE(action("100 %")->isChecked());
    EXPECT_FALSE(action("Fit")->isChecked());
    action("Zoom in")->trigger();
    EXPECT_DOUBLE_EQ(ChoiceValue(kZoomKey).toDouble(), Bild().Scale());

    // A new window, as at the next start: the zoom saved holds.
    const double saved = Bild().Scale();
    {
        THauptForm again;
        EXPECT_FALSE(again.Bild->Fitted());
        EXPECT_DOUBLE_EQ(again.Bild->Scale(), saved);
    }
    action("Follow ROWORDER, first row at the bottom")->trigger();
    EXPECT_EQ(ChoiceValue(kOrientationKey), kOrientationBottom);
    // Colour is a switch, on at the first start.
    emit HauptForm->ViewMenu->aboutToShow();
    EXPECT_TRUE(action("Colour")->isChecked());
    action("Colour")->trigger();
    EXPECT_EQ(ChoiceValue(kColourKey), kColourOff);
    emit HauptForm->ViewMenu->aboutToShow();
    EXPECT_FALSE(action("Colour")->isChecked());
    // The scale's rows stand in submenus of their own.
    const auto row = [&](const char* submenu, const char* title) {
        QAction* a = action(submenu);
        if (a == nullptr || a->menu() == nullptr) return static_cast<QAction*>(nullptr);
        for (QAction* r : a->menu()->actions())
            if (r->text() == QString::fromUtf8(title)) return r;
        return static_cast<QAction*>(nullptr);
    };
    ASSERT_NE(row("Levels", "zscale"), nullptr);
    row("Levels", "zscale")->trigger();
    row("Stretch", "Logarithmic")->trigger();
    row("Values", "Range")->trigger();
    action("Invert")->trigger();
    EXPECT_EQ(ChoiceValue(kLevelsKey), "zscale");
    EXPECT_EQ(ChoiceValue(kStretchKey), "log");
    EXPECT_EQ(ChoiceValue(kValuesKey), "range");
    EXPECT_EQ(ChoiceValue(kInvertKey), "on");
    EXPECT_EQ(test::InfoLines().back(), "Scale: zscale, logarithmic, inverted");
    emit HauptForm->ViewMenu->aboutToShow();
    EXPECT_TRUE(row("Levels", "zscale")->isChecked());
    EXPECT_FALSE(row("Levels", "1 % \u2013 99 %")->isChecked());
    action("Reset view choices")->trigger();
    EXPECT_EQ(ChoiceValue(kLevelsKey), "1");
    EXPECT_EQ(ChoiceValue(kStretchKey), "linear");
    EXPECT_EQ(ChoiceValue(kValuesKey), "auto");
    EXPECT_EQ(ChoiceValue(kInvertKey), "off");
    EXPECT_NE(test::InfoLines().back().rfind("Scale:", 0), 0u);
    EXPECT_EQ(ChoiceValue(kColourKey), kColourOn);
    EXPECT_TRUE(Bild().Fitted());
    EXPECT_EQ(ChoiceValue(kZoomKey), "fit");
    EXPECT_EQ(ChoiceValue(kOrientationKey), kOrientationTop);
    THauptForm fresh;
    EXPECT_TRUE(fresh.Bild->Fitted());
}

} // namespace
} // namespace nebulo
