// The platform layer: large pages, memory stream, file access, floating-point checks and path
// operations.
#include "platform/Errors.h"
#include "platform/FileAccess.h"
#include "platform/FloatChecks.h"
#include "platform/LargePages.h"
#include "platform/MemoryStream.h"
#include "platform/Paths.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <sys/stat.h>

namespace nebulo {
namespace {

// Exercises the platform layer from its callers' side, with each test building its own streams,
// handles and temporary directories so that no state passes between tests. Failure is reported in
// three ways: opening a file returns a non-zero code, reading and arithmetic raise typed
// exceptions, and a large-page request that cannot be met returns null. The file tests write known
// bytes into a temporary directory, open them into a handle, then read through the handle directly
// or through a chunked reader placed on top of it.
TEST(MemoryStream, WritesGrowAndReadsStopAtTheEnd)
{
    TMemoryStream stream;
    EXPECT_EQ(stream.Size(), 0u);
    stream.Write("abcd", 4);
    EXPECT_EQ(stream.Size(), 4u);
    EXPECT_EQ(stream.Position(), 4u);

    stream.SetPosition(2);
    stream.Write("XYZ", 3); // overwrites two bytes and grows by one
    EXPECT_EQ(stream.Size(), 5u);

    stream.SetPosition(0);
    char all[5];
    stream.Read(all, 5);
    EXPECT_EQ(std::string(all, 5), "abXYZ");

    stream.SetPosition(3);
    // Only "YZ" is left at position 3. The dashes would become "YZ-" if the read copied what it
    // could before raising.
    char three[3] = {'-', '-', '-'};
    EXPECT_THROW(stream.Read(three, 3), StreamReadError);
    EXPECT_EQ(stream.Position(), 3u) << "a failed read moves nothing";
    EXPECT_EQ(std::string(three, 3), "---") << "a failed read copies nothing";
}

TEST(MemoryStream, WritingPastTheEndFillsTheGapWithZeros)
{
    TMemoryStream stream;
    stream.Write("a", 1);
    stream.SetPosition(4);
    stream.Write("b", 1);
    ASSERT_EQ(stream.Size(), 5u);
    const auto bytes = stream.Bytes();
    // The explicit length of 5 matters: built from the literal alone, the expected string would
    // stop at the first zero byte and be just "a".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 5), std::string("a\0\0\0b", 5));
}

// Truncating keeps the first bytes and the position; a read past the new end fails; a later
// write past it grows the stream again with zeros in between.
TEST(MemoryStream, TruncateKeepsTheFirstBytes)
{
    TMemoryStream stream;
    stream.Write("abcdef", 6);
    stream.Truncate(3);
    EXPECT_EQ(stream.Size(), 3u);
    // The position may lie past the end, here 6 with 3 bytes held, so a caller has to set it
    // before reading again.
    EXPECT_EQ(stream.Position(), 6u);
    stream.Truncate(10);
    EXPECT_EQ(stream.Size(), 3u) << "never longer";
    stream.SetPosition(2);
    char c[2];
    EXPECT_THROW(stream.Read(c, 2), StreamReadError);
    stream.SetPosition(4);
    // Byte 3 held 'd' before the truncation. The gap must be cleared on this write, or the old
    // byte would show up again between "abc" and "z".
    stream.Write("z", 1);
    const auto bytes = stream.Bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), std::string("abc\0z", 5));
}

TEST(MemoryStream, GrowsAcrossManyWritesAndKeepsContent)
{
    TMemoryStream stream;
    for (std::uint32_t i = 0; i < 100000; ++i) stream.Write(&i, sizeof i);
    // Each number is stored at four times its own value, so the one read at byte 306172 must be
    // 76543. Growth that lost or shifted content would give another number.
    stream.SetPosition(4 * 76543);
    std::uint32_t v = 0;
    stream.Read(&v, sizeof v);
    EXPECT_EQ(v, 76543u);
    TMemoryStream moved = std::move(stream);
    EXPECT_EQ(moved.Size(), 400000u);
    // Reading the moved-from stream is deliberate: a move must leave the source empty.
    EXPECT_EQ(stream.Size(), 0u);
}

// Blocks from the threshold on are whole 2 MiB pages, aligned to one; smaller ones come from
// malloc. Every byte asked for can be written (the sanitizer build checks the bounds).
TEST(LargePages, BlocksHoldWhatIsAskedAndLargeOnesAreAligned)
{
    struct Case {
        // A request of n bytes gets whole pages once n reaches smallest. The last two cases lower
        // that threshold to 1 MiB, so half a page is already aligned while one byte less is not.
        std::size_t n, smallest;
        bool aligned;
    };
    const Case cases[] = {
        {0, kLargePage, false},           {1000, kLargePage, false},          {kLargePage - 1, kLargePage, false},
        {kLargePage, kLargePage, true},   {kLargePage + 1, kLargePage, true}, {5 * kLargePage / 2, kLargePage, true},
        {std::size_t{1} << 20, std::size_t{1} << 20, true}, {(std::size_t{1} << 20) - 1, std::size_t{1} << 20, false},
    };
    for (const Case& c : cases) {
        void* block = AllocateLargePages(c.n, c.smallest);
        // This holds for zero bytes too, although C lets malloc(0) return null.
        ASSERT_NE(block, nullptr) << c.n;
        // Nothing is asserted for the small blocks, because malloc may return an aligned address
        // by chance.
        if (c.aligned) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLargePage, 0u) << c.n;
        }
        std::memset(block, 0x5A, c.n);
        // Blocks from either source are released with plain free, so callers need not know which
        // one they got.
        std::free(block);
    }
}

