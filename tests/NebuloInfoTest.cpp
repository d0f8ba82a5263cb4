// nebulo-info end to end: the built binary on fixture files, its whole output and exit status.
#include "app/flow/SelectionFlow.h"
#include "platform/qt/Bitmap.h"
#include "tests/support/Process.h"
#include "tests/support/RangeModel.h"
#include "tests/support/StarFields.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nebulo {
namespace {

using namespace nebulo::fits;
using test::RunProcess;

// Reads through stream-buffer iterators on a binary stream, so bytes pass unchanged, NUL bytes and
// line ends included; the BMP, PNG and PGM comparisons depend on that. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder, hidden ones (temporary files) included.
std::vector<std::string> Entries(const std::filesystem::path& folder)
{
    // The directory iterator gives names in no specified order, so they are sorted; only then can
    // two listings be compared with ==. A subfolder counts as one name and is not entered.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture object for each test, so each test starts with its own folder
// holding exactly the five files SetUp writes. The tests lean on that number: 5 entries mean
// nothing was added, 8 mean three outputs and no leftovers. A sixth file in SetUp would break
// those counts.
class NebuloInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Twelve samples 0 to 11 fill the 4 x 3 frame row by row, so the sample at column X, row Y
        // (both from 1) is (Y - 1) * 4 + (X - 1). The readout tests take their expected values
        // from this: X 4, Y 3 is 2 * 4 + 3 = 11.
        std::vector<std::uint8_t> ramp(12);
        for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i);
        shown = dir.Write("shown.fit", ImageFile(8, 4, 3, DataUint8(ramp),
                                                 {StringCard("DATE-OBS", "2003-05-12T22:10:05"),
                                                  ValueCard("EXPTIME", "3725"), ValueCard("CCD-TEMP", "-12.25")}));
        notFits = dir.Write("notes.fit", "hello, not a frame");
        // FITS allows a BITPIX of 8, 16, 32, 64, -32 or -64, so 24 is refused from the header. The
        // six data bytes match 2 x 1 samples of 24 bits, which leaves the BITPIX as the reason for
        // the refusal, not the length.
        refused = dir.Write("refused.fit", ImageFile(24, 2, 1, std::string(6, '\0')));
        // Eight 16-bit samples need 16 bytes after the header block of 2880. Keeping 2880 + 15
        // leaves the header whole and the data one byte short, the smallest cut there is.
        const std::string full = ImageFile(16, 4, 2, DataInt16(std::vector<std::int16_t>(8, 5)));
        truncated = dir.Write("cut.fit", full.substr(0, 2880 + 15));
        // One real value and one NaN: the NaN must be counted as a blank pixel and kept out of the
        // minimum and maximum, hence the expected "1 - 1" with "Blank pixels: 1".
        notANumber = dir.Write("nan.fit", ImageFile(-32, 2, 1, DataFloat32(std::vector<float>{1.0f, std::numeric_limits<float>::quiet_NaN()})));
    }

    // The arguments are taken by value because the path of the built binary is put in front of
    // them. Only the options and paths of a call are therefore written in the tests, and the
    // caller's own vector stays as it was for a second use.
    test::ProcessResult Run(std::vector<std::string> args, const std::string& cwd = {})
    {
        args.insert(args.begin(), NEBULO_INFO_BINARY);
        return RunProcess(args, cwd);
    }

    test::TempDir dir;
    std::string shown, notFits, refused, truncated, notANumber;
    // The summary expected for shown.fit, with its final line end, so tests can append further
    // lines directly. 3725 s is 3600 + 2 * 60 + 5, hence 1h 2' 5.000". The temperature -12.25 is
    // expected as -12.3, the half rounded away from zero.
    const std::string shownLines = "shown.fit\n"
                                   "Size: 4 x 3\n"
                                   "Exposed on: 12.05.2003 at 22:10:05\n"
                                   "Duration of exposure:  1h  2'  5.000\"\n"
                                   "Temperature:  -12.3\u00B0C\n"
                                   "Min/Max pixel: 0 - 11\n";
};

// Pins which stream each outcome uses. A file that is not FITS, a missing one and a folder all
// answer "No FITS File" on standard output, while a FITS file that is refused or cut short leaves
// standard output empty and explains itself on standard error. All of these have status 1.
TEST_F(NebuloInfo, OneFileOfEachOutcome)
{
    struct Case {
        std::string path;
        int status;
        std::string out, err;
    };
    // nan.fit carries no date, exposure or temperature card, so its row also fixes how absent
    // values print: a zero date with the year padded to four places, 0.000" and 0.0 degrees.
    const Case cases[] = {
        {shown, 0, shownLines, ""},
        {notFits, 1, "No FITS File\n", ""},
        {refused, 1, "", "nebulo-info: FITS Error: BITPIX = 24\n"},
        {truncated, 1, "", "nebulo-info: Read beyond end of file: the file ends before its image data do\n"},
        {notANumber, 0,
         "nan.fit\nSize: 2 x 1\nExposed on: 00.00.   0 at 00:00:00\nDuration of exposure:  0.000\"\n"
         "Temperature:    0.0\u00B0C\nMin/Max pixel: 1 - 1\nBlank pixels: 1\n",
         ""},
        {dir.File("missing.fit"), 1, "No FITS File\n", ""},
        {dir.Path().string(), 1, "No FITS File\n", ""},
    };
    // With a single path there is no "==> path <==" banner; that appears only in the test of
    // several paths.
    for (const auto& c : cases) {
        const auto r = Run({c.path});
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.out, c.out) << c.path;
        EXPECT_EQ(r.err, c.err) << c.path;
    }
}

TEST_F(NebuloInfo, SeveralPathsAreBlocksLikeHead)
{
    // One good file among bad ones does not make the status 0: any file not shown gives 1. Blocks
    // are separated by an empty line, and the refused file's block is its banner alone, since its
    // message goes to standard error.
    const auto r = Run({shown, notFits, refused});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "==> " + shown + " <==\n" + shownLines + "\n==> " + notFits + " <==\nNo FITS File\n\n==> " + refused +
                         " <==\n");
    EXPECT_EQ(r.err, "nebulo-info: FITS Error: BITPIX = 24\n");
    // Naming the same input twice is allowed and is no usage error, unlike an output that names an
    // input.
    EXPECT_EQ(Run({shown, shown}).status, 0);
}

TEST_F(NebuloInfo, HeaderListsTheCardsOfAShownFile)
{
    const auto r = Run({"--header", shown});
    EXPECT_EQ(r.status, 0);
    std::string expected = shownLines;
    // The listing is expected in file order: the cards ImageFile starts with, the three added in
    // SetUp, then END. They are rebuilt here with the same helpers, so the fixture and this list
    // must change together.
    const auto cards = ImageCards(8, 4, 3);
    for (const auto& card : cards) expected += card + "\n";
    expected += StringCard("DATE-OBS", "2003-05-12T22:10:05") + "\n" + ValueCard("EXPTIME", "3725") + "\n" +
                ValueCard("CCD-TEMP", "-12.25") + "\n" + Card("END") + "\n";
    // A header fills a block of 2880 bytes, which is 36 cards of 80. Nine are in use (five from
    // ImageCards, three added, END), so 27 blank ones follow, and they count in the "36 lines".
    // Another card in SetUp means starting this loop at 10.
    for (int i = 9; i < 36; ++i) expected += std::string(80, ' ') + "\n";
    expected += "--- 36 lines ---\n";
    EXPECT_EQ(r.out, expected);

    const auto none = Run({"--header", refused});
    EXPECT_EQ(none.out, "") << "no listing for a file that was not shown";
}

