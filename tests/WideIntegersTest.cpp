// 32- and 64-bit integer frames: read like 16-bit ones, value by value with the same arithmetic,
// in primary headers, image extensions, gzip files and tile-compressed images.
#include "imaging/FitsValues.h"
#include "imaging/NEBULOLIB.h"
#include "platform/Errors.h"
#include "tests/support/PassModel.h"
#include "tests/support/RangeModel.h"
#include "tests/support/TestSupport.h"
#include "tools/fitswriter/Compressed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace nebulo {
namespace {

using namespace nebulo::fits;
using Samples = std::vector<std::uint16_t>;

std::string Data(int bitpix, const std::vector<std::int64_t>& raw)
{
    if (bitpix == 64) return DataInt64(raw);
    std::vector<std::int32_t> narrow;
    for (const auto r : raw) narrow.push_back(static_cast<std::int32_t>(r));
    return DataInt32(narrow);
}

// BSCALE and BZERO as the header reader keeps them (BZERO above 65535 less 65535, then above
// 32768 less 32768).
float Kept(const char* text, bool isZero)
{
    float v = HeaderRealValue(text).value;
    if (isZero && v > 65535.0f) v = static_cast<float>(static_cast<long double>(v) - 65535.0L);
    if (isZero && v > 32768.0f) v = static_cast<float>(static_cast<long double>(v) - 32768.0L);
    return v;
}

struct Scaling {
    const char* bscale;
    const char* bzero;
};

// Raw values across each format's range, its ends and the places where a double-precision
// shortcut stops being exact (2^29 for any BSCALE, 2^53 for BSCALE 1), with the scalings that
// files carry: none, unsigned offsets, negative BZERO, fractions and large factors.
TEST(WideIntegers, SamplesFollowTheExtendedSteps)
{
    constexpr std::int64_t k29 = std::int64_t{1} << 29, k31 = std::int64_t{1} << 31, k53 = std::int64_t{1} << 53;
    std::vector<std::int64_t> raw32{0, 1, -1, 1000, 65535, 65536, -32768, k29 - 1, k29, k29 + 1, -k29 - 1,
                                    k31 - 1, -k31, k31 - 2, -k31 + 1, 123456789, -987654321};
    std::mt19937 random(32);
    for (int i = 0; i < 60; ++i) raw32.push_back(std::uniform_int_distribution<std::int64_t>(-k31, k31 - 1)(random));
    for (int i = 0; i < 60; ++i) raw32.push_back(std::uniform_int_distribution<std::int64_t>(-3000, 70000)(random));
    // 64-bit values up to 2^61: scaled by 2.5 they stay below 2^63, as far as the passes can shift.
    constexpr std::int64_t k61 = std::int64_t{1} << 61;
    std::vector<std::int64_t> raw64 = raw32;
    for (const std::int64_t r : {k53 - 1, k53, k53 + 1, -k53 - 1, k61 + 1, -k61 - 1, k61 / 3}) raw64.push_back(r);

    const Scaling scalings[] = {{nullptr, nullptr}, {"1", "2147483648"}, {"1", "-1000"}, {"1", "-2147483648"},
                                {"2.5", "-100.25"}, {"0.001", "0.5"}, {"1.0E-5", "-3"},  {"1", "32768"},
                                {"1.0E-12", "0"},   {"-1", "0"}};
    for (const int bitpix : {32, 64}) {
        const auto& raw = bitpix == 32 ? raw32 : raw64;
        for (const auto& [bscale, bzero] : scalings) {
            std::vector<std::string> cards;
            if (bscale != nullptr) cards = {ValueCard("BSCALE", bscale), ValueCard("BZERO", bzero)};
            const float b = bscale != nullptr ? Kept(bscale, false) : 1.0f, z = bzero != nullptr ? Kept(bzero, true) : 0.0f;
            // Small ramps of whole values as well: one pass, no clamping.
            std::vector<std::int64_t> ramp;
            for (std::int64_t r = 0; r < 90; ++r) ramp.push_back(r * 700);
            for (const std::vector<std::int64_t>* values : {&raw, static_cast<const std::vector<std::int64_t>*>(&ramp)}) {
                const std::string what = "BITPIX " + std::to_string(bitpix) + " BSCALE " + (bscale ? bscale : "-") +
                                         " BZERO " + (bzero ? bzero : "-") + (values == &ramp ? " (ramp)" : "");
                const test::PassModel model = test::ModelPasses(*values, b, z);
                const int width = values == &ramp ? 9 : static_cast<int>(values->size());
                const int height = values == &ramp ? 10 : 1;
                const auto r = test::Load(ImageFile(bitpix, width, height, Data(bitpix, *values), cards));
                ASSERT_FALSE(r.failed) << what;
                EXPECT_EQ(r.samples, model.samples) << what;
                EXPECT_EQ(r.facts.clampedPixels, model.clamped) << what;
            }
        }
    }
}

// Values whose first step through double precision would round to another single: the product
// 2147483647 x (1 + 2^-23) needs 55 bits, and 2^53 + 2^29 + 1 is no double. The counts view
// clamps them either way; the range view shows the values, which must be the extended steps'.
TEST(WideIntegers, WhereDoublePrecisionWouldRoundOtherwise)
{
    struct Case {
        int bitpix;
        std::int64_t raw;
        const char* bscale;
        const char* bzero;
        float viaDouble; // what a double-precision first step would give
    };
    constexpr std::int64_t k53 = std::int64_t{1} << 53, k29 = std::int64_t{1} << 29;
    const Case cases[] = {
        {32, 2147483647, "1.00000012", "129", static_cast<float>(2147483647.0 * static_cast<double>(1.00000012f) + 129.0)},
        {32, -2147483647, "1.00000012", "-129", static_cast<float>(-2147483647.0 * static_cast<double>(1.00000012f) - 129.0)},
        {64, k53 + k29 + 1, "1", "0", static_cast<float>(static_cast<double>(k53 + k29 + 1))},
    };
    for (const auto& c : cases) {
        const float b = Kept(c.bscale, false), z = Kept(c.bzero, true);
        const float exact = static_cast<float>(static_cast<long double>(c.raw) * b + z);
        ASSERT_NE(exact, c.viaDouble) << c.raw << ": the case must tell the two apart";
        const std::vector<std::int64_t> raw{c.raw, 0, 1000, -5};
        const auto r = test::Load(ImageFile(c.bitpix, 4, 1, Data(c.bitpix, raw), {ValueCard("BSCALE", c.bscale), ValueCard("BZERO", c.bzero)}),
                                  0, TView::Range);
        ASSERT_FALSE(r.failed);
        EXPECT_EQ(c.raw > 0 ? r.facts.highestValue : r.facts.lowestValue, exact) << c.raw;
    }
}

// Frames that span far beyond 65535 are shown by their range: the values are the first step's.
TEST(WideIntegers, WideSpansAreShownByTheirRange)
{
    constexpr std::int64_t k31 = std::int64_t{1} << 31;
    std::vector<std::int64_t> raw;
    std::mt19937 random(64);
    for (int i = 0; i < 400; ++i) raw.push_back(std::uniform_int_distribution<std::int64_t>(-k31, k31 - 1)(random));
    raw[7] = -k31;
    raw[8] = k31 - 1;
    for (const int bitpix : {32, 64}) {
        for (const auto& [bscale, bzero] : {Scaling{"1", "0"}, Scaling{"1", "-2147483648"}, Scaling{"3.5", "1.0E9"}}) {
            const float b = Kept(bscale, false), z = Kept(bzero, true);
            std::vector<float> values;
            for (const auto r : raw) values.push_back(static_cast<float>(static_cast<long double>(r) * b + z));
            const auto r = test::Load(ImageFile(bitpix, 20, 20, Data(bitpix, raw), {ValueCard("BSCALE", bscale), ValueCard("BZERO", bzero)}),
                                      0, TView::Auto);
            ASSERT_FALSE(r.failed);
            EXPECT_TRUE(r.facts.rangeView) << bitpix << " " << bscale;
            EXPECT_EQ(r.samples, test::ModelRange(values).samples) << bitpix << " " << bscale;
            EXPECT_EQ(r.facts.lowestValue, *std::min_element(values.begin(), values.end()));
            EXPECT_EQ(r.facts.highestValue, *std::max_element(values.begin(), values.end()));
        }
    }
}

// The same values as 16-bit, 32-bit and 64-bit integers, in a primary header, in an image
// extension, gzipped and tile-compressed: the same samples.
TEST(WideIntegers, EveryFormAndPlaceGivesTheSameSamples)
{
    std::vector<std::int16_t> raw16;
    std::vector<std::int64_t> raw;
    for (int i = 0; i < 24 * 16; ++i) {
        raw16.push_back(static_cast<std::int16_t>(i * 97 % 20000 - 3000));
        raw.push_back(raw16.back());
    }
    const std::vector<std::string> cards{ValueCard("BZERO", "-7")};
    const auto reference = test::Load(ImageFile(16, 24, 16, DataInt16(raw16), cards));
    ASSERT_FALSE(reference.failed);
    for (const int bitpix : {32, 64}) {
        const std::string primary = ImageFile(bitpix, 24, 16, Data(bitpix, raw), cards);
        test::TempDir dir;
        const std::string plain = dir.Write("frame.fits", primary);
        std::vector<std::string> paths{
            plain, dir.Write("frame.fits.gz", GzipBytes(primary)),
            dir.Write("extension.fits", EmptyPrimary() + ImageExtension(bitpix, {24, 16}, Data(bitpix, raw), cards))};
        if (bitpix == 32) { // cfitsio compresses no 64-bit integers
            paths.push_back(dir.File("frame.fits.fz"));
            TileCompressFile(plain, paths.back(), "RICE_1");
        }
        for (const auto& path : paths) {
            const auto r = test::LoadFile(path);
            ASSERT_FALSE(r.failed) << bitpix << " " << path;
            EXPECT_TRUE(r.messages.empty()) << path;
            EXPECT_EQ(r.samples, reference.samples) << bitpix << " " << path;
        }
    }
}

// BITPIX is read by its columns, as before: 32 and 64 right-justified are integers, -32 and -64
// floating point.
TEST(WideIntegers, BitpixCardsByTheirColumns)
{
    const std::vector<std::int32_t> ints{1, 2, 3};
    const float floats[] = {1.5f, 2.5f, 3.5f};
    auto header = [](const std::string& bitpixCard, long long width) {
        return Header({LogicalCard("SIMPLE", true), bitpixCard, IntCard("NAXIS", 2), IntCard("NAXIS1", width),
                       IntCard("NAXIS2", 1), EndCard()});
    };
    EXPECT_EQ(test::Load(header(IntCard("BITPIX", 32), 3) + PadData(DataInt32(ints))).samples, (Samples{1, 2, 3}));
    EXPECT_EQ(test::Load(header(IntCard("BITPIX", -32), 3) + PadData(DataFloat32(floats))).samples, (Samples{1, 2, 3}));
    const std::vector<std::int64_t> longs{7, 8};
    EXPECT_EQ(test::Load(header(IntCard("BITPIX", 64), 2) + PadData(DataInt64(longs))).samples, (Samples{7, 8}));
    const auto refused = test::Load(header(IntCard("BITPIX", 33), 3) + PadData(DataInt32(ints)));
    EXPECT_TRUE(refused.failed);
    EXPECT_EQ(refused.messages.at(0).text, "FITS Error: BITPIX = 33");
}

// Rows are read whole, as 16-bit rows are: a short last row ends the read, and scaled values
// beyond single precision raise as for 16-bit frames.
TEST(WideIntegers, ShortDataAndOverflowsRaise)
{
    const std::string full = ImageFile(32, 3, 2, DataInt32(std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    test::TempDir dir;
    const std::string cut = dir.Write("cut.fit", full.substr(0, 2880 + 23));
    EXPECT_THROW(test::LoadFile(cut), InOutError);
    EXPECT_THROW(test::Load(ImageFile(64, 1, 1, DataInt64(std::vector<std::int64_t>{std::int64_t{1} << 62}),
                                      {ValueCard("BSCALE", "1.0E30")})),
                 FloatOverflow);
    EXPECT_THROW(test::Load(ImageFile(32, 1, 1, DataInt32(std::vector<std::int32_t>{5}), {ValueCard("BSCALE", "1.0E30")})),
                 InvalidFloatOp);
    // -2^63 lies too far from 0..65535 for the passes' 64-bit distances, as 1E30 x 5 does.
    EXPECT_THROW(test::Load(ImageFile(64, 1, 1, DataInt64(std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min()}))),
                 InvalidFloatOp);
}

} // namespace
} // namespace nebulo