// Rounding a size near SIZE_MAX up to whole pages would wrap around to a tiny block that the
// caller then overruns: such sizes give no memory, and a stream asked for that much raises
// std::bad_alloc and keeps what it holds.
TEST(LargePages, SizesThatCannotBeRoundedUpGiveNoMemory)
{
    // The last size is the smallest that fails: SIZE_MAX - kLargePage + 1 is itself a whole number
    // of pages, and one byte more would round up to 2^64, which wraps to 0.
    for (const std::size_t n : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - kLargePage + 2}) {
        void* block = AllocateLargePages(n);
        EXPECT_EQ(block, nullptr) << n;
        std::free(block);
        void* small = AllocateLargePages(n, std::size_t{1} << 20);
        EXPECT_EQ(small, nullptr) << n;
        std::free(small);
    }
    TMemoryStream stream;
    stream.Write("abc", 3);
    EXPECT_THROW(stream.Reserve(SIZE_MAX - 1), std::bad_alloc);
    EXPECT_EQ(stream.Size(), 3u);
    // The three-byte write had already brought the capacity to 64; the refused request must not
    // change it.
    EXPECT_EQ(stream.Capacity(), 64u);
    EXPECT_EQ(stream.Bytes()[2], 'c');
}

TEST(FileAccess, OpeningGivesResultCodesAndNeverRaises)
{
    test::TempDir dir;
    const std::string file = dir.Write("frame.fit", "SIMPLE");
    TFile handle;
    EXPECT_EQ(FileOpenRead(file, handle), 0);
    EXPECT_EQ(FileSize(handle), 6u);
    FileClose(handle);

    // The closed handle is reused for every failing open below, and must still be closed after the
    // last of them.
    EXPECT_NE(FileOpenRead(dir.File("missing.fit"), handle), 0);
    EXPECT_NE(FileOpenRead(dir.Path().string(), handle), 0) << "a directory is not a file to read";
    EXPECT_NE(FileOpenRead("", handle), 0);

    const std::string fifo = dir.File("pipe.fit");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // The assertion stops the test if the FIFO was not made, since a missing path would also be
    // refused and prove nothing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(FileOpenRead(fifo, handle), 0) << "a FIFO must be refused, not waited on";
    std::string line;
    EXPECT_NE(FileReadFirstLine(fifo, line, 6), 0);
    EXPECT_FALSE(handle.IsOpen());
}