TEST_F(NebuloInfo, InformationMessagesGoToStandardError)
{
    // A card after END, in what should be blank padding, is odd but does not stop the image from
    // being read. The status must stay 0, with the remark on standard error so that standard
    // output still holds the summary alone.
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
    // Mixes the two ways of giving a value, "--png=FILE" and "--bmp FILE", and asks for all three
    // outputs in one run, so neither the forms nor the outputs may disturb each other.
    const auto r = Run({"--bmp", bmp, "--png=" + png, "--pgm", pgm, shown});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, shownLines);

    // The bitmap is byte for byte the one the viewer's road builds.
    TSelection selection;
    // The expected bitmap is made inside the test process by RunSelection on the same file, so the
    // program and the viewer code are compared directly and no stored reference picture has to be
    // kept up to date.
    RunSelection(shown, selection);
    const auto expectedBmp = selection.bitmap.Bytes();
    EXPECT_EQ(ReadAll(bmp), std::string(reinterpret_cast<const char*>(expectedBmp.data()), expectedBmp.size()));

    // The PNG shows the same picture.
    QImage fromPng(QString::fromStdString(png));
    QImage fromBmp;
    const QByteArray bmpBytes = QByteArray::fromStdString(ReadAll(bmp));
    // The BMP is decoded by naming its format, and both pictures are then compared through
    // pixel(), which gives colours. Their storage may differ, palette or not, without failing the
    // test.
    ASSERT_TRUE(fromBmp.loadFromData(bmpBytes, "BMP"));
    ASSERT_FALSE(fromPng.isNull());
    EXPECT_EQ(fromPng.size(), fromBmp.size());
    for (int y = 0; y < fromBmp.height(); ++y)
        for (int x = 0; x < fromBmp.width(); ++x) EXPECT_EQ(fromPng.pixel(x, y), fromBmp.pixel(x, y));

    // The PGM holds the samples, most significant byte first.
    std::string expectedPgm = "P5\n4 3\n65535\n";
    // A PGM with a maximum of 65535 has two bytes a sample. Values 0 to 11 have a high byte of
    // zero, so 5 becomes 00 05. The braces build a two-character std::string, which keeps the NUL;
    // a C string literal would end at it.
    for (int v = 0; v < 12; ++v) expectedPgm += std::string{'\0', static_cast<char>(v)};
    EXPECT_EQ(ReadAll(pgm), expectedPgm);

    // Nothing else was left in the folder.
    EXPECT_EQ(Entries(dir.Path()).size(), 8u); // five fixtures and three outputs
}

TEST_F(NebuloInfo, NoPictureForAFileThatWasNotShown)
{
    const std::string bmp = dir.File("none.bmp");
    // Covers three ways of not being shown: no FITS at all, refused by its header, and data that
    // end too early. The last is the telling one, because its header is good and the failure comes
    // only with the data.
    for (const auto& input : {notFits, refused, truncated}) {
        const auto r = Run({"--bmp", bmp, input});
        EXPECT_EQ(r.status, 1) << input;
        EXPECT_FALSE(std::filesystem::exists(bmp)) << input;
    }
    EXPECT_EQ(Entries(dir.Path()).size(), 5u) << "no temporary file left behind";
}

TEST_F(NebuloInfo, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The pairs are sorted by kind: unknown options, missing values, wrong combinations, outputs
    // that clash, then bad values. In {"--pgm", shown, shown} the first path is taken as the FILE
    // of --pgm and the second as the input, so the output would overwrite its own source and is
    // refused.
    const Case cases[] = {
        {{"--frobnicate", shown}, "nebulo-info: unknown option '--frobnicate'\n"},
        {{shown, "--bmp"}, "nebulo-info: option '--bmp' needs a FILE\n"},
        {{}, "nebulo-info: no PATH given\n"},
        {{"--bmp", dir.File("a.bmp"), shown, notFits}, "nebulo-info: --bmp, --png and --pgm take one PATH only\n"},
        {{"--pgm", shown, shown}, "nebulo-info: output of --pgm '" + shown + "' names an input or another output\n"},
        {{"--bmp", dir.File("x.bmp"), "--png", dir.File("x.bmp"), shown},
         "nebulo-info: output of --png '" + dir.File("x.bmp") + "' names an input or another output\n"},
        {{"--bmp", "-", "--pgm", "-", shown}, "nebulo-info: output of --pgm '-' names an input or another output\n"},
        {{"--header", "--png", "-", shown}, "nebulo-info: --header lists on standard output, which an output '-' takes\n"},
        {{"--orient", "left", shown}, "nebulo-info: option '--orient' takes top or bottom, not 'left'\n"},
        {{shown, "--orient"}, "nebulo-info: option '--orient' needs top or bottom\n"},
        {{"--color=yes", shown}, "nebulo-info: option '--color' takes on or off, not 'yes'\n"},
        {{shown, "--color"}, "nebulo-info: option '--color' needs on or off\n"},
        {{"--levels", "2", shown}, "nebulo-info: option '--levels' takes 1, 0.5, zscale, minmax or LOW:HIGH, not '2'\n"},
        {{"--levels=1:x", shown}, "nebulo-info: option '--levels' takes 1, 0.5, zscale, minmax or LOW:HIGH, not '1:x'\n"},
        {{"--stretch", "cube", shown}, "nebulo-info: option '--stretch' takes linear, sqrt, log, asinh or histeq, not 'cube'\n"},
        {{shown, "--stretch"}, "nebulo-info: option '--stretch' needs linear, sqrt, log, asinh or histeq\n"},
        {{"--csv", shown}, "nebulo-info: --csv goes with --table\n"},
        {{"--table", "--stars", shown},
         "nebulo-info: --table prints the table alone: no --header, --stars, --at, --bmp, --png or --pgm with it\n"},
        {{"--threads", "2", shown}, "nebulo-info: --threads goes with --stars or --table\n"},
        {{"--stars", "--threads", "0", shown}, "nebulo-info: option '--threads' takes a whole number from 1 to 64, not '0'\n"},
        {{"--table", "--threads=2x", shown}, "nebulo-info: option '--threads' takes a whole number from 1 to 64, not '2x'\n"},
        {{"--table", shown, "--threads"}, "nebulo-info: option '--threads' needs a number of cores\n"},
    };
    // Status 2 is kept for usage errors. The message comes first and the usage text follows it,
    // hence starts_with and then find instead of an exact comparison. The count of 5 entries shows
    // that a wrong command line creates no output, even where an output such as x.bmp was named
    // properly.
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
        EXPECT_NE(r.err.find("Usage: nebulo-info"), std::string::npos);
        EXPECT_EQ(Entries(dir.Path()).size(), 5u) << "nothing left behind by " << c.message;
    }
    const std::string original = ReadAll(shown);
    EXPECT_EQ(ReadAll(shown), original) << "an input named as output is left alone";

    // Asked for, the usage text is a result: status 0 and standard output. After an error the same
    // text goes to standard error.
    const auto help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with(
        "Usage: nebulo-info [--header] [--view VIEW] [--bmp FILE] [--png FILE] [--orient ORDER] [--color WHEN]\n"
        "                   [--levels RULE] [--stretch FUNCTION] [--invert] [--pgm FILE] [--at X,Y]... [--stars]\n"
        "                   [--] PATH...\n"
        "       nebulo-info --table [--csv] [--threads N] [--] PATH...\n"));
    EXPECT_EQ(help.err, "");
}

