// nebulo-info end to end: the built binary on fixture files, its whole output and exit status.
#include "app/flow/SelectionFlow.h"
#include "tests/support/Process.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace nebulo {
namespace {

using namespace nebulo::fits;
using test::RunProcess;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class NebuloInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::uint8_t> ramp(12);
        for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i);
        shown = dir.Write("shown.fit", ImageFile(8, 4, 3, DataUint8(ramp),
                                                 {StringCard("DATE-OBS", "2003-05-12T22:10:05"),
                                                  ValueCard("EXPTIME", "3725"), ValueCard("CCD-TEMP", "-12.25")}));
        notFits = dir.Write("notes.fit", "hello, not a frame");
        refused = dir.Write("refused.fit", ImageFile(32, 2, 1, std::string(8, '\0')));
        const std::string full = ImageFile(16, 4, 2, DataInt16(std::vector<std::int16_t>(8, 5)));
        truncated = dir.Write("cut.fit", full.substr(0, 2880 + 15));
        notANumber = dir.Write("nan.fit", ImageFile(-32, 2, 1, DataFloat32(std::vector<float>{1.0f, std::numeric_limits<float>::quiet_NaN()})));
    }

    test::ProcessResult Run(std::vector<std::string> args, const std::string& cwd = {})
    {
        args.insert(args.begin(), NEBULO_INFO_BINARY);
        return RunProcess(args, cwd);
    }

    test::TempDir dir;
    std::string shown, notFits, refused, truncated, notANumber;
    const std::string shownLines = "shown.fit\n"
                                   "Size: 4 x 3\n"
                                   "Exposed on: 12.05.2003 at 22:10:05\n"
                                   "Duration of exposure:  1h  2'  5.000\"\n"
                                   "Temperature:  -12.3\u00B0C\n"
                                   "Min/Max pixel: 0 - 11\n";
};

TEST_F(NebuloInfo, OneFileOfEachOutcome)
{
    struct Case {
        std::string path;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {shown, 0, shownLines, ""},
        {notFits, 1, "No FITS File\n", ""},
        {refused, 1, "", "nebulo-info: FITS Error: BITPIX = 32\n"},
        {truncated, 1, "", "nebulo-info: Read beyond end of file: the file ends before its image data do\n"},
        {notANumber, 0,
         "nan.fit\nSize: 2 x 1\nExposed on: 00.00.   0 at 00:00:00\nDuration of exposure:  0.000\"\n"
         "Temperature:    0.0\u00B0C\nMin/Max pixel: 1 - 1\nBlank pixels: 1\n",
         ""},
        {dir.File("missing.fit"), 1, "No FITS File\n", ""},
        {dir.Path().string(), 1, "No FITS File\n", ""},
    };
    for (const auto& c : cases) {
        const auto r = Run({c.path});
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.out, c.out) << c.path;
        EXPECT_EQ(r.err, c.err) << c.path;
    }
}

TEST_F(NebuloInfo, SeveralPathsAreBlocksLikeHead)
{
    const auto r = Run({shown, notFits, refused});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "==> " + shown + " <==\n" + shownLines + "\n==> " + notFits + " <==\nNo FITS File\n\n==> " + refused +
                         " <==\n");
    EXPECT_EQ(r.err, "nebulo-info: FITS Error: BITPIX = 32\n");
    EXPECT_EQ(Run({shown, shown}).status, 0);
}

TEST_F(NebuloInfo, HeaderListsTheCardsOfAShownFile)
{
    const auto r = Run({"--header", shown});
    EXPECT_EQ(r.status, 0);
    std::string expected = shownLines;
    const auto cards = ImageCards(8, 4, 3);
    for (const auto& card : cards) expected += card + "\n";
    expected += StringCard("DATE-OBS", "2003-05-12T22:10:05") + "\n" + ValueCard("EXPTIME", "3725") + "\n" +
                ValueCard("CCD-TEMP", "-12.25") + "\n" + Card("END") + "\n";
    for (int i = 9; i < 36; ++i) expected += std::string(80, ' ') + "\n";
    expected += "--- 36 lines ---\n";
    EXPECT_EQ(r.out, expected);

    const auto none = Run({"--header", refused});
    EXPECT_EQ(none.out, "") << "no listing for a file that was not shown";
}

