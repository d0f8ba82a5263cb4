// The star measures in the viewer: their line comes after the picture, on a thread of its own,
// and belongs to the frame shown; "Show measured stars" circles them.
#include "app/ViewChoices.h"
#include "tests/windows/Frames.h"
#include "tests/windows/WindowFixture.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <random>

namespace nebulo {
namespace {

using namespace fits;

// A sky of 1000 with noise and stars of FWHM 3 pixels at the places given (peak 6000).
std::string StarField(int width, int height, const std::vector<std::pair<double, double>>& stars, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 10.0);
    std::vector<std::int16_t> values;
    const double sigma = 3.0 / 2.3548;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = 1000 + noise(random);
            for (const auto& [sx, sy] : stars)
                v += 6000 * std::exp(-((x - sx) * (x - sx) + (y - sy) * (y - sy)) / (2 * sigma * sigma));
            values.push_back(static_cast<std::int16_t>(std::lround(v)));
        }
    return ImageFile(16, width, height, DataInt16(values));
}

class StarsLine : public test::WindowTest {
protected:
    void SetUp() override
    {
        dir.Write("five.fit", StarField(240, 160, {{40, 40}, {120, 30}, {200, 60}, {70, 120}, {170, 130}}, 1));
        dir.Write("two.fit", StarField(240, 160, {{60, 80}, {180, 80}}, 2));
        Open(dir.Path());
    }
    static bool WaitForStars()
    {
        return QTest::qWaitFor([] { return HauptForm->Memo->Lines().back().rfind("Stars: ", 0) == 0; }, 20000);
    }
};

TEST_F(StarsLine, TheLineFollowsThePictureAndBelongsToTheFrameShown)
{
    Select("five.fit");
    EXPECT_EQ(HauptForm->Memo->Lines().size(), 6u) << "the picture and the lines first";
    ASSERT_TRUE(WaitForStars());
    EXPECT_TRUE(HauptForm->Memo->Lines().back().starts_with("Stars: 5  HFR ")) << HauptForm->Memo->Lines().back();
    EXPECT_TRUE(HauptForm->Bild->Marks().empty()) << "circles only when chosen";

    // Circled on request, at the stars' places.
    QTest::keyClick(HauptForm, Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(ChoiceValue(kStarsKey), "on");
    ASSERT_EQ(HauptForm->Bild->Marks().size(), 5u);
    for (const auto& [x, y] : {std::pair{40.5, 40.5}, std::pair{120.5, 30.5}, std::pair{200.5, 60.5}, std::pair{70.5, 120.5},
                               std::pair{170.5, 130.5}}) {
        const auto& marks = HauptForm->Bild->Marks();
        EXPECT_TRUE(std::any_of(marks.begin(), marks.end(),
                                [x = x, y = y](const TImage::TMark& m) { return std::hypot(m.x - x, m.y - y) < 0.3; }))
            << "a circle about " << x << ", " << y;
    }

    // Another frame at once: the last frame's line never shows under it.
    Select("two.fit");
    Select("five.fit");
    Select("two.fit");
    ASSERT_TRUE(WaitForStars());
    QTest::qWait(200);
    const auto lines = HauptForm->Memo->Lines();
    EXPECT_TRUE(lines.back().starts_with("Stars: 2  ")) << lines.back();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Stars:", 0) == 0; }), 1);
    EXPECT_EQ(HauptForm->Bild->Marks().size(), 2u);
    // A scale choice keeps the line.
    QTest::keyClick(HauptForm, Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(HauptForm->Memo->Lines().back().starts_with("Stars: 2  "));
}

} // namespace
} // namespace nebulo