// --at: the readout line of each pixel asked for, in the order given, after each shown file's
// summary lines and before its header listing; the same lines for every file.
TEST_F(NebuloInfo, ReadoutLinesAtPixels)
{
    // Pixel 2,1 is asked for twice and must be printed twice: the requests are a list, neither
    // sorted nor freed of duplicates. In the ramp 2,1 holds 0 * 4 + 1 = 1 and 4,3 holds 2 * 4 + 3
    // = 11.
    const auto r = Run({"--at", "2,1", "--at=4,3", "--at", "2,1", shown});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, shownLines + "X 2  Y 1  Value 1\nX 4  Y 3  Value 11\nX 2  Y 1  Value 1\n");
    EXPECT_EQ(r.err, "");

    // Only the first card is checked after the readout line; that is enough to fix the order of
    // summary, readout and listing. Pixel 1,2 begins the second row and so holds 4.
    const auto listed = Run({"--header", "--at", "1,2", shown});
    EXPECT_TRUE(listed.out.starts_with(shownLines + "X 1  Y 2  Value 4\n" + ImageCards(8, 4, 3)[0] + "\n")) << listed.out;

    // Pixel 2,1 exists in both shown frames. In nan.fit it is the NaN, which reads "blank" instead
    // of a number, and the file that is not FITS has no readout line at all.
    const auto several = Run({"--at", "2,1", shown, notFits, notANumber});
    EXPECT_EQ(several.status, 1);
    EXPECT_EQ(several.out, "==> " + shown + " <==\n" + shownLines + "X 2  Y 1  Value 1\n\n==> " + notFits +
                               " <==\nNo FITS File\n\n==> " + notANumber +
                               " <==\nnan.fit\nSize: 2 x 1\nExposed on: 00.00.   0 at 00:00:00\nDuration of exposure:  0.000\"\n"
                               "Temperature:    0.0\u00B0C\nMin/Max pixel: 1 - 1\nBlank pixels: 1\nX 2  Y 1  Value blank\n");
}

// A malformed pixel, or one outside a frame (the frame's size named), is a usage error: status 2
// and nothing on standard output, even for files read before.
TEST_F(NebuloInfo, ReadoutUsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Pixels count from 1 and the frame is 4 x 3, so 5,1 and 1,4 are each just one step outside.
    // Pixel 3,1 lies inside shown.fit but outside the 2 x 1 frame given after it. The empty output
    // expected there means the first file's summary must be held back until every frame has been
    // checked.
    const Case cases[] = {
        {{"--at", "1.5,2", shown}, "nebulo-info: option '--at' takes a pixel X,Y of whole numbers from 1, not '1.5,2'\n"},
        {{"--at", "0,1", shown}, "nebulo-info: option '--at' takes a pixel X,Y of whole numbers from 1, not '0,1'\n"},
        {{shown, "--at"}, "nebulo-info: option '--at' needs a pixel X,Y\n"},
        {{"--at", "5,1", shown}, "nebulo-info: pixel 5,1 of --at lies outside the frame of " + shown + ", which is 4 x 3 pixels\n"},
        {{"--at", "1,4", shown}, "nebulo-info: pixel 1,4 of --at lies outside the frame of " + shown + ", which is 4 x 3 pixels\n"},
        {{"--at", "3,1", shown, notANumber},
         "nebulo-info: pixel 3,1 of --at lies outside the frame of " + notANumber + ", which is 2 x 1 pixels\n"},
        {{"--at", "1,1", "--png", "-", shown}, "nebulo-info: --at prints on standard output, which an output '-' takes\n"},
    };
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
        EXPECT_NE(r.err.find("Usage: nebulo-info"), std::string::npos);
    }
}

TEST_F(NebuloInfo, DoubleDashEndsOptions)
{
    // The file's name is itself an option. The program runs with the folder as its working
    // directory so that the bare name can be passed; a full path would not begin with dashes and
    // would test nothing.
    dir.Write("--header", ReadAll(shown));
    const auto r = Run({"--", "--header"}, dir.Path().string());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("--header\nSize: 4 x 3\n")) << r.out;
}

// --view forces either view for every PATH; auto, the default, takes the range view where the
// counts view hides the picture (a beam map of values 0.818 to 1.0).
TEST_F(NebuloInfo, ViewsOnTheCommandLine)
{
    // Forty values for an 8 x 5 frame, rising by 0.0045 from 0.818 to about 0.9935. All are below
    // 1, and the counts view is expected to sum them up as "0 - 0".
    std::vector<float> beam;
    for (int i = 0; i < 40; ++i) beam.push_back(0.818f + 0.0045f * static_cast<float>(i));
    const std::string map = dir.Write("beam.fit", ImageFile(-32, 8, 5, DataFloat32(beam)));
    std::vector<float> ramp;
    for (int i = 0; i < 12; ++i) ramp.push_back(static_cast<float>(i));
    // The expected range lines come from ModelRange applied to the same floats. The second list
    // repeats the samples of shown.fit, 0 to 11, because --view range must change that file's line
    // too.
    const std::string beamLine = test::ModelRange(beam).line + "\n", rampLine = test::ModelRange(ramp).line + "\n";
    const std::string counts = "Min/Max pixel: 0 - 0\n", shownCounts = "Min/Max pixel: 0 - 11\n";

    // Returns the "Min/Max pixel: " line of the given block, counted from 0, with its line end.
    // Each search starts behind the line found before, and found++ compares the old count, so
    // block 1 is the second match. With too few matches the result is empty and the comparison
    // fails visibly.
    auto lastLine = [](const std::string& out, std::size_t block) {
        std::size_t end = 0, found = 0;
        for (std::size_t pos = out.find("Min/Max pixel: "); pos != std::string::npos; pos = out.find("Min/Max pixel: ", end)) {
            end = out.find('\n', pos) + 1;
            if (found++ == block) return out.substr(pos, end - pos);
        }
        return std::string();
    };
    struct Case {
        std::vector<std::string> args;
        std::string beam, shown; // the last summary line of each PATH
    };
    // Without an option, or with auto, the view is chosen for each file: range for the beam map,
    // counts for the ramp in the same run. In the last case the option stands between the two
    // paths and must still apply to the one before it.
    const Case cases[] = {
        {{map, shown}, beamLine, shownCounts},
        {{"--view", "auto", map, shown}, beamLine, shownCounts},
        {{"--view", "counts", map, shown}, counts, shownCounts},
        {{"--view=range", map, shown}, beamLine, rampLine},
        {{map, "--view", "range", shown}, beamLine, rampLine},
    };
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(lastLine(r.out, 0), c.beam) << r.out;
        EXPECT_EQ(lastLine(r.out, 1), c.shown) << r.out;
    }

    // A wrong value and a missing value have different messages, but both are usage errors with
    // status 2.
    const auto bad = Run({"--view", "wide", map});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.starts_with("nebulo-info: option '--view' takes counts, range or auto, not 'wide'\n")) << bad.err;
    const auto missing = Run({map, "--view"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.starts_with("nebulo-info: option '--view' needs counts, range or auto\n")) << missing.err;
    const auto help = Run({"--help"}).out;
    EXPECT_NE(help.find("The counts view"), std::string::npos);
    EXPECT_NE(help.find("The range view"), std::string::npos);
}

