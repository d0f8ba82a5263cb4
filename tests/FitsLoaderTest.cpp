// The sample stage: formats, scaling, the passes that shift out-of-range values into 0..65535,
// truncated files and values that are not numbers.
#include "imaging/FitsValues.h"
#include "imaging/NEBULOLIB.h"
#include "platform/Errors.h"
#include "tests/support/PassModel.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace nebulo {
namespace {

using namespace nebulo::fits;
using test::Load;
using Samples = std::vector<std::uint16_t>;

float RealValue(const char* text)
{
    const auto n = RealNumberConversion(text);
    EXPECT_TRUE(n.ok) << text;
    return n.value;
}

std::string Int16Frame(const std::vector<std::int16_t>& raw, const std::vector<std::string>& cards = {})
{
    return ImageFile(16, static_cast<long long>(raw.size()), 1, DataInt16(raw), cards);
}
std::string Float32Frame(const std::vector<float>& raw, const std::vector<std::string>& cards = {})
{
    return ImageFile(-32, static_cast<long long>(raw.size()), 1, DataFloat32(raw), cards);
}
std::string Float64Frame(const std::vector<double>& raw, const std::vector<std::string>& cards = {})
{
    return ImageFile(-64, static_cast<long long>(raw.size()), 1, DataFloat64(raw), cards);
}

TEST(FitsLoader, SixteenBitWithBzero32768)
{
    // Raw bytes 80 00, FF FF, 00 00, 7F FF.
    const std::vector<std::int16_t> raw{-32768, -1, 0, 32767};
    const auto r = Load(Int16Frame(raw, {ValueCard("BSCALE", "1"), ValueCard("BZERO", "32768")}));
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.samples, (Samples{0, 32767, 32768, 65535}));
}

TEST(FitsLoader, RowsStayInFileOrderAndFormatsDecode)
{
    const std::vector<std::uint8_t> bytes{0, 1, 2, 3, 254, 255};
    const auto r8 = Load(ImageFile(8, 3, 2, DataUint8(bytes)));
    ASSERT_FALSE(r8.failed);
    EXPECT_EQ(r8.width, 3);
    EXPECT_EQ(r8.height, 2);
    EXPECT_EQ(r8.samples, (Samples{0, 1, 2, 3, 254, 255}));

    const auto r32 = Load(Float32Frame({0.0f, 1.9f, 65535.0f, 12345.678f}));
    EXPECT_EQ(r32.samples, (Samples{0, 1, 65535, 12345}));

    // BITPIX -64 values are rounded to single precision before scaling: 100.99999999999 becomes
    // 101.0 (truncating the double directly would give 100).
    const auto r64 = Load(Float64Frame({100.99999999999, 7.5, 0.0}));
    EXPECT_EQ(r64.samples, (Samples{101, 7, 0}));
}

// How the passes move out-of-range values; each row is one frame of one row.
TEST(FitsLoader, PassesShiftValuesIntoRange)
{
    struct Case {
        const char* description;
        std::string file;
        Samples samples;
    };
    std::vector<std::int16_t> ramp;
    for (int v = 0; v <= 1000; v += 100) ramp.push_back(static_cast<std::int16_t>(v));
    ramp.insert(ramp.begin() + 3, std::int16_t{-100});
    Samples rampShifted;
    for (auto v : ramp) rampShifted.push_back(static_cast<std::uint16_t>(v + 101));

    const Case cases[] = {
        {"one negative value needs a second pass", Int16Frame(ramp), rampShifted},
        {"-5 before -6: tracker 6", Int16Frame({-5, -6, 10}), {1, 0, 16}},
        {"-6 before -5: tracker 7", Int16Frame({-6, -5, 10}), {1, 2, 17}},
        {"floats, -5 before -6: tracker 6", Float32Frame({-5, -6, 10}), {1, 0, 16}},
        {"floats, -6 before -5: tracker 7", Float32Frame({-6, -5, 10}), {1, 2, 17}},
        {"floats, 65540.5 before 65541: tracker 6", Float32Frame({65540.5f, 65541.0f, 10}), {65534, 65535, 4}},
        {"floats, 65541 before 65540.5: tracker 7", Float32Frame({65541.0f, 65540.5f, 10}), {65534, 65533, 3}},
        {"floats from -0.5 to 100.25", Float32Frame({-0.5f, 0.0f, 50.5f, 100.25f}), {0, 1, 51, 101}},
        {"BSCALE 2 BZERO 1000 overflows by 999",
         Int16Frame({0, 1, 32767}, {ValueCard("BSCALE", "2"), ValueCard("BZERO", "1000")}), {0, 2, 65534}},
        {"65535.5 sets the overflow tracker to 1", Float32Frame({65535.5f, 10.0f}), {65534, 9}},
        // Both ends of the 16-bit range span exactly 65535: the offsets end up undoing each other,
        // and the read stops when another pass would repeat the last one, with clamped samples.
        {"span that no pass brings into range", Int16Frame({-32768, 32767}), {0, 65534}},
        // A tracker stops at 65535 instead of wrapping to a small offset.
        {"tracker saturates", Float32Frame({-1.0e6f, 10.0f}), {0, 65534}},
        {"8-bit with negative BZERO", ImageFile(8, 3, 1, DataUint8(std::vector<std::uint8_t>{0, 5, 255}), {ValueCard("BZERO", "-10")}),
         {1, 6, 256}},
    };
    for (const auto& c : cases) {
        const auto r = Load(c.file);
        ASSERT_FALSE(r.failed) << c.description;
        EXPECT_EQ(r.samples, c.samples) << c.description;
    }
}

