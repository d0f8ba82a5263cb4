// File kind detection: refused extensions, exact sizes, the two 32-bit values, the "~" name and
// the first line, in that order of precedence.
#include "imaging/NEBULOLIB.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace nebulo {
namespace {

// Checks the kind and the unrecognised flag that DetectFileKind gives for files written to a
// temporary folder. Table rows of this type carry a file name, its bytes and the expected results;
// one parameterised test writes and examines them, and helpers build contents of an exact size.
// Two plain tests cover what a name and bytes cannot express: paths that do not open as regular
// files, and a dot in a folder's name.
struct KindCase {
    const char* description;
    std::string name;
    std::string content;
    std::string kind;
    bool unrecognised;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in KindCase's namespace.
// Without it a failure would dump the object's raw bytes instead of the description.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.description; }

std::string OfSize(std::size_t size, std::string start = {})
{
    // resize also cuts: a start longer than size loses its tail, so the length is exact either
    // way.
    start.resize(size, 'x');
    return start;
}

// 513 bytes (or n) with the two values of the content rule at offsets 248 and 252.
std::string WithAstValues(std::size_t size)
{
    // size must be at least 256, since the copy below fills offsets 248 to 255. The FITS start
    // gives the 512-byte row something to fall back to: it expects .FTS where 513 bytes give .AST.
    std::string bytes = OfSize(size, "SIMPLE  =");
    const unsigned char values[8] = {0x94, 0xEE, 0x2A, 0x01, 0x62, 0x34, 0x2F, 0x01};
    std::memcpy(bytes.data() + 248, values, 8);
    return bytes;
}

class DetectFileKindCases : public ::testing::TestWithParam<KindCase> {};

TEST_P(DetectFileKindCases, GivesKindAndFlag)
{
    const KindCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.Write(c.name, c.content);
    // A row expecting an empty kind passes only if the call overwrites this value.
    std::string kind = "stale";
    bool unrecognised = false;
    DetectFileKind(path, kind, unrecognised);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(unrecognised, c.unrecognised);
}

// Rows work in pairs to pin precedence: 63007 bytes give .PX as a.fit but .EXE as tool.exe. The
// MPS literal is split because a hex escape would otherwise swallow the following "1abc".
INSTANTIATE_TEST_SUITE_P(
    Table, DetectFileKindCases,
    ::testing::Values(
        KindCase{"fits by first line", "m51.fit", "SIMPLE  =                    T", ".FTS", false},
        KindCase{"first line upper-cased", "m51.fit", "simple  =                    T", ".FTS", false},
        KindCase{"fts with other first line", "m51.fts", "HELLO WORLD", ".FTS", true},
        KindCase{"refused extension any case", "setup.eXe", "SIMPLE", ".EXE", true},
        KindCase{"refused before size", "tool.exe", OfSize(63007), ".EXE", true},
        KindCase{"refused cfg", "a.Cfg", "SIMPLE", ".CFG", true},
        KindCase{"size ST4", "a.fit", OfSize(31872, "SIMPLE"), ".ST4", false},
        KindCase{"size PX has two letters", "a.fit", OfSize(63007, "SIMPLE"), ".PX", false},
        KindCase{"size PIX", "a.fit", OfSize(63367), ".PIX", false},
        KindCase{"size SLX before first line", "a.fit", OfSize(261120, "SIMPLE"), ".SLX", false},
        KindCase{"content rule above 512 bytes", "a.fit", WithAstValues(513), ".AST", false},
        KindCase{"content rule not at 512 bytes", "a.fit", WithAstValues(512), ".FTS", false},
        KindCase{"tilde name before first line", "~m51.fit", "SIMPLE  =", ".SLX", false},
        KindCase{"ST- first line", "a.img", "ST-7 image", ".STX", false},
        KindCase{"CCDWOR first line", "a.img", "ccdworks", ".STX", false},
        KindCase{"CCW exactly", "a.img", "CCW", ".CCW", false},
        KindCase{"SIMPL is too short", "a.fit", "SIMPL", ".FIT", true},
        KindCase{"MPS", "a.img", "\xFC" "1abc", ".MPS", false},
        KindCase{"single FC byte", "a.img", "\xFC", ".IMG", true},
        KindCase{"empty file", "empty.fit", "", ".FIT", true},
        KindCase{"carriage return first", "a.fit", "\rSIMPLE", ".FIT", true},
        KindCase{"end-of-file mark inside SIMPLE", "a.fit", "SIM\x1APLE", ".FIT", true},
        KindCase{"line feed does not end the line", "a.fit", "\nSIMPLE", ".FIT", true},
        KindCase{"no extension, FITS", "frame", "SIMPLE  =", ".FTS", false},
        KindCase{"no extension, unknown", "frame", "hello", "", true}),
    [](const ::testing::TestParamInfo<KindCase>& testInfo) {
        // GoogleTest allows only letters, digits and underscores here, and names must be unique:
        // "size ST4" becomes size_ST4, so descriptions differing only in punctuation would clash.
        std::string name = testInfo.param.description;
        for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(DetectFileKind, FilesThatCannotBeOpenedAreUnrecognised)
{
    test::TempDir dir;
    std::string kind;
    bool unrecognised = false;

    DetectFileKind(dir.File("missing.fit"), kind, unrecognised);
    EXPECT_EQ(kind, ".FIT");
    EXPECT_TRUE(unrecognised);

    // On Linux a folder can be opened for reading and fails only at the read, unlike the missing
    // file above.
    const std::string folder = dir.File("folder.fit");
    std::filesystem::create_directory(folder);
    DetectFileKind(folder, kind, unrecognised);
    EXPECT_EQ(kind, ".FIT");
    EXPECT_TRUE(unrecognised);

    const std::string fifo = dir.File("pipe.fts");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    DetectFileKind(fifo, kind, unrecognised); // must return, not wait for a writer
    EXPECT_EQ(kind, ".FTS");
    EXPECT_TRUE(unrecognised);

    // A link to itself exists as an entry but never resolves, so following it ends in an error.
    const std::string loop = dir.File("loop.fit");
    std::filesystem::create_symlink(loop, loop);
    DetectFileKind(loop, kind, unrecognised);
    EXPECT_EQ(kind, ".FIT");
    EXPECT_TRUE(unrecognised);
}

// Taking the last dot of the whole path would yield an extension starting at ".2003"; only the
// file name may count.
TEST(DetectFileKind, ExtensionBehindAFolderDotIsNone)
{
    test::TempDir dir;
    const auto folder = dir.Path() / "night.2003";
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "frame").string();
    fits::WriteFile(path, "hello");
    std::string kind = "x";
    bool unrecognised = false;
    DetectFileKind(path, kind, unrecognised);
    EXPECT_EQ(kind, "");
    EXPECT_TRUE(unrecognised);
}

} // namespace
} // namespace nebulo