// Each output in the form its FILE gets, then "-": the same bytes on standard output and
// nothing else there.
TEST_F(NebuloInfo, DashWritesTheBytesAloneToStandardOutput)
{
    // Dropping the two dashes gives the file extension, so --bmp writes form.bmp. The file written
    // first serves as the reference for the run with "-". The summary, otherwise on standard
    // output, must be gone there, or it would corrupt the picture for a program reading it.
    for (const std::string option : {"--bmp", "--png", "--pgm"}) {
        const std::string file = dir.File("form." + option.substr(2));
        ASSERT_EQ(Run({option, file, shown}).status, 0) << option;
        const auto r = Run({option, "-", shown});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out, ReadAll(file)) << option;
        EXPECT_EQ(r.err, "") << option;
    }
    // A file that is not shown writes nothing there; why it was not goes to standard error.
    const auto r = Run({"--bmp", "-", notFits});
    // Without an output "-" the same message stands on standard output and has no "nebulo-info: "
    // in front. Here that stream belongs to the picture, so the message moves.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "nebulo-info: No FITS File\n");
}

TEST_F(NebuloInfo, ANamedPipeIsWrittenAsItStands)
{
    // Covers writing into an existing pipe in place. Making a temporary file and renaming it over
    // the name would replace the pipe with a regular file and leave the reader without data.
    const std::string fifo = dir.File("pipe"), received = dir.File("received");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A child process reads the pipe to its end, as a program at its other end would.
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    // The reader has to exist before the program runs, because opening a pipe for writing waits
    // until someone opens it for reading. The child leaves through _exit on every path: returning
    // would continue the test run in a second process, and a plain exit would run the parent's
    // exit handlers.
    if (reader == 0) {
        const int in = ::open(fifo.c_str(), O_RDONLY);
        const int out = ::open(received.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char buffer[65536];
        ssize_t n = 0;
        // read gives 0 once the writer has closed its end, which is the normal finish and status
        // 0. A negative result is an error and ends in status 1, an incomplete write in status 2,
        // so the parent can tell that the copy is whole.
        while ((n = ::read(in, buffer, sizeof buffer)) > 0)
            if (::write(out, buffer, static_cast<std::size_t>(n)) != n) ::_exit(2);
        ::_exit(in >= 0 && out >= 0 && n == 0 ? 0 : 1);
    }
    const auto r = Run({"--bmp", fifo, shown});
    // Should nebulo-info never have opened the pipe, this releases the reader.
    if (const int release = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); release >= 0) ::close(release);
    // The opening above does not block: with no reader left it fails at once, where a blocking one
    // would wait forever. Waiting for the child then comes before reading its copy, since the copy
    // is certain to be complete only once the child has ended.
    int readerStatus = 0;
    ::waitpid(reader, &readerStatus, 0);

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(WIFEXITED(readerStatus) && WEXITSTATUS(readerStatus) == 0);
    struct stat info {};
    // lstat looks at the name itself and follows no link, so a pipe replaced by a regular file or
    // by a link to one would be noticed.
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe is still a pipe";
    TSelection selection;
    RunSelection(shown, selection);
    const auto bitmap = selection.bitmap.Bytes();
    EXPECT_EQ(ReadAll(received), std::string(reinterpret_cast<const char*>(bitmap.data()), bitmap.size()));
}

TEST_F(NebuloInfo, DevicesAreWrittenNeverReplaced)
{
    // The check for two outputs with one name makes no exception for devices, even though writing
    // both to /dev/null would lose nothing.
    const auto r = Run({"--bmp", "/dev/null", "--pgm", "/dev/null", shown});
    EXPECT_EQ(r.status, 2) << "two outputs naming one file is still a usage error";
    const auto null = Run({"--bmp", "/dev/null", shown});
    EXPECT_EQ(null.status, 0) << null.err;
    EXPECT_EQ(null.out, shownLines);

    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    // Not every system has /dev/full. The skip leaves the test here, so the checks on /dev/null
    // stand before it and have already run.
    if (::stat("/dev/full", &info) != 0) GTEST_SKIP() << "no /dev/full here";
    // Every write to /dev/full fails with "no space left", which tests a failure in the writing
    // itself, not in the opening. The summary is still expected on standard output, and only the
    // status and standard error tell of the failure.
    const auto full = Run({"--bmp", "/dev/full", shown});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, shownLines);
    EXPECT_EQ(full.err, "nebulo-info: cannot write '/dev/full': No space left on device\n");
    ASSERT_EQ(::stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device is still a device";
}

TEST_F(NebuloInfo, ASymbolicLinkStaysALinkAndTheFileItNamesIsReplaced)
{
    std::filesystem::create_directory(dir.Path() / "pictures");
    const std::string target = dir.Write("pictures/frame.pgm", "old picture");
    const std::string link = dir.File("link.pgm");
    // The link's text is relative, and such a text is resolved from the folder of the link, not
    // from the working directory. The program must find the target the same way, or it would write
    // into the wrong folder.
    std::filesystem::create_symlink("pictures/frame.pgm", link);

    const auto r = Run({"--pgm", link, shown});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Both ends are checked: the link still holds the same relative text, and the new picture is
    // in the file behind it. Replacing the link itself would leave "old picture" in the target.
    EXPECT_EQ(std::filesystem::read_symlink(link), "pictures/frame.pgm");
    EXPECT_TRUE(ReadAll(target).starts_with("P5\n4 3\n65535\n"));
    EXPECT_EQ(Entries(dir.Path() / "pictures"), std::vector<std::string>{"frame.pgm"}) << "no temporary left";

    // A link to nothing: an error, and nothing is made where it points.
    const std::string dangling = dir.File("dangling.pgm");
    // Nothing may be created through the link, so the listing of "pictures" must be the same
    // afterwards. Unlike a device that is full, this failure is expected to leave standard output
    // empty.
    std::filesystem::create_symlink("pictures/none.pgm", dangling);
    const auto d = Run({"--pgm", dangling, shown});
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.err, "nebulo-info: cannot write '" + dangling + "': dangling symbolic link\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(Entries(dir.Path() / "pictures"), std::vector<std::string>{"frame.pgm"});
}

TEST_F(NebuloInfo, NewFilesTakeTheUmaskAndReplacedFilesKeepTheirMode)
{
    struct Case {
        mode_t umask, mode;
    };
    // A new file gets mode 0666 without the bits of the umask: 022 gives 0644, 077 gives 0600, 002
    // gives 0664. Three different masks are needed, since a fixed mode in the program could match
    // one of them by chance.
    for (const Case c : {Case{022, 0644}, Case{077, 0600}, Case{002, 0664}}) {
        const std::string out = dir.File("new-" + std::to_string(c.umask) + ".bmp");
        // The umask belongs to the process and is inherited by the program started from it. It is
        // put back directly after the run and before any check, because a failing ASSERT leaves
        // the test and would pass the changed mask on to the tests after it.
        const mode_t previous = ::umask(c.umask);
        const auto r = Run({"--bmp", out, shown});
        ::umask(previous);
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat info {};
        ASSERT_EQ(::stat(out.c_str(), &info), 0);
        // The mask 07777 drops the file type bits from st_mode and keeps the permission bits
        // together with set-user-ID, set-group-ID and sticky, so an unexpected one of those would
        // fail the comparison too.
        EXPECT_EQ(info.st_mode & 07777, c.mode) << "umask " << std::oct << c.umask;
    }
    const std::string existing = dir.Write("existing.bmp", "old");
    // 0640 differs from each mode expected above for new files, so it can only come from the file
    // that was there before. The check on the contents proves the file was really rewritten and
    // not just left alone.
    ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
    ASSERT_EQ(Run({"--bmp", existing, shown}).status, 0);
    struct stat info {};
    ASSERT_EQ(::stat(existing.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_NE(ReadAll(existing), "old");
}

// An output that cannot be written is status 1 (2 is for usage errors only), and no temporary
// file stays behind.
TEST_F(NebuloInfo, WriteFailuresAreStatusOneAndLeaveNothingBehind)
{
    const std::string narrow = dir.Write("narrow.fit", ImageFile(8, 2, 2, DataUint8(std::vector<std::uint8_t>{1, 2, 3, 4})));
    const std::string missingFolder = dir.File("no/such/folder/a.bmp");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--bmp", missingFolder, shown}, "nebulo-info: cannot write '" + missingFolder + "': No such file or directory\n"},
        {{"--png", dir.File("narrow.png"), narrow},
         "nebulo-info: the picture is empty (the frame is narrower than 4 display columns); no PNG written\n"},
    };
    // Taken after narrow.fit has been written, so the fixture files and the extra input are both
    // in it. Comparing whole listings finds an unwanted output as well as a leftover temporary
    // file.
    const auto before = Entries(dir.Path());
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(Entries(dir.Path()), before);
    }
}

