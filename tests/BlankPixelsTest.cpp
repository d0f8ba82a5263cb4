// Blank pixels: floating-point values that are not a number or infinite, and integers equal to
// the frame's BLANK, are written as 0, move no tracker, take part in no pass's clipping, in no
// tally, in no display level and in no range view; apart from them a frame is shown as the same
// frame without them.
#include "app/flow/NightTable.h"
#include "app/flow/SelectionFlow.h"
#include "imaging/FitsValues.h"
#include "tests/support/PassModel.h"
#include "tests/support/RangeModel.h"
#include "tests/support/StarFields.h"
#include "tests/support/TestSupport.h"
#include "tools/fitswriter/Compressed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>

namespace nebulo {
namespace {

using namespace nebulo::fits;
using Samples = std::vector<std::uint16_t>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The blank pixels' places as a selection of the frame (I: its file's bytes) gives them with its
// samples kept (keepSamples) or not: 1 at each, empty where none is.
std::vector<std::uint8_t> BlankMaskOf(const std::string& bytes, bool keepSamples = true)
{
    test::TempDir dir;
    TSelection selection;
    RunSelection(dir.Write("frame.fit", bytes), selection, keepSamples);
    EXPECT_EQ(selection.outcome, TSelectionOutcome::Shown);
    return selection.colour.read.blankMask;
}

// 1 where blank(value) holds, empty where it holds nowhere.
template <typename T, typename Blank>
std::vector<std::uint8_t> ExpectedMask(const std::vector<T>& values, Blank blank)
{
    std::vector<std::uint8_t> mask;
    for (const T& v : values) mask.push_back(blank(v) ? 1 : 0);
    if (std::find(mask.begin(), mask.end(), 1) == mask.end()) mask.clear();
    return mask;
}

// Rows of blanks mixed with values in range, below 0 and above 65535, in both floating-point
// formats, plain and scaled: the samples and the blank count are those of the model, and a
// selection that keeps its samples has the blank pixels' places.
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
            const auto mask = ExpectedMask(raw, [](float v) { return !std::isfinite(v); });
            EXPECT_EQ(BlankMaskOf(ImageFile(-32, 37, 5, DataFloat32(raw), cards)), mask) << "BITPIX -32, frame " << frame;
            EXPECT_EQ(BlankMaskOf(ImageFile(-64, 37, 5, DataFloat64(wide), cards)), mask) << "BITPIX -64, frame " << frame;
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

// ---------------------------------------------------------------------------------------------
// Integer frames whose header has a BLANK card: a raw value equal to it is a blank pixel.

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// Big-endian data of raw values in the integer format of bitpix.
std::string IntegerData(int bitpix, const std::vector<std::int64_t>& raw)
{
    switch (bitpix) {
    case 8: {
        std::vector<std::uint8_t> v;
        for (const auto r : raw) v.push_back(static_cast<std::uint8_t>(r));
        return DataUint8(v);
    }
    case 16: {
        std::vector<std::int16_t> v;
        for (const auto r : raw) v.push_back(static_cast<std::int16_t>(r));
        return DataInt16(v);
    }
    case 32: {
        std::vector<std::int32_t> v;
        for (const auto r : raw) v.push_back(static_cast<std::int32_t>(r));
        return DataInt32(v);
    }
    default:
        return DataInt64(raw);
    }
}

struct IntegerBlankCase {
    const char* description;
    int bitpix;
    std::int64_t lo, hi;                // the other raw values lie in lo..hi
    const char* bscale;                 // nullptr: no card
    const char* bzero;
    const char* blankCard;              // the BLANK card's value as written; nullptr: no card
    std::optional<std::int64_t> put;    // a raw value put at every 7th place and in all of row 3
    std::optional<std::int64_t> marks;  // the raw value of blank pixels (none: the card marks nothing)
};

void PrintTo(const IntegerBlankCase& c, std::ostream* out) { *out << c.description; }

constexpr int kWidth = 37, kHeight = 5;

std::vector<std::int64_t> RawValues(const IntegerBlankCase& c)
{
    std::mt19937_64 random(static_cast<std::uint64_t>(c.bitpix * 1000 + c.lo));
    std::uniform_int_distribution<std::int64_t> value(c.lo, c.hi);
    std::vector<std::int64_t> raw;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const bool put = c.put && (i % 7 == 3 || i / kWidth == 2);
        raw.push_back(put ? *c.put : value(random));
    }
    return raw;
}

