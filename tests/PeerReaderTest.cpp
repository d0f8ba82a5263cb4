// Cross-check of the sample loader against cfitsio, an independent FITS reader, on generated
// frames of every sample format and on the real frames.
#include "imaging/NEBULOLIB.h"
#include "tests/support/RangeModel.h"
#include "tests/support/TestSupport.h"
#include "tools/fitswriter/Compressed.h"

#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace nebulo {
namespace {

using namespace nebulo::fits;

// The physical values (raw x BSCALE + BZERO) as cfitsio reads them, in double precision, from
// the file's first image (a tile-compressed one too; a gzip file through cfitsio's own inflating).
// Pixels that cfitsio takes as undefined (NaN, or an integer equal to BLANK) are NaN.
std::vector<double> PeerValues(const std::string& path)
{
    fitsfile* file = nullptr;
    int status = 0;
    fits_open_image(&file, path.c_str(), READONLY, &status);
    int dims = 0;
    long size[2] = {0, 0};
    fits_get_img_dim(file, &dims, &status);
    fits_get_img_size(file, 2, size, &status);
    std::vector<double> values(static_cast<std::size_t>(size[0] * size[1]));
    int anyNull = 0;
    double undefined = std::numeric_limits<double>::quiet_NaN();
    fits_read_img(file, TDOUBLE, 1, static_cast<LONGLONG>(values.size()), &undefined, values.data(), &anyNull, &status);
    fits_close_file(file, &status);
    EXPECT_EQ(status, 0) << "cfitsio status reading " << path;
    EXPECT_EQ(dims, 2);
    return values;
}

struct PeerCase {
    const char* description;
    int bitpix;
    const char* bscale; // nullptr: no card
    const char* bzero;
    double rawLow, rawHigh; // range of the generated raw values
    bool exact;             // needs no offset: truncated peer values equal ours
    const char* blank = nullptr; // a BLANK card's value, put at every 7th pixel; nullptr: no card
};

// Every 7th of values made the raw value of c.blank.
template <typename T> void PutBlanks(const PeerCase& c, std::vector<T>& values)
{
    if (c.blank == nullptr) return;
    for (std::size_t i = 3; i < values.size(); i += 7) values[i] = static_cast<T>(std::stoll(c.blank));
}

void PrintTo(const PeerCase& c, std::ostream* out) { *out << c.description; }

class PeerReader : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerReader, AgreesOnGeneratedFrames)
{
    const PeerCase& c = GetParam();
    constexpr int width = 37, height = 23;
    const std::size_t n = width * height;
    std::mt19937 random(20261215);
    std::string data;
    switch (c.bitpix) {
    case 8: {
        std::vector<std::uint8_t> v(n);
        for (auto& x : v) x = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(static_cast<int>(c.rawLow), static_cast<int>(c.rawHigh))(random));
        PutBlanks(c, v);
        data = DataUint8(v);
        break;
    }
    case 16: {
        std::vector<std::int16_t> v(n);
        for (auto& x : v) x = static_cast<std::int16_t>(std::uniform_int_distribution<int>(static_cast<int>(c.rawLow), static_cast<int>(c.rawHigh))(random));
        PutBlanks(c, v);
        data = DataInt16(v);
        break;
    }
    case 32: {
        std::vector<std::int32_t> v(n);
        for (auto& x : v) x = static_cast<std::int32_t>(std::uniform_int_distribution<std::int64_t>(static_cast<std::int64_t>(c.rawLow), static_cast<std::int64_t>(c.rawHigh))(random));
        PutBlanks(c, v);
        data = DataInt32(v);
        break;
    }
    case 64: {
        std::vector<std::int64_t> v(n);
        for (auto& x : v) x = std::uniform_int_distribution<std::int64_t>(static_cast<std::int64_t>(c.rawLow), static_cast<std::int64_t>(c.rawHigh))(random);
        PutBlanks(c, v);
        data = DataInt64(v);
        break;
    }
    case -32: {
        std::vector<float> v(n);
        for (auto& x : v) x = std::uniform_real_distribution<float>(static_cast<float>(c.rawLow), static_cast<float>(c.rawHigh))(random);
        data = DataFloat32(v);
        break;
    }
    default: {
        // Values that single precision holds exactly, so that rounding them to single before
        // scaling (as the loader does) and reading them as double (as cfitsio does) agree.
        std::vector<double> v(n);
        for (auto& x : v) x = static_cast<double>(std::uniform_real_distribution<float>(static_cast<float>(c.rawLow), static_cast<float>(c.rawHigh))(random));
        data = DataFloat64(v);
        break;
    }
    }
    std::vector<std::string> cards;
    if (c.bscale) cards.push_back(ValueCard("BSCALE", c.bscale));
    if (c.bzero) cards.push_back(ValueCard("BZERO", c.bzero));
    if (c.blank) cards.push_back(ValueCard("BLANK", c.blank));

    test::TempDir dir;
    const std::string path = dir.Write("peer.fits", ImageFile(c.bitpix, width, height, data, cards));
    const auto ours = test::LoadFile(path);
    ASSERT_FALSE(ours.failed);
    const auto peer = PeerValues(path);
    ASSERT_EQ(ours.samples.size(), peer.size());
    // cfitsio's undefined pixels are the blank pixels: written as 0 and counted.
    std::uint64_t undefined = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isnan(peer[i])) continue;
        ++undefined;
        ASSERT_EQ(ours.samples[i], 0) << "sample " << i;
    }
    EXPECT_EQ(ours.facts.blankPixels, undefined);
    EXPECT_EQ(undefined, c.blank ? (n + 3) / 7 : 0u);

    if (c.exact) {
        for (std::size_t i = 0; i < n; ++i) {
            if (std::isnan(peer[i])) continue;
            ASSERT_EQ(ours.samples[i], static_cast<std::uint16_t>(std::trunc(peer[i]))) << "sample " << i;
        }
        return;
    }
    // Otherwise the loader shifts every value by one whole offset s, found by its first pass:
    // each sample is the peer value rounded to single, plus s, rounded to single, truncated.
    // Clamped samples are left out.
    double highest = -1e300;
    for (std::size_t i = 0; i < n; ++i) {
        if (ours.samples[i] != 0 && ours.samples[i] != 65535 && !std::isnan(peer[i]))
            highest = std::max(highest, ours.samples[i] - peer[i]);
    }
    const double shift = std::ceil(highest - 0.001);
    std::size_t compared = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (ours.samples[i] == 0 || ours.samples[i] == 65535 || std::isnan(peer[i])) continue;
        const float scaled = static_cast<float>(peer[i]);
        const float shifted = static_cast<float>(static_cast<double>(scaled) + shift);
        ASSERT_EQ(ours.samples[i], static_cast<std::uint16_t>(shifted)) << "sample " << i << " peer " << peer[i];
        ++compared;
    }
    EXPECT_GT(compared, (n - undefined) * 9 / 10);
    EXPECT_NE(shift, 0.0) << "these frames need an offset";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PeerReader,
    ::testing::Values(PeerCase{"uint8", 8, nullptr, nullptr, 0, 255, true},
                      PeerCase{"uint8_whole_bzero", 8, "1", "1000", 0, 255, true},
                      PeerCase{"int16_bzero_32768", 16, "1", "32768", -32768, 32767, true},
                      PeerCase{"int16_whole_bzero", 16, "1", "-1000", 1000, 32767, true},
                      PeerCase{"int16_plain", 16, nullptr, nullptr, 0, 32767, true},
                      PeerCase{"float32_plain", -32, "1", "0", 0, 65535, true},
                      PeerCase{"float64_plain", -64, nullptr, nullptr, 0, 65535, true},
                      PeerCase{"uint8_scaled", 8, "2.5", "-100.25", 0, 255, false},
                      PeerCase{"int16_scaled", 16, "0.75", "-2000", -32768, 32767, false},
                      PeerCase{"int16_negative", 16, nullptr, nullptr, -3000, 30000, false},
                      PeerCase{"float32_negative", -32, nullptr, nullptr, -500, 20000, false},
                      PeerCase{"float32_scaled", -32, "0.5", "-1000.5", 0, 65535, false},
                      PeerCase{"float64_scaled", -64, "0.9", "12.125", -5000, 5000, false},
                      PeerCase{"int32_plain", 32, nullptr, nullptr, 0, 65535, true},
                      PeerCase{"int32_bzero_32768", 32, "1", "32768", -32768, 32767, true},
                      PeerCase{"int32_negative_bzero", 32, "1", "-100000", 100000, 165535, true},
                      PeerCase{"int32_negative", 32, nullptr, nullptr, -3000, 30000, false},
                      PeerCase{"int32_scaled", 32, "0.01", "-5.5", -100000, 5000000, false},
                      PeerCase{"int64_plain", 64, nullptr, nullptr, 0, 65535, true},
                      PeerCase{"int64_negative_bzero", 64, "1", "-4000000", 4000000, 4060000, true},
                      PeerCase{"int64_scaled", 64, "0.5", "1000", -60000, 60000, false},
                      // Integer frames with BLANK: cfitsio's undefined pixels are the blank ones.
                      PeerCase{"uint8_blank", 8, nullptr, nullptr, 1, 255, true, "0"},
                      PeerCase{"int16_bzero_32768_blank", 16, "1", "32768", -32767, 32767, true, "-32768"},
                      PeerCase{"int16_scaled_blank", 16, "0.75", "-2000", -32768, 32767, false, "-1"},
                      PeerCase{"int16_negative_blank", 16, nullptr, nullptr, -3000, 30000, false, "-32768"},
                      PeerCase{"int32_blank", 32, nullptr, nullptr, 0, 65535, true, "-2147483648"},
                      PeerCase{"int32_scaled_blank", 32, "0.01", "-5.5", -100000, 5000000, false, "-2147483648"},
                      PeerCase{"int64_blank", 64, nullptr, nullptr, 0, 65535, true, "-9223372036854775808"},
                      PeerCase{"int64_scaled_blank", 64, "0.5", "1000", -60000, 60000, false, "12345"}),
    [](const ::testing::TestParamInfo<PeerCase>& testInfo) { return std::string(testInfo.param.description); });