// The PNG holds the pixels the viewer shows: the bitmap of the same run decoded as the viewer
// decodes it (Qt's BMP reader through DecodeBitmap) against the PNG decoded by Qt's PNG reader,
// for odd widths, tall frames and the zoom factors from 0.4 (1000 columns and more) to 1.1 (290
// to 499 columns). A frame narrower than four display columns has an empty picture: no PNG.
TEST_F(NebuloInfo, ThePngShowsTheViewersPixels)
{
    struct Case {
        int bitpix;
        std::int32_t width, height;
    };
    const Case cases[] = {{16, 7, 5},  {8, 13, 11},  {16, 4, 300}, {16, 291, 17}, {8, 333, 21},
                          {16, 501, 9}, {16, 753, 7}, {16, 1001, 9}, {16, 1203, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", BITPIX " << c.bitpix);
        const auto count = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
        std::string data;
        if (c.bitpix == 8) {
            std::vector<std::uint8_t> values(count);
            // The product is shifted first and then cut to one byte, which scatters neighbouring
            // values: with a 64-bit size_t the samples begin 0, 158, 60. In such a frame a picture
            // moved by a row or column, or padded wrongly at an odd width, differs in many pixels,
            // where a smooth ramp might hide it.
            for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
            data = DataUint8(values);
        } else {
            std::vector<std::int16_t> values(count);
            // The same scattering for 16 bits, brought below 5000 so that the values fit a signed
            // sample and stay positive: 0, 2531, then 5062 % 5000 = 62.
            for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<std::int16_t>((i * 2654435761u >> 20) % 5000);
            data = DataInt16(values);
        }
        const std::string frame = dir.Write("frame.fit", ImageFile(c.bitpix, c.width, c.height, data));
        const std::string bmp = dir.File("frame.bmp"), png = dir.File("frame.png");
        const auto r = Run({"--bmp", bmp, "--png", png, frame});
        ASSERT_EQ(r.status, 0) << r.err;

        TMemoryStream bitmap;
        const std::string bmpBytes = ReadAll(bmp);
        bitmap.Write(bmpBytes.data(), bmpBytes.size());
        const QImage viewed = DecodeBitmap(bitmap);
        const QImage fromPng(QString::fromStdString(png), "PNG");
        ASSERT_FALSE(viewed.isNull());
        ASSERT_FALSE(fromPng.isNull());
        // The sizes must agree before the loop, which uses the coordinates of one picture on the
        // other; hence ASSERT, which stops here, and not EXPECT.
        ASSERT_EQ(fromPng.size(), viewed.size());
        EXPECT_EQ(fromPng.format(), QImage::Format_Indexed8) << "one byte a pixel, with a palette";
        // Differences are added up and reported as one number, so a broken picture gives one
        // failure instead of one for each pixel. The count of lit pixels guards against two black
        // pictures agreeing with each other.
        int differences = 0, lit = 0;
        for (int y = 0; y < viewed.height(); ++y)
            for (int x = 0; x < viewed.width(); ++x) {
                differences += fromPng.pixel(x, y) != viewed.pixel(x, y);
                lit += qGray(viewed.pixel(x, y)) > 0;
            }
        EXPECT_EQ(differences, 0);
        EXPECT_GT(lit, 0) << "a picture that is not all black";
    }

    // Frames of one or two columns that are not taller than wide make fewer than four display
    // columns: the refusal, status 1, no file.
    for (const auto& [width, height] : {std::pair{2, 2}, std::pair{2, 1}, std::pair{1, 1}}) {
        // The contrast is the 4 x 300 frame in the cases above, which does get a picture. These
        // frames are constant, and their width * height samples are all 9, because only the size
        // matters for the refusal.
        const std::string narrow = dir.Write(
            "narrow.fit",
            ImageFile(8, width, height, DataUint8(std::vector<std::uint8_t>(static_cast<std::size_t>(width * height), 9))));
        const std::string png = dir.File("narrow.png");
        const auto r = Run({"--png", png, narrow});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "nebulo-info: the picture is empty (the frame is narrower than 4 display columns); no PNG written\n");
        EXPECT_FALSE(std::filesystem::exists(png));
    }
}