std::vector<std::string> Cards(const IntegerBlankCase& c, bool withBlank)
{
    std::vector<std::string> cards;
    if (c.bscale) cards.push_back(ValueCard("BSCALE", c.bscale));
    if (c.bzero) cards.push_back(ValueCard("BZERO", c.bzero));
    if (withBlank && c.blankCard) cards.push_back(ValueCard("BLANK", c.blankCard, "undefined pixels"));
    return cards;
}

class IntegerBlank : public ::testing::TestWithParam<IntegerBlankCase> {};

// Samples, blank count and clamped count are those of the model of the passes in which raw values
// equal to BLANK are blank. A card that marks no pixel of the frame (its value occurs nowhere, is
// not a whole number, or lies beyond the type) leaves the frame exactly as without it.
TEST_P(IntegerBlank, SamplesAndTalliesFollowTheModel)
{
    const IntegerBlankCase& c = GetParam();
    const std::vector<std::int64_t> raw = RawValues(c);
    const float bscale = c.bscale ? HeaderRealValue(c.bscale).value : 1.0f;
    const float bzero = c.bzero ? HeaderRealValue(c.bzero).value : 0.0f;
    const auto r = test::Load(ImageFile(c.bitpix, kWidth, kHeight, IntegerData(c.bitpix, raw), Cards(c, true)));
    ASSERT_FALSE(r.failed);
    const test::PassModel model = test::ModelPasses(raw, bscale, bzero, c.marks);
    EXPECT_EQ(r.samples, model.samples);
    EXPECT_EQ(r.facts.blankPixels, model.blanks);
    EXPECT_EQ(r.facts.clampedPixels, model.clamped);
    EXPECT_EQ(BlankMaskOf(ImageFile(c.bitpix, kWidth, kHeight, IntegerData(c.bitpix, raw), Cards(c, true))),
              ExpectedMask(raw, [&](std::int64_t v) { return c.marks && v == *c.marks; }));
    if (c.put && c.marks) {
        EXPECT_EQ(model.blanks, 58u) << "every 7th pixel and row 3 are blank";
        return;
    }
    const auto without = test::Load(ImageFile(c.bitpix, kWidth, kHeight, IntegerData(c.bitpix, raw), Cards(c, false)));
    ASSERT_FALSE(without.failed);
    EXPECT_EQ(r.samples, without.samples);
    EXPECT_EQ(r.facts.blankPixels, 0u);
    EXPECT_EQ(r.facts.fractionalValues, without.facts.fractionalValues);
    EXPECT_EQ(r.facts.clampedPixels, without.facts.clampedPixels);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IntegerBlank,
    ::testing::Values(
        // 8- and 16-bit frames: the shift sweep where BSCALE is 1 and BZERO whole, else the table.
        IntegerBlankCase{"uint8_blank_0", 8, 1, 255, nullptr, nullptr, "0", 0, 0},
        IntegerBlankCase{"uint8_blank_255_bzero_two_passes", 8, 0, 254, "1", "-100", "255", 255, 255},
        IntegerBlankCase{"uint8_scaled", 8, 0, 255, "2.5", "-100.25", "17", 17, 17},
        IntegerBlankCase{"uint8_blank_not_occurring", 8, 10, 200, nullptr, nullptr, "7", std::nullopt, 7},
        IntegerBlankCase{"int16_blank_-32768_others_positive", 16, 0, 30000, nullptr, nullptr, "-32768", -32768, -32768},
        IntegerBlankCase{"int16_camera_bzero_32768", 16, -32767, 32767, "1", "32768", "-32768", -32768, -32768},
        IntegerBlankCase{"int16_scaled", 16, -32768, 32767, "0.5", "-100.25", "-1", -1, -1},
        IntegerBlankCase{"int16_blank_32767_two_passes", 16, -3000, 30000, nullptr, nullptr, "32767", 32767, 32767},
        IntegerBlankCase{"int16_plus_sign_and_comment", 16, -3000, 30000, nullptr, nullptr, "+100", 100, 100},
        IntegerBlankCase{"int16_blank_not_occurring", 16, 0, 12000, nullptr, nullptr, "12345", std::nullopt, 12345},
        // 32-bit frames: the sweep where BSCALE is 1 and BZERO whole, else value by value; 64-bit
        // frames value by value.
        IntegerBlankCase{"int32_blank_min_others_positive", 32, 0, 60000, nullptr, nullptr, "-2147483648", kInt32Min, kInt32Min},
        IntegerBlankCase{"int32_bzero_two_passes", 32, -5000, 60000, "1", "-1000", "-2147483648", kInt32Min, kInt32Min},
        IntegerBlankCase{"int32_scaled", 32, -100000, 5000000, "0.01", "-5.5", "999", 999, 999},
        IntegerBlankCase{"int32_blank_not_occurring", 32, 0, 60000, nullptr, nullptr, "-2147483648", std::nullopt, kInt32Min},
        IntegerBlankCase{"int64_blank_min", 64, 0, 60000, nullptr, nullptr, "-9223372036854775808", kInt64Min, kInt64Min},
        IntegerBlankCase{"int64_scaled_two_passes", 64, -60000, 60000, "2", "1000", "5", 5, 5},
        // Cards that mark nothing: the value as written is not a whole number, or beyond the type.
        IntegerBlankCase{"int16_blank_not_whole", 16, 0, 30000, nullptr, nullptr, "-32768.0", -32768, std::nullopt},
        IntegerBlankCase{"int16_blank_text", 16, 0, 30000, nullptr, nullptr, "'NONE'", -32768, std::nullopt},
        IntegerBlankCase{"int16_blank_beyond_the_type", 16, -3000, 30000, nullptr, nullptr, "32768", -32768, std::nullopt},
        IntegerBlankCase{"uint8_blank_negative", 8, 0, 200, nullptr, nullptr, "-1", 255, std::nullopt},
        IntegerBlankCase{"int32_blank_beyond_the_type", 32, 0, 60000, nullptr, nullptr, "2147483648", kInt32Min, std::nullopt},
        IntegerBlankCase{"int64_blank_beyond_64_bits", 64, 0, 60000, "1E-15", nullptr, "-9223372036854775809", kInt64Min,
                         std::nullopt}),
    [](const ::testing::TestParamInfo<IntegerBlankCase>& testInfo) {
        std::string name = testInfo.param.description;
        for (char& ch : name) if (ch == '-') ch = 'm';
        return name;
    });