TEST(PeerReader, AgreesOnRealFrames)
{
    for (const char* name : {"python3-astropy__sip-wcs.fits", "python3-astroquery__thumbnail-image.fit",
                             "python3-ccdproc__a8280271.fits", "python3-photutils__minimum_radius_test.fits"}) {
        const std::string path = test::RealFrame(name);
        const auto ours = test::LoadFile(path);
        ASSERT_FALSE(ours.failed) << name;
        const auto peer = PeerValues(path);
        ASSERT_EQ(ours.samples.size(), peer.size()) << name;
        for (std::size_t i = 0; i < peer.size(); ++i)
            ASSERT_EQ(ours.samples[i], static_cast<std::uint16_t>(std::trunc(peer[i]))) << name << " sample " << i;
    }
}

// The same image stored plain, gzipped and RICE-compressed (fpack-style): the same samples, and
// those are cfitsio's values of each form.
TEST(PeerReader, CompressedFormsGiveThePlainImagesSamples)
{
    std::mt19937 random(20261216);
    std::vector<std::int16_t> raw(61 * 43);
    for (auto& v : raw) v = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(random));
    test::TempDir dir;
    const std::string plainBytes = ImageFile(16, 61, 43, DataInt16(raw), {ValueCard("BSCALE", "1"), ValueCard("BZERO", "32768")});
    const std::string plain = dir.Write("frame.fits", plainBytes);
    const std::string gz = dir.Write("frame.fits.gz", GzipBytes(plainBytes));
    const std::string fz = dir.File("frame.fits.fz");
    TileCompressFile(plain, fz, "RICE_1");
    const auto ours = test::LoadFile(plain);
    ASSERT_FALSE(ours.failed);
    for (const std::string& path : {plain, gz, fz}) {
        const auto r = test::LoadFile(path);
        ASSERT_FALSE(r.failed) << path;
        EXPECT_EQ(r.samples, ours.samples) << path;
        const auto peer = PeerValues(path);
        ASSERT_EQ(peer.size(), r.samples.size()) << path;
        for (std::size_t i = 0; i < peer.size(); ++i)
            ASSERT_EQ(r.samples[i], static_cast<std::uint16_t>(std::trunc(peer[i]))) << path << " sample " << i;
    }
}