// The first step is computed in extended precision: 18631 x (1801 / 2^24) is 2 - 2^-24, a
// midpoint between two singles, and BZERO -2^-60 tips it below. Through double precision the
// 2^-60 would be lost and the value would round to 2.0.
TEST(FitsLoader, ScalingKeepsExtendedPrecision)
{
    const std::vector<std::string> cards{ValueCard("BSCALE", "1.0734796524048E-4"),
                                         ValueCard("BZERO", "-8.6736173798840E-19")};
    const auto r16 = Load(Int16Frame({18631}, cards));
    ASSERT_FALSE(r16.failed);
    EXPECT_EQ(r16.samples, (Samples{1}));
    const auto r32 = Load(Float32Frame({18631.0f}, cards));
    EXPECT_EQ(r32.samples, (Samples{1}));

    // The second step too: -999.5 and 65532.5 end with an add offset of 1000 and a subtract
    // offset of 998. Then 2 - 2^-24 - 2^-47 (from -(2^-24 + 2^-47)) lies just below the midpoint
    // between 2 - 2^-23 and 2; 1000 + the value keeps the 2^-47 in extended precision, not in
    // double, where the value would round up to 2.
    const auto both = Load(Float32Frame({-999.5f, 65532.5f, -(0x1p-24f + 0x1p-47f)}));
    ASSERT_FALSE(both.failed);
    EXPECT_EQ(both.samples, (Samples{0, 65534, 1}));
}

// Floating-point frames take double-precision shortcuts where they are exact; whatever the
// values and scaling, the samples must be those of the extended-precision steps.
TEST(FitsLoader, FloatingPointScalingMatchesTheExtendedSteps)
{
    std::vector<float> raw;
    for (int k : {0, 1, 2, 100, 4095, 65534, 65535}) {
        const auto f = static_cast<float>(k);
        raw.insert(raw.end(), {f, std::nextafter(f, 0.0f), std::nextafter(f, 1e9f), f + 0.5f});
    }
    for (float tiny : {1e-30f, 3e-8f, 6e-5f, 0.999f}) raw.insert(raw.end(), {tiny, -tiny});
    raw.insert(raw.end(), {-0.0f, -3.75f, 1e6f, 7e4f, 32768.25f, 18631.0f});

    const std::pair<const char*, const char*> scalings[] = {
        {"1", "0"},          {"0.5", "-1000.5"},    {"1E-3", "1E-20"},     {"3.3", "1E4"},
        {"1", "-8.6736173798840E-19"}, {"1.0734796524048E-4", "-8.6736173798840E-19"}, {"-1", "100"}, {"0.1", "0.1"},
    };
    for (const auto& [bscale, bzero] : scalings) {
        const auto b = RealValue(bscale), z = RealValue(bzero);
        const std::vector<std::string> cards{ValueCard("BSCALE", bscale), ValueCard("BZERO", bzero)};
        const auto r32 = Load(Float32Frame(raw, cards));
        ASSERT_FALSE(r32.failed);
        EXPECT_EQ(r32.samples, test::ModelPasses(raw, b, z).samples) << "BITPIX -32, BSCALE " << bscale << " BZERO " << bzero;
        const std::vector<double> wide(raw.begin(), raw.end());
        const auto r64 = Load(Float64Frame(wide, cards));
        EXPECT_EQ(r64.samples, test::ModelPasses(raw, b, z).samples) << "BITPIX -64, BSCALE " << bscale << " BZERO " << bzero;
    }
}

