// The scale choices in the viewer: levels, stretch, invert and the view from the picture's menu
// and their keys, drawn again from the frame's kept samples; the Levels window's markers and
// fields; the choices named in the info area and held for the next frames.
#include "app/ViewChoices.h"
#include "app/flow/FramePicture.h"
#include "app/flow/ScaleFlow.h"
#include "app/flow/SelectionFlow.h"
#include "app/flow/SummaryLines.h"
#include "tests/windows/Frames.h"
#include "tests/windows/WindowFixture.h"

#include <QApplication>
#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include <cmath>
#include <filesystem>

namespace nebulo {
namespace {

using namespace fits;

class ScaleChoices : public test::WindowTest {
protected:
    void SetUp() override
    {
        // 64 x 48 frames of values 0 .. 3071 (x + 64 y), the second upside down, and a large one
        // shown fitted from its halving.
        std::vector<std::int16_t> ramp(64 * 48), down(64 * 48);
        for (std::size_t i = 0; i < ramp.size(); ++i) {
            ramp[i] = static_cast<std::int16_t>(i);
            down[i] = static_cast<std::int16_t>(ramp.size() - 1 - i);
        }
        rampPath = dir.Write("ramp.fit", ImageFile(16, 64, 48, DataInt16(ramp)));
        dir.Write("second.fit", ImageFile(16, 64, 48, DataInt16(down)));
        dir.Write("large.fit", test::XorFrame(2000, 1400));
        Open(dir.Path());
    }

    static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QTest::keyClick(HauptForm, key, modifiers);
        QCoreApplication::processEvents();
    }
    // The grey of frame pixel x, y in the frame's picture that the image area holds.
    static int Grey(int x, int y) { return qGray(HauptForm->Bild->Picture().pixel(x, y)); }
    static test::Lines Lines() { return test::InfoLines(); }
    static TLevelsForm& Levels() { return *HauptForm->LevelsForm; }
    // A press at from on the histogram, a move to to with the button held, a release there.
    static void Drag(double from, double to)
    {
        QWidget& view = *Levels().Histogram;
        const int y = view.height() / 2;
        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(static_cast<int>(std::lround(from)), y));
        QMouseEvent move(QEvent::MouseMove, QPointF(to, y), view.mapToGlobal(QPointF(to, y)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(static_cast<int>(std::lround(to)), y));
        QCoreApplication::processEvents();
    }

    std::string rampPath;
};

// Each choice redraws the frame shown with the levels, function and lines that a read with it
// gives, from the samples kept: the file is gone before the first choice, and no message comes.
TEST_F(ScaleChoices, AChoiceRedrawsTheFrameFromItsKeptSamples)
{
    Select("ramp.fit");
    const test::Lines plain = Lines();
    const int plainGrey = Grey(40, 30);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        TLevelsRule levels;
        TStretchFunction stretch;
        bool invert;
    };
    const Case cases[] = {
        {Qt::Key_I, Qt::ControlModifier, TLevelsRule::OnePercent, TStretchFunction::Linear, true},
        {Qt::Key_4, Qt::AltModifier, TLevelsRule::OnePercent, TStretchFunction::Asinh, true},
        {Qt::Key_3, Qt::ControlModifier, TLevelsRule::ZScale, TStretchFunction::Asinh, true},
        {Qt::Key_I, Qt::ControlModifier, TLevelsRule::ZScale, TStretchFunction::Asinh, false},
        {Qt::Key_5, Qt::AltModifier, TLevelsRule::ZScale, TStretchFunction::Equalised, false},
        {Qt::Key_4, Qt::ControlModifier, TLevelsRule::MinMax, TStretchFunction::Equalised, false},
        {Qt::Key_2, Qt::AltModifier, TLevelsRule::HalfPercent, TStretchFunction::SquareRoot, false},
    };
    // What a read with each scale gives, before the file goes.
    std::vector<TSelection> reads(std::size(cases));
    std::vector<TStretchTable> tables(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        TScaleChoice scale;
        scale.levels = cases[i].levels;
        scale.stretch = cases[i].stretch;
        scale.invert = cases[i].invert;
        RunSelection(rampPath, reads[i], true, TView::Auto, nullptr, true, scale);
        tables[i] = StretchTable;
    }
    std::filesystem::remove(rampPath);
    const auto palette = GreyPaletteBytes();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The last case's key is pressed as its rule's: 0.5 % and square root together.
        if (i + 1 == std::size(cases)) Key(Qt::Key_2, Qt::ControlModifier);
        Key(c.key, c.modifiers);
        SCOPED_TRACE(reads[i].lines.back());
        EXPECT_EQ(Lines(), reads[i].lines);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{40, 30}, std::pair{63, 47}, std::pair{17, 5}}) {
            const std::size_t sample = static_cast<std::size_t>(x + 64 * y);
            const std::size_t index = static_cast<std::uint8_t>(tables[i][sample]);
            EXPECT_EQ(HauptForm->Bild->Picture().pixel(x, y), qRgb(palette[3 * index], palette[3 * index + 1], palette[3 * index + 2]))
                << x << ", " << y;
        }
    }
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_TRUE(HauptForm->Bild->isVisible());
    // The defaults give the frame's first lines and greys again.
    Key(Qt::Key_1, Qt::ControlModifier);
    Key(Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(Lines(), plain);
    EXPECT_EQ(Grey(40, 30), plainGrey);
}