// An integer frame with BLANK, plain, gzipped and tile-compressed: our blank pixels are cfitsio's
// undefined pixels, every other sample its value.
TEST(PeerReader, IntegerBlanksOfEveryFormAreCfitsiosUndefinedPixels)
{
    std::mt19937 random(20261219);
    std::vector<std::int16_t> raw(61 * 43);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = i % 5 == 2 ? std::int16_t{-32768} : static_cast<std::int16_t>(std::uniform_int_distribution<int>(-32767, 32767)(random));
    test::TempDir dir;
    const std::string plainBytes = ImageFile(16, 61, 43, DataInt16(raw),
                                             {ValueCard("BSCALE", "1"), ValueCard("BZERO", "32768"), IntCard("BLANK", -32768)});
    const std::string plain = dir.Write("frame.fits", plainBytes);
    const std::string gz = dir.Write("frame.fits.gz", GzipBytes(plainBytes));
    const std::string fz = dir.File("frame.fits.fz");
    TileCompressFile(plain, fz, "RICE_1");
    for (const std::string& path : {plain, gz, fz}) {
        const auto r = test::LoadFile(path);
        ASSERT_FALSE(r.failed) << path;
        const auto peer = PeerValues(path);
        ASSERT_EQ(peer.size(), r.samples.size()) << path;
        std::uint64_t undefined = 0;
        for (std::size_t i = 0; i < peer.size(); ++i) {
            if (std::isnan(peer[i])) {
                ++undefined;
                ASSERT_EQ(r.samples[i], 0) << path << " sample " << i;
            } else {
                ASSERT_EQ(r.samples[i], static_cast<std::uint16_t>(std::trunc(peer[i]))) << path << " sample " << i;
            }
        }
        EXPECT_EQ(undefined, (raw.size() + 2) / 5) << path;
        EXPECT_EQ(r.facts.blankPixels, undefined) << path;
    }
}