// A BLANK of -32768 in a frame whose other values are positive needs no offset: one pass, every
// other sample its raw value. Blank pixels have no part in the fraction tally either.
TEST(BlankPixels, IntegerBlanksMoveNoTrackerAndHaveNoFraction)
{
    std::vector<std::int64_t> raw;
    for (int i = 0; i < 300; ++i) raw.push_back(i % 5 == 0 ? -32768 : i * 97 % 30000);
    for (const int bitpix : {16, 32, 64}) {
        const auto r = test::Load(ImageFile(bitpix, 30, 10, IntegerData(bitpix, raw), {IntCard("BLANK", -32768)}));
        ASSERT_FALSE(r.failed) << bitpix;
        for (std::size_t i = 0; i < raw.size(); ++i)
            ASSERT_EQ(r.samples[i], raw[i] == -32768 ? 0 : raw[i]) << "BITPIX " << bitpix << ", pixel " << i;
        EXPECT_EQ(r.facts.blankPixels, 60u);
        EXPECT_EQ(r.facts.clampedPixels, 0u);
    }
    // BSCALE 0.5 on even raw values gives whole numbers; the blank value alone is odd.
    std::vector<std::int64_t> even;
    for (int i = 0; i < 300; ++i) even.push_back(i % 5 == 0 ? -1 : 2 * (i % 1000));
    for (const int bitpix : {16, 32, 64}) {
        const std::vector<std::string> half{ValueCard("BSCALE", "0.5")};
        std::vector<std::string> withBlank = half;
        withBlank.push_back(IntCard("BLANK", -1));
        const auto r = test::Load(ImageFile(bitpix, 30, 10, IntegerData(bitpix, even), withBlank));
        const auto without = test::Load(ImageFile(bitpix, 30, 10, IntegerData(bitpix, even), half));
        EXPECT_FALSE(r.facts.fractionalValues) << bitpix;
        EXPECT_TRUE(without.facts.fractionalValues) << bitpix << ": -1 x 0.5 has a fraction";
    }
}