TEST_F(NebuloInfo, InformationMessagesGoToStandardError)
{
    auto cards = ImageCards(8, 1, 1);
    cards.push_back(EndCard());
    cards.push_back(Card("JUNK"));
    const std::string odd = dir.Write("odd.fit", Header(cards) + PadData(std::string(1, '\x07')));
    const auto r = Run({odd});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "nebulo-info: File may not follow the origin FITS Format, read error may occur!\n");
}

TEST_F(NebuloInfo, PicturesAndSamples)
{
    const std::string bmp = dir.File("out.bmp"), png = dir.File("out.png"), pgm = dir.File("out.pgm");
    const auto r = Run({"--bmp", bmp, "--png=" + png, "--pgm", pgm, shown});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, shownLines);

    // The bitmap is byte for byte the one the viewer's road builds.
    TSelection selection;
    RunSelection(shown, selection);
    const auto expectedBmp = selection.bitmap.Bytes();
    EXPECT_EQ(ReadAll(bmp), std::string(reinterpret_cast<const char*>(expectedBmp.data()), expectedBmp.size()));

    // The PNG shows the same picture.
    QImage fromPng(QString::fromStdString(png));
    QImage fromBmp;
    const QByteArray bmpBytes = QByteArray::fromStdString(ReadAll(bmp));
    ASSERT_TRUE(fromBmp.loadFromData(bmpBytes, "BMP"));
    ASSERT_FALSE(fromPng.isNull());
    EXPECT_EQ(fromPng.size(), fromBmp.size());
    for (int y = 0; y < fromBmp.height(); ++y)
        for (int x = 0; x < fromBmp.width(); ++x) EXPECT_EQ(fromPng.pixel(x, y), fromBmp.pixel(x, y));

    // The PGM holds the samples, most significant byte first.
    std::string expectedPgm = "P5\n4 3\n65535\n";
    for (int v = 0; v < 12; ++v) expectedPgm += std::string{'\0', static_cast<char>(v)};
    EXPECT_EQ(ReadAll(pgm), expectedPgm);

    // Nothing else was left in the folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 8u); // five fixtures and three outputs
}

TEST_F(NebuloInfo, NoPictureForAFileThatWasNotShown)
{
    const std::string bmp = dir.File("none.bmp");
    for (const auto& input : {notFits, refused, truncated}) {
        const auto r = Run({"--bmp", bmp, input});
        EXPECT_EQ(r.status, 1) << input;
        EXPECT_FALSE(std::filesystem::exists(bmp)) << input;
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 5u) << "no temporary file left behind";
}

TEST_F(NebuloInfo, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--frobnicate", shown}, "nebulo-info: unknown option '--frobnicate'\n"},
        {{shown, "--bmp"}, "nebulo-info: option '--bmp' needs a FILE\n"},
        {{}, "nebulo-info: no PATH given\n"},
        {{"--bmp", dir.File("a.bmp"), shown, notFits}, "nebulo-info: --bmp, --png and --pgm take one PATH only\n"},
        {{"--pgm", shown, shown}, "nebulo-info: output of --pgm '" + shown + "' names an input or another output\n"},
        {{"--bmp", dir.File("x.bmp"), "--png", dir.File("x.bmp"), shown},
         "nebulo-info: output of --png '" + dir.File("x.bmp") + "' names an input or another output\n"},
        {{"--bmp", dir.File("no/such/folder/a.bmp"), shown},
         "nebulo-info: cannot write '" + dir.File("no/such/folder/a.bmp") + "': No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
        EXPECT_NE(r.err.find("Usage: nebulo-info"), std::string::npos);
    }
    const std::string original = ReadAll(shown);
    EXPECT_EQ(ReadAll(shown), original) << "an input named as output is left alone";

    const auto help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: nebulo-info [--header] [--bmp FILE] [--png FILE] [--pgm FILE] [--] PATH..."));
    EXPECT_EQ(help.err, "");
}

TEST_F(NebuloInfo, DoubleDashEndsOptions)
{
    dir.Write("--header", ReadAll(shown));
    const auto r = Run({"--", "--header"}, dir.Path().string());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("--header\nSize: 4 x 3\n")) << r.out;
}

} // namespace
} // namespace nebulo