// Integer frames with BSCALE 1 and a whole BZERO take a row-at-a-time shortcut where every value
// of the row lands in range; rows that do not go through the exact table. Both must agree with
// the model, also when a pass moves rows from one way to the other.
TEST(FitsLoader, IntegerShortcutMatchesTheExtendedSteps)
{
    struct Case {
        int bitpix;
        std::vector<std::int16_t> raw; // 4 rows of 3
        std::vector<std::string> cards;
    };
    const Case cases[] = {
        {16, {100, 200, 300, 5, -5, 7, 32767, 0, 1, 2, 3, 4}, {}},
        {16, {-32768, -1, 0, 32767, 100, 200, -32768, -32768, 5, 1, 2, 3}, {ValueCard("BZERO", "32768")}},
        {16, {0, 1, 2, 65535 / 2, 0, 0, 7, 8, 9, 10, 11, 12}, {ValueCard("BZERO", "40000")}},
        {16, {-3000, 5, 6, 7, 8, 9, 30000, 31000, 32000, 1, 2, 3}, {ValueCard("BSCALE", "1.0"), ValueCard("BZERO", "-7")}},
        {16, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}, {ValueCard("BSCALE", "1"), ValueCard("BZERO", "0.5")}},
        {8, {0, 5, 255, 10, 20, 30, 1, 2, 3, 4, 5, 6}, {ValueCard("BZERO", "-10")}},
        {8, {0, 5, 255, 10, 20, 30, 1, 2, 3, 4, 5, 6}, {ValueCard("BZERO", "65400")}},
    };
    for (const auto& c : cases) {
        std::vector<float> model(c.raw.begin(), c.raw.end());
        std::string data;
        if (c.bitpix == 16) {
            data = DataInt16(c.raw);
        } else {
            std::vector<std::uint8_t> bytes(c.raw.begin(), c.raw.end());
            data = DataUint8(bytes);
        }
        float bscale = 1.0f, bzero = 0.0f;
        for (const auto& card : c.cards) {
            if (card.starts_with("BSCALE")) bscale = HeaderRealValue(card.substr(10, 20)).value;
            if (card.starts_with("BZERO")) bzero = HeaderRealValue(card.substr(10, 20)).value;
        }
        if (bzero > 65535) bzero -= 65535;
        if (bzero > 32768) bzero -= 32768;
        const auto r = Load(ImageFile(c.bitpix, 3, 4, data, c.cards));
        ASSERT_FALSE(r.failed);
        EXPECT_EQ(r.samples, test::ModelPasses(model, bscale, bzero).samples) << "BITPIX " << c.bitpix << " " << (c.cards.empty() ? "" : c.cards.back());
    }
}

TEST(FitsLoader, EmptyFramesReadSuccessfully)
{
    for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 7}, std::pair{7, 0}}) {
        auto cards = ImageCards(16, w, h);
        cards.push_back(EndCard());
        const auto r = Load(Header(cards));
        EXPECT_FALSE(r.failed);
        EXPECT_TRUE(r.samples.empty());
        EXPECT_EQ(r.width, w);
        EXPECT_EQ(r.height, h);
    }
}

TEST(FitsLoader, WideRowsAreReadWhole)
{
    std::vector<std::int16_t> raw(20000);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::int16_t>(i);
    const auto r = Load(ImageFile(16, 10000, 2, DataInt16(raw)));
    ASSERT_FALSE(r.failed);
    ASSERT_EQ(r.samples.size(), 20000u);
    EXPECT_EQ(r.samples[19999], 19999);
    std::vector<std::uint8_t> bytes(32767 * 2, 9);
    bytes.back() = 200;
    const auto r8 = Load(ImageFile(8, 32767, 2, DataUint8(bytes)));
    ASSERT_EQ(r8.samples.size(), bytes.size());
    EXPECT_EQ(r8.samples.back(), 200);
}