// A frame with integer blank pixels among values that need offsets is shown as the frame of only
// its other values: the same samples, display levels and lines, "Blank pixels: N" added.
TEST(BlankPixels, IntegerFrameIsShownAsTheFrameWithoutThem)
{
    struct Case {
        int bitpix;
        std::int64_t blank;
        std::vector<std::string> cards;
    };
    const Case cases[] = {
        {8, 255, {ValueCard("BZERO", "-100")}},
        {16, -32768, {}},
        {16, -32768, {ValueCard("BSCALE", "1"), ValueCard("BZERO", "32768")}},
        {32, kInt32Min, {}},
        {64, 77, {ValueCard("BSCALE", "1.5")}},
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> withBlanks, without;
        for (int i = 0; i < 400; ++i) {
            // Values that need an offset (negatives, or beyond 65535 in the 16-bit frame with BZERO).
            const std::int64_t v = c.bitpix == 8 ? i * 173 % 200 : i * 173 % 40000 - 2500 + (c.cards.size() == 2 ? -20000 : 0);
            if (i % 7 == 3) {
                withBlanks.push_back(c.blank);
            } else {
                withBlanks.push_back(v);
                without.push_back(v);
            }
        }
        std::vector<std::string> cards = c.cards;
        cards.push_back(IntCard("BLANK", c.blank));
        const Shown a = Select(ImageFile(c.bitpix, 40, 10, IntegerData(c.bitpix, withBlanks), cards));
        const Shown b = Select(ImageFile(c.bitpix, static_cast<long long>(without.size()), 1, IntegerData(c.bitpix, without), c.cards));
        Samples nonBlank;
        for (std::size_t i = 0; i < withBlanks.size(); ++i) {
            if (i % 7 != 3) nonBlank.push_back(a.samples[i]);
            else EXPECT_EQ(a.samples[i], 0) << "a blank pixel is written as 0";
        }
        EXPECT_EQ(nonBlank, b.samples) << c.bitpix;
        EXPECT_EQ(a.low, b.low) << c.bitpix;
        EXPECT_EQ(a.high, b.high) << c.bitpix;
        EXPECT_GT(b.low, 0) << c.bitpix << ": the blank pixels' zeros would change the levels";
        ASSERT_EQ(a.lines.size(), 7u) << c.bitpix;
        EXPECT_EQ(a.lines[5], b.lines[5]) << c.bitpix;
        EXPECT_EQ(a.lines[6], "Blank pixels: " + std::to_string(withBlanks.size() - without.size()));
        EXPECT_EQ(b.lines.size(), 6u);
    }
}