// The PNG shows a frame's first stored row at the bottom where its own header says ROWORDER =
// 'BOTTOM-UP', or has no ROWORDER and --orient bottom asks for it; at the top otherwise. The
// frame is bright in its first stored rows only; the bitmap and the samples keep the file's order
// whatever the orientation.
TEST_F(NebuloInfo, ThePngFollowsRowOrder)
{
    const int width = 40, height = 30;
    // A dark frame of 10 with 250 in the first 5 of 30 stored rows. The bright sixth lies at one
    // end only, so the end at which it appears tells which way the picture was turned.
    std::vector<std::uint8_t> values(static_cast<std::size_t>(width * height), 10);
    for (int i = 0; i < width * 5; ++i) values[static_cast<std::size_t>(i)] = 250; // the first 5 stored rows
    const std::string data = DataUint8(values);
    const std::string bright = StringCard("OBJECT", "bright first rows");
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> options;
        bool atBottom;
    };
    // The file's own ROWORDER beats the option, as the TOP-DOWN case with --orient bottom shows.
    // The value is compared without regard to case, a value that is not known leaves the first row
    // at the top, and of two cards the first counts. For an image in an extension only the
    // extension's header decides, in both directions.
    const Case cases[] = {
        {"no ROWORDER", ImageFile(8, width, height, data, {bright}), {}, false},
        {"no ROWORDER, --orient bottom", ImageFile(8, width, height, data), {"--orient", "bottom"}, true},
        {"no ROWORDER, --orient top", ImageFile(8, width, height, data), {"--orient=top"}, false},
        {"BOTTOM-UP", ImageFile(8, width, height, data, {StringCard("ROWORDER", "BOTTOM-UP")}), {}, true},
        {"bottom-up in lower case", ImageFile(8, width, height, data, {StringCard("ROWORDER", "bottom-up")}), {}, true},
        {"TOP-DOWN, --orient bottom", ImageFile(8, width, height, data, {StringCard("ROWORDER", "TOP-DOWN")}),
         {"--orient", "bottom"}, false},
        {"another value", ImageFile(8, width, height, data, {StringCard("ROWORDER", "SIDEWAYS")}), {}, false},
        {"the first card decides",
         ImageFile(8, width, height, data, {StringCard("ROWORDER", "BOTTOM-UP"), StringCard("ROWORDER", "TOP-DOWN")}), {}, true},
        {"the extension's own header",
         EmptyPrimary({StringCard("ROWORDER", "TOP-DOWN")}) +
             ImageExtension(8, {width, height}, data, {StringCard("ROWORDER", "BOTTOM-UP")}),
         {}, true},
        {"not the primary's for an extension image",
         EmptyPrimary({StringCard("ROWORDER", "BOTTOM-UP")}) + ImageExtension(8, {width, height}, data), {}, false},
    };
    std::string plainBitmap, plainSamples;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string frame = dir.Write("rows.fit", c.file);
        const std::string png = dir.File("rows.png"), bmp = dir.File("rows.bmp"), pgm = dir.File("rows.pgm");
        std::vector<std::string> args = c.options;
        // The elements are spelled as std::string because the braces need one type for the loop,
        // and png, bmp and pgm are strings already. The options of the case come before them, the
        // input last.
        for (const std::string& a : {std::string("--png"), png, std::string("--bmp"), bmp, std::string("--pgm"), pgm, frame})
            args.push_back(a);
        const auto r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const QImage picture(QString::fromStdString(png), "PNG");
        ASSERT_FALSE(picture.isNull());
        // Measured in the middle column, one row in from each edge, with positions taken from the
        // picture's own size. Both ends are checked, so a picture that is bright or dark all over
        // fails whichever way round is expected.
        const int top = qGray(picture.pixel(picture.width() / 2, 1));
        const int bottom = qGray(picture.pixel(picture.width() / 2, picture.height() - 2));
        if (c.atBottom) {
            EXPECT_GT(bottom, 200);
            EXPECT_LT(top, 50);
        } else {
            EXPECT_GT(top, 200);
            EXPECT_LT(bottom, 50);
        }
        // The display bitmap and the samples as every other frame has them.
        const std::string pgmBytes = ReadAll(pgm);
        // The first case supplies the reference, and every later one must give the same bitmap and
        // the same samples. This works because all cases share one data array and differ only in
        // their cards and options.
        if (plainBitmap.empty()) {
            plainBitmap = ReadAll(bmp);
            plainSamples = pgmBytes;
        } else {
            EXPECT_EQ(ReadAll(bmp), plainBitmap);
            EXPECT_EQ(pgmBytes, plainSamples);
        }
    }
}

// A colour camera's mosaic is written in colour, turned as its ROWORDER says; --color off writes
// the grey picture of the same frame without BAYERPAT; the bitmap and the samples stay grey and
// in the file's order either way.
TEST_F(NebuloInfo, ColourFramesAreWrittenInColour)
{
    const int width = 40, height = 30;
    // RGGB: the first 6 stored rows red (red sites bright), the rest dark.
    std::vector<std::uint8_t> values(static_cast<std::size_t>(width * height), 10);
    // In RGGB the red sites are those in an even row and an even column, counted from 0. Setting
    // rows 0, 2 and 4 there to 200 and leaving the green and blue sites at 10 makes a red area six
    // rows high.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < width; x += 2)
            if (y % 2 == 0) values[static_cast<std::size_t>(y * width + x)] = 200;
    // In stored rows 20 to 23 all four kinds of site are 200, so red, green and blue come out
    // alike and the band is white.
    for (int i = width * 20; i < width * 24; ++i) values[static_cast<std::size_t>(i)] = 200; // a white band
    const std::string data = DataUint8(values);
    // The two files differ in the BAYERPAT card alone. The grey one needs the same ROWORDER, or
    // its PNG would be the other way up and could not equal the one written with --color off.
    const std::string plain = dir.Write("plain.fit", ImageFile(8, width, height, data, {StringCard("ROWORDER", "BOTTOM-UP")}));
    const std::string mosaic = dir.Write("mosaic.fit", ImageFile(8, width, height, data, {StringCard("ROWORDER", "BOTTOM-UP"),
                                                                                        StringCard("BAYERPAT", "RGGB")}));
    const auto files = [&](const std::string& name) {
        return std::vector<std::string>{"--png", dir.File(name + ".png"), "--bmp", dir.File(name + ".bmp"),
                                        "--pgm", dir.File(name + ".pgm")};
    };
    auto args = files("colour");
    args.push_back(mosaic);
    const auto colour = Run(args);
    ASSERT_EQ(colour.status, 0) << colour.err;
    args = files("off");
    args.insert(args.begin(), {"--color", "off"});
    args.push_back(mosaic);
    const auto off = Run(args);
    args = files("plain");
    args.push_back(plain);
    const auto grey = Run(args);
    // Colour is on by default, so giving "on" must change nothing. The "Colour" line closes the
    // summary when colour is used and is absent when it is off.
    EXPECT_EQ(Run({mosaic}).out, Run({"--color", "on", mosaic}).out);
    EXPECT_TRUE(Run({mosaic}).out.ends_with("Colour: Bayer RGGB\n"));
    EXPECT_EQ(Run({"--color=off", mosaic}).out.find("Colour"), std::string::npos);

    // Compared byte for byte, not pixel by pixel: with colour off the mosaic must give the very
    // file a frame without BAYERPAT gives.
    EXPECT_EQ(ReadAll(dir.File("off.png")), ReadAll(dir.File("plain.png")));
    for (const char* kind : {".bmp", ".pgm"}) {
        EXPECT_EQ(ReadAll(dir.File(std::string("colour") + kind)), ReadAll(dir.File(std::string("plain") + kind))) << kind;
        EXPECT_EQ(ReadAll(dir.File(std::string("off") + kind)), ReadAll(dir.File(std::string("plain") + kind))) << kind;
    }
    const QImage picture(QString::fromStdString(dir.File("colour.png")), "PNG");
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.allGray() == false);
    // The first stored rows, red, at the bottom; the white band across the upper part; the rest black.
    const QRgb bottom = picture.pixel(width / 2, picture.height() - 3);
    EXPECT_EQ(qRed(bottom), 255);
    EXPECT_EQ(qGreen(bottom), 0);
    EXPECT_EQ(qBlue(bottom), 0);
    EXPECT_EQ(picture.pixel(width / 2, picture.height() - 1 - 22), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(width / 2, 2), qRgb(0, 0, 0));

    // With another scale the colours go through it too: inverted, the red rows are cyan.
    const auto inverted = Run({"--invert", "--png", dir.File("inverted.png"), mosaic});
    ASSERT_EQ(inverted.status, 0) << inverted.err;
    EXPECT_TRUE(inverted.out.ends_with("Colour: Bayer RGGB\nScale: inverted\n")) << inverted.out;
    const QImage turned(QString::fromStdString(dir.File("inverted.png")), "PNG");
    // Inverting turns each channel into 255 minus itself, so red (255, 0, 0) becomes (0, 255,
    // 255). The same picture row is read as before, which shows that the turning still applies.
    EXPECT_EQ(turned.pixel(width / 2, turned.height() - 3), qRgb(0, 255, 255));
}

// out with its line 6 (of the first file) replaced by line.
std::string ReplaceLine6(const std::string& out, const std::string& line)
{
    std::size_t at = 0;
    for (int i = 0; i < 5; ++i) at = out.find('\n', at) + 1;
    return out.substr(0, at) + line + out.substr(out.find('\n', at));
}