// Fitted, a large frame's picture changes with the choice and keeps the part shown when zoomed.
TEST_F(ScaleChoices, TheFittedPictureFollowsAndAZoomKeepsItsPlace)
{
    Select("large.fit");
    const QImage before = HauptForm->Bild->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Key(Qt::Key_I, Qt::ControlModifier);
    const QImage inverted = HauptForm->Bild->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(before.size(), inverted.size());
    const QPoint p(before.width() / 3, before.height() / 3);
    // The halving's mean of four greys and of their inverses: within a step of the palette's ends.
    const auto palette = GreyPaletteBytes();
    EXPECT_NEAR(qGray(before.pixel(p)) + qGray(inverted.pixel(p)), palette[0] + palette[765], 2);
    EXPECT_NE(before.pixel(p), inverted.pixel(p));
    Key(Qt::Key_I, Qt::ControlModifier);
    HauptForm->ViewMenuChoose(TChoiceCommand::OwnSize);
    HauptForm->Bild->horizontalScrollBar()->setValue(700);
    HauptForm->Bild->verticalScrollBar()->setValue(500);
    Key(Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(HauptForm->Bild->horizontalScrollBar()->value(), 700);
    EXPECT_EQ(HauptForm->Bild->verticalScrollBar()->value(), 500);
    EXPECT_EQ(Lines().back(), "Scale: zscale");
}

// The view choice reads the frame again in the view chosen: its line 6 is the range view's.
TEST_F(ScaleChoices, TheViewChoiceTakesTheRangeView)
{
    Select("ramp.fit");
    const test::Lines counts = Lines();
    Key(Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(ChoiceValue(kValuesKey), "range");
    TSelection range;
    RunSelection(rampPath, range, false, TView::Range);
    EXPECT_EQ(Lines(), range.lines);
    EXPECT_NE(Lines(), counts);
    Key(Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(Lines(), counts);
}

// The Levels window: typed levels and the markers set manual levels (line 6 gives them, a line
// names them), which hold for the next frame and the next start; Esc brings back the levels
// from before it opened; "Reset view choices" the defaults.
TEST_F(ScaleChoices, TheLevelsWindowSetsManualLevels)
{
    Select("ramp.fit");
    Key(Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(Levels().isVisible());
    EXPECT_EQ(Levels().LowEdit->text(), "30");
    EXPECT_EQ(Levels().HighEdit->text(), "3041");
    QTest::keyClick(Levels().LowEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Levels().LowEdit, "1000");
    QTest::keyClick(Levels().HighEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Levels().HighEdit, "2000.5");
    QTest::keyClick(Levels().HighEdit, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(Lines()[5], "Min/Max pixel: 1000 - 2000");
    EXPECT_EQ(Lines().back(), "Scale: manual levels");
    EXPECT_EQ(ChoiceValue(kLevelsKey), kManualLevels);
    EXPECT_EQ(Grey(999 % 64, 999 / 64), 0);
    EXPECT_EQ(Grey(2001 % 64, 2001 / 64), 252);

    // The low marker dragged to a quarter of the range (values 0 .. 3071): about 768.
    THistogramView& view = *Levels().Histogram;
    Drag(view.PlaceOf(1000), view.PlaceOf(767.5));
    EXPECT_NEAR(Levels().Low(), 767.5, 3071.0 / view.width());
    EXPECT_EQ(Levels().High(), 2000.5);
    const std::string dragged = LevelsLine(static_cast<std::uint16_t>(std::floor(Levels().Low())), 2000);
    EXPECT_EQ(Lines()[5], dragged);
    Levels().close();

    // The next frame, and a new window as at the next start, keep them.
    Select("second.fit");
    EXPECT_EQ(Lines()[5], dragged);
    EXPECT_EQ(Lines().back(), "Scale: manual levels");

    // Esc: the high marker moved, then everything as it was before the window opened.
    HauptForm->ViewMenuChoose(TChoiceCommand::Levels);
    ASSERT_TRUE(Levels().isVisible());
    Drag(view.PlaceOf(2000.5), view.PlaceOf(2900));
    EXPECT_NE(Lines()[5], dragged);
    QTest::keyClick(&Levels(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Levels().isVisible());
    EXPECT_EQ(Lines()[5], dragged);
    {
        THauptForm again;
        EXPECT_EQ(ChoiceValue(kLevelsKey), kManualLevels);
    }

    for (QAction* action : HauptForm->ViewMenu->actions())
        if (action->text() == "Reset view choices") action->trigger();
    EXPECT_EQ(ChoiceValue(kLevelsKey), "1");
    EXPECT_NE(Lines().back(), "Scale: manual levels");
    EXPECT_EQ(Lines().size(), 6u);
}

} // namespace
} // namespace nebulo