// A frame of blank pixels only is shown as a floating-point frame of NaNs is: every sample 0, the
// levels of a frame without pixels, the same lines and picture, in every view.
TEST(BlankPixels, IntegerFrameOfBlankPixelsOnlyIsShownAsAFloatFrameOfNaNs)
{
    const std::vector<float> nans(60 * 4, kNaN);
    test::TempDir dir;
    const std::string floatPath = dir.Write("frame.fit", ImageFile(-32, 60, 4, DataFloat32(nans)));
    for (const TView view : {TView::Auto, TView::Counts, TView::Range}) {
        TSelection f;
        RunSelection(floatPath, f, true, view);
        for (const auto& [bitpix, blank] : {std::pair{8, std::int64_t{0}}, std::pair{16, std::int64_t{-32768}},
                                            std::pair{32, kInt32Min}, std::pair{64, kInt64Min}}) {
            test::TempDir other;
            const std::string path = other.Write(
                "frame.fit", ImageFile(bitpix, 60, 4, IntegerData(bitpix, std::vector<std::int64_t>(240, blank)),
                                       {IntCard("BLANK", blank), ValueCard("BSCALE", "0.25")}));
            TSelection s;
            RunSelection(path, s, true, view);
            ASSERT_EQ(s.outcome, TSelectionOutcome::Shown) << bitpix;
            EXPECT_EQ(s.lines, f.lines) << bitpix;
            EXPECT_EQ(s.facts.rangeView, f.facts.rangeView) << bitpix;
            EXPECT_FALSE(s.facts.fractionalValues) << bitpix;
            EXPECT_TRUE(std::ranges::equal(s.samples.Bytes(), f.samples.Bytes())) << bitpix;
            EXPECT_TRUE(std::ranges::equal(s.bitmap.Bytes(), f.bitmap.Bytes())) << bitpix;
        }
    }
}

