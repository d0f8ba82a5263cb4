// Blank pixels: floating-point values that are not a number or infinite are written as 0, move
// no tracker, take part in no pass's clipping and in no display level; apart from them a frame is
// shown as the same frame without them.
#include "app/flow/SelectionFlow.h"
#include "tests/support/PassModel.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace nebulo {
namespace {

using namespace nebulo::fits;
using Samples = std::vector<std::uint16_t>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Rows of blanks mixed with values in range, below 0 and above 65535, in both floating-point
// formats, plain and scaled: the samples and the blank count are those of the model.
TEST(BlankPixels, SamplesMatchTheModelWhateverTheMix)
{
    std::mt19937 random(1215);
    std::uniform_real_distribution<float> value(-3000.0f, 70000.0f);
    std::uniform_int_distribution<int> kind(0, 9);
    for (int frame = 0; frame < 12; ++frame) {
        std::vector<float> raw(37 * 5);
        for (auto& v : raw) {
            const int k = kind(random);
            v = k == 0 ? kNaN : k == 1 ? kInf : k == 2 ? -kInf : (frame % 3 == 0 ? std::fabs(value(random)) / 2 : value(random));
        }
        for (const auto& [bscale, bzero] : {std::pair{"1", "0"}, std::pair{"0.5", "-100.5"}}) {
            const std::vector<std::string> cards{ValueCard("BSCALE", bscale), ValueCard("BZERO", bzero)};
            const test::PassModel model = test::ModelPasses(raw, std::stof(bscale), std::stof(bzero));
            const Samples& expected = model.samples;
            const std::uint64_t blanks = model.blanks;
            const auto r32 = test::Load(ImageFile(-32, 37, 5, DataFloat32(raw), cards));
            ASSERT_FALSE(r32.failed);
            EXPECT_EQ(r32.samples, expected) << "BITPIX -32, frame " << frame << ", BSCALE " << bscale;
            EXPECT_EQ(r32.facts.blankPixels, blanks);
            const std::vector<double> wide(raw.begin(), raw.end());
            const auto r64 = test::Load(ImageFile(-64, 37, 5, DataFloat64(wide), cards));
            ASSERT_FALSE(r64.failed);
            EXPECT_EQ(r64.samples, expected) << "BITPIX -64, frame " << frame << ", BSCALE " << bscale;
            EXPECT_EQ(r64.facts.blankPixels, blanks);
        }
    }
}

struct Shown {
    std::vector<std::string> lines;
    std::uint16_t low, high;
    Samples samples;
    std::vector<std::uint8_t> bitmap;
};

Shown Select(const std::string& bytes)
{
    test::TempDir dir;
    TSelection selection;
    RunSelection(dir.Write("frame.fit", bytes), selection, true);
    EXPECT_EQ(selection.outcome, TSelectionOutcome::Shown);
    Shown shown{selection.lines, selection.low, selection.high, {}, {}};
    const auto s = selection.samples.Bytes();
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) shown.samples.push_back(static_cast<std::uint16_t>(s[i] | s[i + 1] << 8));
    const auto b = selection.bitmap.Bytes();
    shown.bitmap.assign(b.begin(), b.end());
    return shown;
}

// A frame with blank pixels among values that need offsets is shown as the frame of only its
// other values would be: the same samples in the same order, the same display levels.
TEST(BlankPixels, FrameIsShownAsTheFrameWithoutThem)
{
    std::vector<float> withBlanks, without;
    for (int i = 0; i < 400; ++i) {
        const float v = static_cast<float>(i * 173 % 9000) - 2500.5f; // negatives: a second pass
        if (i % 7 == 3) {
            withBlanks.push_back(i % 2 ? kNaN : (i % 3 ? kInf : -kInf));
        } else {
            withBlanks.push_back(v);
            without.push_back(v);
        }
    }
    const Shown a = Select(ImageFile(-32, 40, 10, DataFloat32(withBlanks)));
    const Shown c = Select(ImageFile(-32, static_cast<long long>(without.size()), 1, DataFloat32(without)));
    Samples nonBlank;
    for (std::size_t i = 0; i < withBlanks.size(); ++i) {
        if (std::isfinite(withBlanks[i])) nonBlank.push_back(a.samples[i]);
        else EXPECT_EQ(a.samples[i], 0) << "a blank pixel is written as 0";
    }
    EXPECT_EQ(nonBlank, c.samples);
    EXPECT_EQ(a.low, c.low);
    EXPECT_EQ(a.high, c.high);
    EXPECT_GT(a.low, 0) << "the blank pixels' zeros are not part of the levels";
    EXPECT_EQ(a.lines.back(), "Blank pixels: " + std::to_string(withBlanks.size() - without.size()));
    EXPECT_EQ(a.lines[5], c.lines[5]);
    EXPECT_EQ(c.lines.size(), 6u);
}

// Only blank pixels: the levels of a frame without pixels (65535 and 0), every sample 0, and
// the picture in the stretch table's grey for 0.
TEST(BlankPixels, FrameOfBlankPixelsOnly)
{
    const std::vector<float> raw(300 * 4, kNaN);
    const Shown s = Select(ImageFile(-32, 300, 4, DataFloat32(raw)));
    EXPECT_EQ(s.samples, Samples(raw.size(), 0));
    EXPECT_EQ(s.low, 65535);
    EXPECT_EQ(s.high, 0);
    EXPECT_EQ(s.lines[5], "Min/Max pixel: 65535 - 0");
    EXPECT_EQ(s.lines[6], "Blank pixels: 1200");
    ASSERT_GT(s.bitmap.size(), 1078u);
    // Every display pixel that a sample covers (all but the rows below the last cell) is grey 0's.
    const auto grey = static_cast<std::uint8_t>(StretchTable[0] & 0xFF);
    ASSERT_NE(grey, 0);
    const std::size_t drawn = static_cast<std::size_t>(std::count(s.bitmap.begin() + 1078, s.bitmap.end(), grey));
    EXPECT_GT(drawn, (s.bitmap.size() - 1078) / 2);
    EXPECT_EQ(drawn + static_cast<std::size_t>(std::count(s.bitmap.begin() + 1078, s.bitmap.end(), 0)), s.bitmap.size() - 1078);
}

// Display levels leave the blank pixels' zeros out, and nothing else.
TEST(BlankPixels, DisplayLevelsLeaveBlanksOut)
{
    TMemoryStream samples;
    const Samples values{0, 0, 0, 0, 5, 6, 7, 8, 9, 10};
    samples.Write(values.data(), values.size() * 2);
    std::uint16_t low = 0, high = 0;
    ComputeDisplayLevels(samples, 2, 5, low, high, 3); // three of the four zeros are blank
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 10);
    ComputeDisplayLevels(samples, 2, 5, low, high, 4);
    EXPECT_EQ(low, 5);
    EXPECT_EQ(high, 10);
    ComputeDisplayLevels(samples, 2, 5, low, high, 0);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 10);
}

} // namespace
} // namespace nebulo