// The scale choices change line 6, add the Scale line and change the PNG, and nothing else; given
// at their defaults every output is today's.
TEST_F(NebuloInfo, TheScaleChoicesChangeTheLevelsLineAndThePng)
{
    std::vector<std::uint8_t> values(40 * 30);
    // 7 and 251 share no factor, so 251 samples in a row take each value from 0 to 250 once. The
    // 1200 samples therefore reach both ends, and --levels=minmax must print "0 - 250".
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(i * 7 % 251);
    const std::string frame = dir.Write("scaled.fit", ImageFile(8, 40, 30, DataUint8(values)));
    // Runs the program with the given options and all three outputs, named after the first
    // argument. The options are passed by value and extended, and the frame goes last; the sets of
    // files can then be compared by name.
    const auto outputs = [&](const std::string& name, std::vector<std::string> options) {
        for (const char* kind : {"png", "bmp", "pgm"}) {
            options.push_back(std::string("--") + kind);
            options.push_back(dir.File(name + "." + kind));
        }
        options.push_back(frame);
        return Run(options);
    };
    const auto plain = outputs("plain", {});
    const auto defaults = outputs("defaults", {"--levels", "1", "--stretch", "linear"});
    const auto scaled = outputs("scaled", {"--levels=minmax", "--stretch=asinh", "--invert"});
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(scaled.status, 0) << scaled.err;
    EXPECT_EQ(Run({"--levels", "1", "--stretch", "linear", frame}).out, Run({frame}).out);
    EXPECT_EQ(Run({"--levels=minmax", "--stretch=asinh", "--invert", frame}).out,
              ReplaceLine6(Run({frame}).out, "Min/Max pixel: 0 - 250") + "Scale: min - max, asinh, inverted\n");
    for (const char* kind : {".png", ".bmp", ".pgm"})
        EXPECT_EQ(ReadAll(dir.File(std::string("defaults") + kind)), ReadAll(dir.File(std::string("plain") + kind))) << kind;
    EXPECT_EQ(ReadAll(dir.File("scaled.bmp")), ReadAll(dir.File("plain.bmp")));
    EXPECT_EQ(ReadAll(dir.File("scaled.pgm")), ReadAll(dir.File("plain.pgm")));
    // Inverted: where the default picture is brightest the scaled one is black, and the reverse.
    const QImage picture(QString::fromStdString(dir.File("scaled.png")), "PNG");
    const QImage before(QString::fromStdString(dir.File("plain.png")), "PNG");
    ASSERT_EQ(picture.size(), before.size());
    // Both points start at 0,0, a valid pixel, so the search needs no special first step. Strict
    // comparison keeps the first of several equal pixels.
    QPoint brightest, darkest;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            if (qGray(before.pixel(x, y)) > qGray(before.pixel(brightest))) brightest = {x, y};
            if (qGray(before.pixel(x, y)) < qGray(before.pixel(darkest))) darkest = {x, y};
        }
    // The limits 10 and 240 allow for the other levels and the asinh curve, which need not map the
    // extremes exactly to 0 and 255. They still leave no doubt that light and dark have changed
    // places.
    EXPECT_LT(qGray(picture.pixel(brightest)), 10);
    EXPECT_GT(qGray(picture.pixel(darkest)), 240);
}

// nebulo-info blocked writing a long header listing into a pipe nobody reads, with its outputs
// pending, then interrupted: the temporary files go with it.
TEST_F(NebuloInfo, AnInterruptRemovesTheTemporaryFiles)
{
    auto cards = ImageCards(8, 4, 3);
    // The listing prints 80 characters and a line end for each card, so 2000 cards make about
    // 162,000 bytes. A pipe on Linux holds 65,536 by default, so the program stops in the middle
    // of writing and is certain to be still running when the signal arrives.
    for (int i = 0; i < 2000; ++i) cards.push_back(Card("COMMENT a long header " + std::to_string(i)));
    cards.push_back(EndCard());
    const std::string longHeader =
        dir.Write("long.fit", Header(cards) + PadData(DataUint8(std::vector<std::uint8_t>(12, 7))));
    const auto before = Entries(dir.Path());

    for (const int signal : {SIGINT, SIGTERM}) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const std::string bmp = dir.File("out.bmp"), pgm = dir.File("out.pgm");
        // Started with fork and execl, not through Run, because the test has to send a signal
        // while the program is still at work, and Run returns only with the finished result.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            // Standard error goes to /dev/null, so the pipe carries the listing alone and the
            // test's own output stays free of messages. The 127 below is reached only if execl
            // fails, and is then seen as an exit instead of an end by signal.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::execl(NEBULO_INFO_BINARY, NEBULO_INFO_BINARY, "--header", "--bmp", bmp.c_str(), "--pgm", pgm.c_str(),
                    longHeader.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // Both temporary files appear before anything is read; the listing then fills the pipe.
        const auto pending = [&] {
            // The temporary files are recognised by names that begin with ".out.", one for out.bmp
            // and one for out.pgm. Changing how the program names them means changing this prefix
            // too.
            const auto names = Entries(dir.Path());
            return std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with(".out."); }) == 2;
        };
        // Looks every 10 ms, at most 1000 times, so about 10 s. Signalling before both files exist
        // would prove nothing about their removal.
        for (int wait = 0; wait < 1000 && !pending(); ++wait) ::usleep(10000);
        EXPECT_TRUE(pending()) << "both outputs were made ready";
        ::kill(child, signal);
        // The reading end of the pipe stays open until the child has been waited for. Closed
        // earlier, it would let the blocked write fail with SIGPIPE, and the program could end by
        // that signal instead of the one sent.
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(out[0]);
        // After clearing up, the program must still die of the signal it received and not exit
        // with a status, so that a shell or script sees the interruption. The listing equal to
        // "before" also rules out finished outputs.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "ended by signal " << signal;
        EXPECT_EQ(Entries(dir.Path()), before) << "after signal " << signal;
    }
}

// --stars: the measures' line after the summary lines of a shown file (a flat frame: no star,
// its background and noise), nothing for a file that is not shown.
TEST_F(NebuloInfo, StarsFollowTheSummary)
{
    const auto r = Run({"--stars", shown, notFits});
    EXPECT_EQ(r.status, 1);
    // Only the start "Stars: 0" is fixed. The rest of the line holds measures that this test
    // leaves open, so the second check picks up at the blank line before the next banner.
    EXPECT_TRUE(r.out.starts_with("==> " + shown + " <==\n" + shownLines + "Stars: 0")) << r.out;
    EXPECT_NE(r.out.find("\n\n==> " + notFits + " <==\nNo FITS File\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Stars:", r.out.find("notes.fit")), std::string::npos);
}