TEST(FileAccess, ShortReadsRaiseInOutError)
{
    test::TempDir dir;
    const std::string file = dir.Write("short.fit", "0123456789");
    TFile handle;
    ASSERT_EQ(FileOpenRead(file, handle), 0);
    char buffer[16];
    FileRead(handle, buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Six of the ten bytes remain. The buffer has room for seven, so it is the file's end that
    // raises.
    EXPECT_THROW(FileRead(handle, buffer, 7), InOutError);
}

TEST(FileAccess, ReaderHandsOutPiecesAcrossItsChunks)
{
    test::TempDir dir;
    std::string bytes;
    // 251 does not divide 4096, so neighbouring chunks differ at the same place (byte 0 is 0, byte
    // 4096 is 80) and a repeated or skipped chunk is noticed.
    for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<char>(i % 251));
    const std::string file = dir.Write("data.bin", bytes);
    TFile handle;
    ASSERT_EQ(FileOpenRead(file, handle), 0);
    TFileReader reader(handle, 4096);
    std::string got;
    for (int i = 0; i < 3; ++i) {
        const auto piece = reader.Take(3000); // crosses the 4096-byte chunk boundary
        got.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
    EXPECT_EQ(reader.Offset(), 9000u);
    // Only 1000 bytes remain. The refused call must consume none of them, as TakeUpTo then hands
    // out all 1000.
    EXPECT_THROW(reader.Take(1001), InOutError);
    const auto rest = reader.TakeUpTo(5000);
    EXPECT_EQ(rest.size(), 1000u);
    got.append(reinterpret_cast<const char*>(rest.data()), rest.size());
    EXPECT_EQ(got, bytes);
    reader.Seek(9990);
    EXPECT_EQ(reader.Take(10)[0], static_cast<std::uint8_t>(9990 % 251));
}

TEST(FileAccess, FirstLineEndsAtCarriageReturnOrEndOfFileMarkOnly)
{
    test::TempDir dir;
    struct Case {
        std::string content;
        std::string line;
    };
    // The limit of 6 counts a line feed like any other character, hence "AB\nCDE". The literal
    // after \x1A is split because C and D would otherwise be read as more hex digits.
    const Case cases[] = {
        {"SIMPLE  =", "SIMPLE"}, {"AB\rCD", "AB"}, {std::string("AB\x1A" "CD"), "AB"},
        {"AB\nCDEF", "AB\nCDE"}, {"", ""},       {"\rSIMPLE", ""},
    };
    for (const auto& c : cases) {
        const std::string file = dir.Write("t.txt", c.content);
        // The old text shows that the line is replaced even when the result is empty.
        std::string line = "stale";
        EXPECT_EQ(FileReadFirstLine(file, line, 6), 0);
        EXPECT_EQ(line, c.line) << "content " << c.content;
    }
    std::string line;
    EXPECT_NE(FileReadFirstLine(dir.File("none"), line, 6), 0);
}

TEST(FloatChecks, RaiseInsteadOfGivingNonNumbers)
{
    EXPECT_THROW(ToSingle(std::numeric_limits<long double>::quiet_NaN()), InvalidFloatOp);
    EXPECT_THROW(ToSingle(1e39L), FloatOverflow);
    EXPECT_THROW(ToSingle(-1e39L), FloatOverflow);
    EXPECT_EQ(ToSingle(3.0L), 3.0f);
    // Infinity passes through unchanged; only a finite value too large for a single counts as
    // overflow.
    EXPECT_TRUE(std::isinf(ToSingle(std::numeric_limits<long double>::infinity())));
    // The largest single, and a value that still rounds down to it.
    EXPECT_EQ(ToSingle(static_cast<long double>(std::numeric_limits<float>::max()) * (1.0L + 0x1p-25L)),
              std::numeric_limits<float>::max());
    EXPECT_THROW(ToDouble(1e400L), FloatOverflow);

    EXPECT_EQ(Trunc64(-2.9L), -2);
    // This literal needs the 64-bit significand of extended precision. As a double it would round
    // to 2^63, which the next check expects to be refused.
    EXPECT_EQ(Trunc64(9223372036854775807.0L), std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(Trunc64(9223372036854775808.0L), InvalidFloatOp);
    // With a 64-bit significand the half cannot be held and the literal becomes -2^63, the lowest
    // value that fits.
    EXPECT_EQ(Trunc64(-9223372036854775808.5L), std::numeric_limits<std::int64_t>::min());
    EXPECT_THROW(Trunc64(std::numeric_limits<long double>::infinity()), InvalidFloatOp);
    EXPECT_THROW(Trunc64(std::numeric_limits<long double>::quiet_NaN()), InvalidFloatOp);

    EXPECT_THROW(Divide(1.0L, 0.0L), FloatZeroDivide);
    // Zero by zero has no defined quotient, so it raises a different exception from a non-zero
    // value divided by zero.
    EXPECT_THROW(Divide(0.0L, 0.0L), InvalidFloatOp);
    EXPECT_EQ(Divide(1.0L, 4.0L), 0.25L);
}

TEST(Errors, CarryMessagesForTheUser)
{
    EXPECT_STREQ(InOutError().what(), "Read beyond end of file");
    EXPECT_STREQ(InvalidFloatOp().what(), "Invalid floating point operation");
    EXPECT_STREQ(FloatZeroDivide().what(), "Floating point division by zero");
    EXPECT_STREQ(FloatOverflow().what(), "Floating point overflow");
    EXPECT_STREQ(StreamReadError().what(), "Stream read error");
}

TEST(Paths, ExtensionAndNameFollowTheLastSeparator)
{
    EXPECT_EQ(ExtractFileExt("/data/m51.fit"), ".fit");
    // The only dot belongs to the directory, before the last separator, so there is no extension.
    EXPECT_EQ(ExtractFileExt("/data.d/m51"), "");
    EXPECT_EQ(ExtractFileExt("/data/archive.tar.fts"), ".fts");
    EXPECT_EQ(ExtractFileExt("noext"), "");
    EXPECT_EQ(ExtractFileName("/data/m51.fit"), "m51.fit");
    EXPECT_EQ(ExtractFileName("m51.fit"), "m51.fit");
    EXPECT_EQ(ExtractFileName("/data/night:1/m51.fit"), "m51.fit");
    EXPECT_EQ(ExtractFileName("/data/a:b.fit"), "a:b.fit") << "a colon is part of a Linux file name";
    EXPECT_EQ(JoinPath("/data", "m51.fit"), "/data/m51.fit");
    // The root already ends in a separator, and no second one is added.
    EXPECT_EQ(JoinPath("/", "m51.fit"), "/m51.fit");
}

} // namespace
} // namespace nebulo