// The range view leaves integer blank pixels out of its range, its ranks and its samples: those
// of the plain model of the values with the blank pixels as NaN, whether the values were kept
// from the first pass (a plain file) or read again (a gzip file).
TEST(BlankPixels, RangeViewLeavesIntegerBlanksOut)
{
    std::mt19937 random(20261218);
    std::vector<std::int64_t> wide, narrow;
    for (int i = 0; i < 53 * 31; ++i) {
        wide.push_back(i % 11 == 5 ? kInt32Min : std::uniform_int_distribution<std::int64_t>(-2000000000, 2000000000)(random));
        narrow.push_back(i % 11 == 5 ? -32768 : std::uniform_int_distribution<std::int64_t>(100, 3000)(random));
    }
    struct Case {
        const char* description;
        int bitpix;
        const std::vector<std::int64_t>& raw;
        std::int64_t blank;
        float bscale, bzero;
        std::vector<std::string> cards;
    };
    const Case cases[] = {
        {"32-bit values spanning far beyond 65535", 32, wide, kInt32Min, 1.0f, 0.0f, {}},
        {"16-bit values in physical units", 16, narrow, -32768, 1e-6f, 0.5f, {ValueCard("BSCALE", "1E-6"), ValueCard("BZERO", "0.5")}},
    };
    for (const Case& c : cases) {
        std::vector<float> values;
        for (const auto r : c.raw)
            values.push_back(r == c.blank ? kNaN : static_cast<float>(static_cast<long double>(r) * c.bscale + c.bzero));
        const test::RangeModel model = test::ModelRange(values);
        float lowest = std::numeric_limits<float>::infinity(), highest = -lowest;
        for (const float v : values) {
            if (std::isnan(v)) continue;
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        std::vector<std::string> cards = c.cards;
        cards.push_back(IntCard("BLANK", c.blank));
        const std::string file = ImageFile(c.bitpix, 53, 31, IntegerData(c.bitpix, c.raw), cards);
        test::TempDir dir;
        for (const std::string& path : {dir.Write("frame.fits", file), dir.Write("frame.fits.gz", GzipBytes(file))}) {
            const auto r = test::LoadFile(path, 0, TView::Auto);
            ASSERT_FALSE(r.failed) << c.description << " " << path;
            EXPECT_TRUE(r.facts.rangeView) << c.description << " " << path;
            EXPECT_EQ(r.samples, model.samples) << c.description << " " << path;
            EXPECT_EQ(r.facts.blankPixels, static_cast<std::uint64_t>(std::count_if(values.begin(), values.end(), [](float v) {
                          return std::isnan(v);
                      }))) << c.description;
            EXPECT_EQ(r.facts.lowestValue, lowest) << c.description;
            EXPECT_EQ(r.facts.highestValue, highest) << c.description;
            TSelection s;
            RunSelection(path, s, false, TView::Auto);
            EXPECT_EQ(s.low, model.low) << c.description;
            EXPECT_EQ(s.high, model.high) << c.description;
            EXPECT_EQ(s.lines[5], model.line) << c.description;
        }
    }
}

// The frame's own header decides: an extension's BLANK marks its frame's pixels, the primary
// header's does not; a tile-compressed image's blank pixels are those of its decompressed header's
// BLANK (which cfitsio writes from the table's BLANK), or of the table's ZBLANK.
TEST(BlankPixels, TheFramesOwnHeaderDecides)
{
    std::vector<std::int16_t> raw;
    for (int i = 0; i < 40 * 20; ++i) raw.push_back(static_cast<std::int16_t>(i % 9 == 4 ? -32768 : i * 13 % 3000));
    const std::uint64_t blanks = 89;
    const std::vector<std::string> blank{IntCard("BLANK", -32768)};
    test::TempDir dir;
    const std::string plain = dir.Write("plain.fits", ImageFile(16, 40, 20, DataInt16(raw), blank));
    const auto p = test::LoadFile(plain);
    ASSERT_FALSE(p.failed);
    ASSERT_EQ(p.facts.blankPixels, blanks);

    const auto mask = ExpectedMask(raw, [](std::int16_t v) { return v == -32768; });
    EXPECT_EQ(BlankMaskOf(ImageFile(16, 40, 20, DataInt16(raw), blank)), mask);

    const auto extension = test::Load(EmptyPrimary() + ImageExtension(16, {40, 20}, DataInt16(raw), blank));
    EXPECT_EQ(extension.samples, p.samples);
    EXPECT_EQ(extension.facts.blankPixels, blanks);
    EXPECT_EQ(BlankMaskOf(EmptyPrimary() + ImageExtension(16, {40, 20}, DataInt16(raw), blank)), mask);
    const auto primaryOnly = test::Load(EmptyPrimary(blank) + ImageExtension(16, {40, 20}, DataInt16(raw)));
    EXPECT_EQ(primaryOnly.facts.blankPixels, 0u) << "the primary header's BLANK is not the extension's";
    EXPECT_TRUE(BlankMaskOf(EmptyPrimary(blank) + ImageExtension(16, {40, 20}, DataInt16(raw))).empty());
    EXPECT_EQ(primaryOnly.samples, test::Load(ImageFile(16, 40, 20, DataInt16(raw))).samples);

    for (const char* algorithm : {"RICE_1", "GZIP_2", "HCOMPRESS_1"}) {
        const std::string fz = dir.File("frame.fz");
        TileCompressFile(plain, fz, algorithm);
        const auto t = test::LoadFile(fz);
        ASSERT_FALSE(t.failed) << algorithm;
        EXPECT_EQ(t.samples, p.samples) << algorithm;
        EXPECT_EQ(t.facts.blankPixels, blanks) << algorithm;
        {
            std::ifstream in(fz, std::ios::binary);
            EXPECT_EQ(BlankMaskOf({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}), mask) << algorithm;
        }
        EXPECT_EQ(std::count_if(t.lines.begin() + 36, t.lines.end(),
                                [](const std::string& line) { return line.starts_with(IntCard("BLANK", -32768).substr(0, 30)); }),
                  1)
            << algorithm << ": the decompressed image's header has the BLANK";
        // The same table with the card named ZBLANK: cfitsio then writes no BLANK for the image.
        std::ifstream in(fz, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::size_t card = bytes.find("BLANK   = ", 2880);
        ASSERT_NE(card, std::string::npos) << algorithm;
        ASSERT_EQ(card % 80, 0u) << algorithm;
        bytes.replace(card, 10, "ZBLANK  = ");
        const auto z = test::Load(bytes);
        ASSERT_FALSE(z.failed) << algorithm;
        EXPECT_EQ(z.samples, p.samples) << algorithm;
        EXPECT_EQ(z.facts.blankPixels, blanks) << algorithm;
        EXPECT_EQ(BlankMaskOf(bytes), mask) << algorithm;
        EXPECT_EQ(std::count(z.lines.begin(), z.lines.end(), IntCard("BLANK", -32768)), 0) << algorithm;
    }
}

// The places are noted only where the samples are kept (the star measures' reads): a selection
// that releases its samples, or a frame without blank pixels, has none; a colour frame's read
// notes them whether the samples are kept or not (its picture leaves them out).
TEST(BlankPixels, PlacesComeWithKeptSamplesOnly)
{
    std::vector<std::int16_t> raw(24 * 16, 500);
    raw[5] = raw[100] = raw[383] = -32768;
    const std::string frame = ImageFile(16, 24, 16, DataInt16(raw), {IntCard("BLANK", -32768)});
    const auto mask = ExpectedMask(raw, [](std::int16_t v) { return v == -32768; });
    EXPECT_EQ(BlankMaskOf(frame), mask);
    EXPECT_TRUE(BlankMaskOf(frame, false).empty());
    EXPECT_TRUE(BlankMaskOf(ImageFile(16, 24, 16, DataInt16(std::vector<std::int16_t>(24 * 16, 500)),
                                      {IntCard("BLANK", -32768)})).empty());
    // A mosaic shown in colour.
    test::TempDir dir;
    TSelection selection;
    RunSelection(dir.Write("mosaic.fit", ImageFile(16, 24, 16, DataInt16(raw),
                                                   {IntCard("BLANK", -32768), StringCard("BAYERPAT", "RGGB")})),
                 selection, false, TView::Auto, nullptr, true);
    ASSERT_EQ(selection.colour.kind, TColourKind::Mosaic);
    EXPECT_EQ(selection.colour.read.blankMask, mask);
}

// The star measures of frames with blank pixels over a large part of them (an integer frame's
// BLANK, a floating-point frame's NaN, the latter of fractional values shown by their range):
// the sky as in the same frame without them (the blank pixels would pull it down), the stars away
// from them as there, and no star counted beside them.
TEST(BlankPixels, StarMeasuresLeaveThemOut)
{
    test::StarFieldSpec spec;
    spec.width = spec.height = 480;
    spec.sky = 900;
    spec.readNoise = 7;
    spec.gain = 1;
    spec.stars = 400;
    spec.fwhm = 3;
    spec.seed = 22;
    const test::StarField field = test::MakeStarField(spec);
    const std::size_t pixels = static_cast<std::size_t>(field.width) * static_cast<std::size_t>(field.height);
    // More than half of the frame: a block at the left and one inside.
    auto isBlank = [&](std::int64_t x, std::int64_t y) {
        return x < 250 || (x >= 330 && x < 380 && y >= 150 && y < 330);
    };
    std::vector<std::uint16_t> samples(pixels);
    for (std::size_t i = 0; i < pixels; ++i) samples[i] = static_cast<std::uint16_t>(field.samples[2 * i] | field.samples[2 * i + 1] << 8);

    struct Case {
        const char* name;
        double scale; // frame value of a sample
        std::function<std::string(bool)> file; // with the blank pixels or without
    };
    const Case cases[] = {
        {"16-bit with BLANK", 1.0,
         [&](bool blanks) {
             std::vector<std::int16_t> raw(pixels);
             for (std::size_t i = 0; i < pixels; ++i) {
                 const bool blank = blanks && isBlank(static_cast<std::int64_t>(i % 480), static_cast<std::int64_t>(i / 480));
                 raw[i] = static_cast<std::int16_t>(blank ? -32768 : samples[i] - 32768);
             }
             return ImageFile(16, 480, 480, DataInt16(raw), {ValueCard("BZERO", "32768"), IntCard("BLANK", -32768)});
         }},
        {"32-bit floating point with NaN", 0.001,
         [&](bool blanks) {
             std::vector<float> raw(pixels);
             for (std::size_t i = 0; i < pixels; ++i) {
                 const bool blank = blanks && isBlank(static_cast<std::int64_t>(i % 480), static_cast<std::int64_t>(i / 480));
                 raw[i] = blank ? kNaN : static_cast<float>(samples[i] * 0.001);
             }
             return ImageFile(-32, 480, 480, DataFloat32(raw));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        TSelection blanked, plain;
        RunSelection(dir.Write("blanked.fit", c.file(true)), blanked, true);
        RunSelection(dir.Write("plain.fit", c.file(false)), plain, true);
        ASSERT_EQ(blanked.outcome, TSelectionOutcome::Shown);
        ASSERT_EQ(plain.outcome, TSelectionOutcome::Shown);
        ASSERT_GT(blanked.facts.blankPixels, pixels / 2);
        EXPECT_EQ(blanked.facts.rangeView, c.scale != 1.0) << "fractions shown by their range";
        TStarMeasures m, without;
        MeasureStars(StarFrameOf(blanked), m);
        MeasureStars(StarFrameOf(plain), without);
        ASSERT_TRUE(m.complete);
        ASSERT_TRUE(without.complete);
        const double background = field.background * c.scale, noise = field.noise * c.scale;
        EXPECT_NEAR(m.background, background, std::max(0.01 * background, 0.1 * noise));
        EXPECT_NEAR(without.background, background, std::max(0.01 * background, 0.1 * noise));
        EXPECT_NEAR(m.noise, noise, 0.05 * noise);
        EXPECT_NEAR(m.noise, without.noise, 0.05 * without.noise);
        // No star beside a blank pixel; away from them the same stars.
        auto nearBlank = [&](double x, double y, int reach) { return test::NearBlank(isBlank, x, y, reach); };
        for (const TMeasuredStar& s : m.measured) EXPECT_FALSE(nearBlank(s.x, s.y, 2)) << s.x << "," << s.y;
        std::size_t away = 0, found = 0;
        for (const TMeasuredStar& p : without.measured) {
            if (nearBlank(p.x, p.y, 14)) continue;
            ++away;
            found += std::any_of(m.measured.begin(), m.measured.end(),
                                 [&](const TMeasuredStar& s) { return std::hypot(s.x - p.x, s.y - p.y) < 0.5; });
        }
        EXPECT_GT(away, 60u);
        EXPECT_GE(static_cast<double>(found), 0.95 * static_cast<double>(away));
        EXPECT_LT(m.stars, without.stars);
        EXPECT_NEAR(m.hfr, without.hfr, 0.05 * without.hfr);
        EXPECT_NEAR(m.fwhm, without.fwhm, 0.05 * without.fwhm);
    }
}

// BLANK means nothing in a floating-point frame: its values are read as without the card.
TEST(BlankPixels, FloatFramesIgnoreBlank)
{
    const std::vector<float> raw{0, 1, 2, -32768, 5, 0};
    for (const int bitpix : {-32, -64}) {
        const std::string data = bitpix == -32 ? DataFloat32(raw) : DataFloat64(std::vector<double>(raw.begin(), raw.end()));
        const auto with = test::Load(ImageFile(bitpix, 3, 2, data, {IntCard("BLANK", 0)}));
        const auto other = test::Load(ImageFile(bitpix, 3, 2, data, {IntCard("BLANK", -32768)}));
        const auto without = test::Load(ImageFile(bitpix, 3, 2, data));
        ASSERT_FALSE(without.failed);
        EXPECT_EQ(with.samples, without.samples);
        EXPECT_EQ(other.samples, without.samples);
        EXPECT_EQ(with.facts.blankPixels, 0u);
        EXPECT_EQ(other.facts.blankPixels, 0u);
    }
}

} // namespace
} // namespace nebulo