// The real solar map: its blank pixels are where cfitsio finds NaN, 32768 of them; every other
// sample is cfitsio's value shifted by the loader's one whole offset.
TEST(PeerReader, SolarMapBlanksAreCfitsiosNaNs)
{
    const std::string path = test::RealFrame("python3-sunpy__heliographic_phase_map.fits");
    const auto ours = test::LoadFile(path);
    ASSERT_FALSE(ours.failed);
    const auto peer = PeerValues(path);
    ASSERT_EQ(ours.samples.size(), peer.size());
    std::size_t nan = 0;
    double highest = -1e300;
    for (std::size_t i = 0; i < peer.size(); ++i) {
        if (std::isnan(peer[i])) {
            ++nan;
            EXPECT_EQ(ours.samples[i], 0) << i;
        } else if (ours.samples[i] != 0 && ours.samples[i] != 65535) {
            highest = std::max(highest, ours.samples[i] - peer[i]);
        }
    }
    EXPECT_EQ(nan, 32768u);
    EXPECT_EQ(ours.facts.blankPixels, 32768u);
    const double shift = std::ceil(highest - 0.001);
    for (std::size_t i = 0; i < peer.size(); ++i) {
        if (std::isnan(peer[i])) continue;
        const float shifted = static_cast<float>(static_cast<double>(static_cast<float>(peer[i])) + shift);
        ASSERT_EQ(ours.samples[i], static_cast<std::uint16_t>(std::max(0.0f, shifted))) << "sample " << i;
    }
}

// The range view from cfitsio's values: the real solar map (physical units, blank pixels) and a
// 32-bit frame whose values span far beyond 65535 are shown exactly as the plain model of the
// range view shows cfitsio's values rounded to single (no scaling: the same values as ours).
TEST(PeerReader, RangeViewOfCfitsiosValues)
{
    test::TempDir dir;
    std::vector<std::int32_t> wide(53 * 31);
    std::mt19937 random(20261217);
    for (auto& v : wide) v = std::uniform_int_distribution<std::int32_t>(-2000000000, 2000000000)(random);
    const std::string widePath = dir.Write("wide.fits", ImageFile(32, 53, 31, DataInt32(wide)));
    for (const std::string& path : {test::RealFrame("python3-sunpy__heliographic_phase_map.fits"), widePath}) {
        const auto ours = test::LoadFile(path, 0, TView::Auto);
        ASSERT_FALSE(ours.failed) << path;
        EXPECT_TRUE(ours.facts.rangeView) << path;
        std::vector<float> values;
        for (const double v : PeerValues(path)) values.push_back(static_cast<float>(v));
        EXPECT_EQ(ours.samples, test::ModelRange(values).samples) << path;
    }
}

} // namespace
} // namespace nebulo