// --threads: the star measures and the table are the same on one core as on several.
TEST_F(NebuloInfo, ThreadsChangeNoMeasure)
{
    // A folder apart from the fixture's, because --table is later given the whole folder and must
    // find these three frames alone.
    test::TempDir night;
    for (int i = 0; i < 3; ++i) {
        test::StarFieldSpec spec;
        spec.width = 300;
        spec.height = 600; // more than one band of rows
        spec.stars = 80;
        // The seeds are 5, 6 and 7, so the three fields differ from one another but are the same
        // in every run; rows put in the wrong order would show.
        spec.seed = static_cast<std::uint64_t>(i) + 5;
        const test::StarField field = test::MakeStarField(spec);
        std::vector<std::int16_t> values(field.samples.size() / 2);
        // The field's samples are unsigned 16-bit values with the low byte first, two bytes each.
        // FITS stores signed ones, so 32768 is taken off here and BZERO adds it back on reading:
        // bytes 34 12 in hex are 4660, stored as -28108.
        for (std::size_t k = 0; k < values.size(); ++k)
            values[k] = static_cast<std::int16_t>((field.samples[2 * k] | (field.samples[2 * k + 1] << 8)) - 32768);
        night.Write("frame" + std::to_string(i) + ".fit",
                    ImageFile(16, field.width, field.height, DataInt16(values), {ValueCard("BZERO", "32768")}));
    }
    const std::string frame = night.Path().string() + "/frame1.fit";
    // The output with one thread is the reference for three threads and for no --threads at all.
    // Whole texts are compared, so a difference in the last printed digit counts.
    const auto one = Run({"--stars", "--threads", "1", frame});
    const auto three = Run({"--stars", "--threads=3", frame});
    const auto every = Run({"--stars", frame});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("Stars: "), std::string::npos) << one.out;
    // Makes sure that stars were found; without any, equal outputs would say little about how the
    // work is divided.
    EXPECT_EQ(one.out.find("Stars: 0 "), std::string::npos) << one.out;
    EXPECT_EQ(three.out, one.out);
    EXPECT_EQ(every.out, one.out);
    const auto tableOne = Run({"--table", "--threads", "1", night.Path().string()});
    const auto tableTwo = Run({"--table", "--threads", "2", night.Path().string()});
    EXPECT_EQ(tableOne.status, 0) << tableOne.err;
    // Four line ends: the header row and one row for each of the three frames.
    EXPECT_EQ(std::count(tableOne.out.begin(), tableOne.out.end(), '\n'), 4);
    EXPECT_EQ(tableTwo.out, tableOne.out);
}

// --table: a header row, then one row a frame in the order given (a folder's frames in the list's
// order under the FITS filter), the header's values where it has them and NA where not, a file
// that is not shown with its message; --csv quotes what must be quoted; the status tells whether
// every frame was shown.
TEST_F(NebuloInfo, TheNightTable)
{
    const std::string header = "file\tdate_obs\texptime\tfilter\tccd_temp\twidth\theight\tstars\thfr\tfwhm\tfwhm_arcsec\t"
                               "elongation\tbackground\tnoise\terror\n";
    const auto table = Run({"--table", shown, notFits, refused});
    EXPECT_EQ(table.status, 1);
    std::vector<std::string> rows;
    // Splits at the line ends. The position of the next one is assigned in the loop's condition,
    // and text after the last line end would be left out, so the count of four rows also shows
    // that the final row is finished.
    for (std::size_t at = 0, end = 0; (end = table.out.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(table.out.substr(at, end - at));
    ASSERT_EQ(rows.size(), 4u) << table.out;
    EXPECT_EQ(rows[0] + "\n", header);
    // The table keeps the header's own numbers: -12.25, not -12.3, and 3725 seconds undivided.
    // With 0 stars the four columns from hfr to elongation have nothing to measure and hold NA.
    // Background and noise follow, and their values are left open.
    EXPECT_TRUE(rows[1].starts_with(shown + "\t2003-05-12T22:10:05\t3725\tNA\t-12.25\t4\t3\t0\tNA\tNA\tNA\tNA\t")) << rows[1];
    EXPECT_TRUE(rows[1].ends_with("\t")) << "no error: " << rows[1];
    // Fifteen columns: the path, thirteen times NA and the message. A file that cannot be shown
    // still has its full row, so columns stay aligned for whatever reads the table.
    EXPECT_EQ(rows[2], notFits + "\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNo FITS File");
    EXPECT_TRUE(rows[3].starts_with(refused + "\tNA\t")) << rows[3];
    // Thirteen NA fields with their tabs take 39 characters and the last tab one more. Being
    // longer than the path by over 44 leaves at least five characters for the message, whose
    // wording is not fixed here.
    EXPECT_GT(rows[3].size(), refused.size() + 14 * 3 + 2) << "the header's message: " << rows[3];

    // A folder: its frames as the viewer lists them, other files left out.
    test::TempDir night;
    const std::string frame = ImageFile(16, 8, 6, DataInt16(std::vector<std::int16_t>(48, 100)),
                                        {StringCard("FILTER", "Ha"), ValueCard("EXPTIME", "300")});
    // All four files hold the same valid frame, so notes.txt can be left out only because of its
    // name. The others try an upper-case extension, .fts, and a comma that forces quotes in CSV.
    for (const char* name : {"b.fit", "A, first.FITS", "c.fts", "notes.txt"}) night.Write(name, frame);
    const auto folder = Run({"--table", "--csv", night.Path().string()});
    EXPECT_EQ(folder.status, 0) << folder.err;
    const std::string base = night.Path().string() + "/";
    EXPECT_NE(folder.out.find("\n\"" + base + "A, first.FITS\",NA,300,Ha,NA,8,6,0,"), std::string::npos) << folder.out;
    const std::size_t a = folder.out.find("A, first"), b = folder.out.find(base + "b.fit,"), c = folder.out.find(base + "c.fts,");
    // A search without a result gives npos, the largest value. Rising positions with the last one
    // not npos therefore prove in one step that all three were found and stand in this order.
    EXPECT_TRUE(a < b && b < c && c != std::string::npos) << folder.out;
    EXPECT_EQ(folder.out.find("notes.txt"), std::string::npos);
}

// The table's texts are the cards' values as written, not as the header listing shows them
// (upper-cased): trailing blanks dropped, a doubled apostrophe one; an extension's frame has the
// primary header's cards too, its own counting last.
TEST_F(NebuloInfo, TheNightTableGivesTextsAsWritten)
{
    const std::string data = DataInt16(std::vector<std::int16_t>(48, 100));
    struct Case {
        const char* name;
        std::string file;
        const char* filter;
        const char* date;
    };
    // In the second case the doubled apostrophe becomes one, the three blanks before the closing
    // quote are dropped, and the apostrophe in the comment after the slash must not be taken for
    // part of the value. The first case keeps "Red" and the small t of the date as they are.
    const Case cases[] = {
        {"mixed case", ImageFile(16, 8, 6, data, {StringCard("FILTER", "Red"), StringCard("DATE-OBS", "2024-03-01t21:00:00")}),
         "Red", "2024-03-01t21:00:00"},
        {"apostrophe and blanks", ImageFile(16, 8, 6, data, {Card("FILTER  = 'Sloan r''   '  / the wheel's 3rd")}), "Sloan r'",
         "NA"},
        {"lower-case name", ImageFile(16, 8, 6, data, {Card("filter  = 'Lum'")}), "Lum", "NA"},
        {"primary's card", EmptyPrimary({StringCard("FILTER", "OIII 3nm")}) + ImageExtension(16, {8, 6}, data), "OIII 3nm",
         "NA"},
        {"the extension's card last",
         EmptyPrimary({StringCard("FILTER", "Clear")}) + ImageExtension(16, {8, 6}, data, {StringCard("FILTER", "Blue")}),
         "Blue", "NA"},
    };
    test::TempDir night;
    for (const Case& c : cases) {
        const std::string path = night.Write("frame.fit", c.file);
        const auto r = Run({"--table", path});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        // The searched text covers the row from the path to the height: date, no exposure, filter,
        // no temperature, 8 and 6. The tabs on both sides of the filter make the match exact, so a
        // trailing blank left in the value would fail.
        EXPECT_NE(r.out.find("\n" + path + "\t" + c.date + "\tNA\t" + c.filter + "\tNA\t8\t6\t"), std::string::npos)
            << c.name << ": " << r.out;
    }
}

} // namespace
} // namespace nebulo