// Files that end before their data do raise InOutError, and the failed flag stays set.
TEST(FitsLoader, TruncatedDataRaise)
{
    struct Case {
        const char* description;
        std::string file;
        std::size_t keep; // bytes kept of the unpadded file
    };
    const std::vector<std::int16_t> raw16(6, 100);
    const std::string file16 = Header([] { auto c = ImageCards(16, 3, 2); c.push_back(EndCard()); return c; }()) + DataInt16(raw16);
    const std::vector<float> rawF(6, 1.0f);
    const std::string file32 = Header([] { auto c = ImageCards(-32, 3, 2); c.push_back(EndCard()); return c; }()) + DataFloat32(rawF);
    const Case cases[] = {
        {"16-bit one byte short", file16, file16.size() - 1},
        {"16-bit no data", file16, 2880},
        {"-32 one byte short", file32, file32.size() - 1},
        {"header block cut", file16, 2000},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const std::string path = dir.Write("cut.fit", c.file.substr(0, c.keep));
        TMemoryStream stream;
        std::int16_t h = 0, w = 0;
        float d, t, e, temp;
        THeaderLines lines;
        std::size_t count = 0;
        bool failed = false;
        EXPECT_THROW(ReadFitsImage(path, stream, h, w, d, t, e, temp, lines, count, failed), InOutError) << c.description;
        EXPECT_TRUE(failed) << c.description;
    }
}

// Values that are not numbers or infinite are blank pixels now (see BlankPixelsTest); finite
// values beyond single precision, and values too far from 0..65535, still raise.
TEST(FitsLoader, ValuesBeyondSinglePrecisionRaise)
{
    EXPECT_THROW(Load(Float64Frame({1.0e300})), FloatOverflow);
    // A scaled value beyond single precision.
    EXPECT_THROW(Load(Float32Frame({3.0e38f}, {ValueCard("BSCALE", "10")})), FloatOverflow);
    // 1E30 times a 16-bit value fits single precision, but its distance from 65535 is too large
    // for a 64-bit whole number.
    EXPECT_THROW(Load(Int16Frame({5}, {ValueCard("BSCALE", "1E30")})), InvalidFloatOp);
    // A raw value that would overflow is only an error when a sample holds it.
    const auto r = Load(Int16Frame({0, 0}, {ValueCard("BSCALE", "1E35")}));
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.samples, (Samples{0, 0}));
}

TEST(FitsLoader, OverflowMessageTellsTheUser)
{
    try {
        Load(Float64Frame({1.0, std::numeric_limits<double>::quiet_NaN(), -1.0e300}));
        FAIL() << "no error raised";
    } catch (const FloatOverflow& e) {
        EXPECT_STREQ(e.what(), "Floating point overflow: the image holds a pixel value too large for single precision");
    }
}

TEST(FitsLoader, UnopenableFileFailsSilently)
{
    test::TempDir dir;
    const auto r = test::LoadFile(dir.File("missing.fit"), 36);
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.lineCount, 36u);
    EXPECT_EQ(r.lines, THeaderLines(72)) << "the card table has been emptied";
    const auto folder = test::LoadFile(dir.Path().string());
    EXPECT_TRUE(folder.failed);
}

TEST(FitsLoader, HugeDeclaredFrameInASmallFileRaisesWithoutReservingIt)
{
    auto cards = ImageCards(-64, 32767, 32767);
    cards.push_back(EndCard());
    // 8 GiB of values declared (2 GiB of samples), 3 rows present: the read fails when the file
    // ends, and the sample stream never took room for more rows than the file holds.
    const std::string file = Header(cards) + std::string(3 * 32767 * 8, '\0');
    test::TempDir dir;
    const std::string path = dir.Write("huge.fits", file);
    for (const TView view : {TView::Counts, TView::Auto, TView::Range}) {
        TMemoryStream samples;
        std::int16_t h = 0, w = 0;
        float d, t, e, c;
        THeaderLines lines;
        std::size_t count = 0;
        TFrameFacts facts;
        bool failed = false;
        try {
            ReadFitsImage(path, samples, h, w, d, t, e, c, lines, count, view, facts, failed);
            FAIL() << "no error raised";
        } catch (const InOutError& error) {
            EXPECT_STREQ(error.what(), "Read beyond end of file: the file ends before its image data do");
        }
        EXPECT_TRUE(failed);
        EXPECT_LE(samples.Capacity(), std::size_t{3} * 32767 * 2) << "declared: 2 GiB";
        EXPECT_EQ(samples.Size(), std::size_t{3} * 32767 * 2) << "the 3 whole rows the file holds were read";
    }
}

} // namespace
} // namespace nebulo
