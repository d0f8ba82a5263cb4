// The file list: which names it lists, and when its click event runs.
#include "platform/Errors.h"
#include "platform/FrameList.h"
#include "platform/qt/FileListBox.h"
#include "tests/qt/QtTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace nebulo {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Checks the file list from mask matching up to mouse and keyboard use. A directory and a mask
// decide the rows, a row leads back to the exact bytes of its file name, and a user's pick runs
// OnClick while changes by code do not. The tests work on real files in temporary folders, and two
// fixtures supply them: one mixes kinds of directory entries, the other shows a list on screen and
// records the selected path at each click event.
struct MaskCase {
    const char* name;
    const char* mask;
    bool matches;
};

TEST(MatchesMask, WildcardsIgnoreLetterCase)
{
    const MaskCase cases[] = {
        {"M51.FIT", "*.fit;*.fts", true},
        {"m51.Fts", "*.fit;*.fts", true},
        {"m51.fits", "*.fit;*.fts", false},
        {"m51.fit.bak", "*.fit", false},
        {"fit", "*.fit", false},
        {".fit", "*.fit", true}, // matching alone; the list leaves hidden files out
        {"README", "*.*", true},
        {"a.b.c", "*.*", true},
        {"M51", "m51.*", true},
        {"M51x", "m51.*", false},
        {"dark01.fit", "dark??.fit", true},
        {"dark1.fit", "dark??.fit", false},
        {"abxbyc", "a*b*c", true},
        {"acb", "a*b*c", false},
        {"frame.fit", " *.fts ; *.fit ", true},
        {"frame.fit", "*.fts", false},
        {"frame.fit", "", true},
        {"frame.fit", ";", true},
        {"ÄRGER.FIT", "ä*.fit", true},
        {"a[1].fit", "a[1].fit", true}, // brackets are ordinary characters
        {"a1.fit", "a[1].fit", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " against " << c.mask;
        // The toolkit-free match that nebulo-info's table lists a folder by agrees.
        EXPECT_EQ(NameMatchesMask(c.name, c.mask), c.matches) << c.name << " against " << c.mask;
    }
}

// A folder's frames without the toolkit (nebulo-info --table) come in the list's own order under
// the FITS filter: letter case ignored for ASCII and Latin-1, UTF-8 and Latin-1 names side by
// side, gzipped and tile-compressed files, other names left out.
TEST(ListFrames, FollowTheFileListsOrder)
{
    test::TempDir dir;
    // A.FIT and a.fit are meant to be two files, so the temporary folder must be on a file system
    // that tells letter case apart and accepts names that are not UTF-8.
    const Names names = {"b.fit", "A.FIT", "a.fit", "\xC3\x84.fits", "\xC4.fts", "c.fz", "d.fits.gz", "e.txt", "README",
                         ".hidden.fit", "Zeta.Fit", "\xC3\xA9.fit", "E.fit", "10.fit", "9.fit", "a b.FITS", "x.fit.gz.bak"};
    for (const auto& name : names) dir.Write(name, "SIMPLE");
    TFileListBox list;
    list.SetMask(kFitsMask);
    list.SetDirectory(dir.Path().string());
    Names shown;
    for (int row = 0; row < list.count(); ++row) shown.push_back(list.Name(row));
    EXPECT_EQ(ListFrames(dir.Path().string()), shown);
    // Guards against both listings being wrong in the same way, such as both empty. Of the 17
    // names, e.txt, README, .hidden.fit and x.fit.gz.bak drop out.
    EXPECT_EQ(shown.size(), 13u);
}

// A folder with files of every kind the list must tell apart.
class FileListFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"b.fit", "A.FIT", "C.fts", "d.fits", "notes.txt", "README", ".hidden.fit"})
            dir.Write(name, "x");
        // From here on each entry's name ends in .fit, so the mask lets it through and only its
        // kind can keep it out of the list.
        fs::create_directory(dir.Path() / "dir.fit");
        ASSERT_EQ(::mkfifo(dir.File("pipe.fit").c_str(), 0600), 0);
        MakeSocket(dir.File("socket.fit"));
        // The link's own name matches the mask but its target's does not. It is expected in the
        // list, so the name is taken from the link and the kind from the target.
        fs::create_symlink(dir.Path() / "notes.txt", dir.Path() / "link.fit");
        fs::create_symlink(dir.Path() / "missing.txt", dir.Path() / "dangling.fit");
        fs::create_directory_symlink(dir.Path() / "dir.fit", dir.Path() / "dirlink.fit");
    }

    // The ASSERT macros return from this helper alone, so SetUp carries on after a failure here.
    static void MakeSocket(const std::string& path)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must be strictly shorter than the array: copy() writes no terminator, and the
        // zero that ends the path comes from the initialised address.
        ASSERT_LT(path.size(), sizeof address.sun_path);
        path.copy(address.sun_path, path.size());
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd); // the socket file stays
    }

    test::TempDir dir;
};

TEST_F(FileListFolder, ListsMatchingPlainFilesSortedByName)
{
    struct Case {
        const char* mask;
        Names names;
    };
    // The order ignores letter case: by plain byte values C.fts would come before b.fit. The first
    // two rows show that the order of the patterns does not affect the order of the names.
    const Case cases[] = {
        {"*.fit;*.fts", {"A.FIT", "b.fit", "C.fts", "link.fit"}},
        {"*.fts;*.fit", {"A.FIT", "b.fit", "C.fts", "link.fit"}},
        {"*.*", {"A.FIT", "b.fit", "C.fts", "d.fits", "link.fit", "notes.txt", "README"}},
        {"*.TXT", {"notes.txt"}},
        {"*.none", {}},
    };
    TFileListBox list;
    list.SetDirectory(dir.Path().string());
    for (const auto& c : cases) {
        // The same list is reused, so changing the mask alone has to refill it.
        list.SetMask(c.mask);
        EXPECT_EQ(test::Texts(list), c.names) << c.mask;
    }
}

TEST_F(FileListFolder, RowsAre13PixelsHighWithoutIcons)
{
    TFileListBox list;
    list.SetDirectory(dir.Path().string());
    list.show();
    ASSERT_GE(list.count(), 2);
    for (int i = 0; i < list.count(); ++i) {
        EXPECT_EQ(list.visualItemRect(list.item(i)).height(), 13);
        EXPECT_TRUE(list.item(i)->icon().isNull());
    }
    // Equal heights alone would not rule out a gap between rows, so the distance between two tops
    // is checked as well.
    EXPECT_EQ(list.visualItemRect(list.item(1)).top() - list.visualItemRect(list.item(0)).top(), 13);
}

TEST_F(FileListFolder, SelectedPathJoinsDirectoryAndName)
{
    const std::string base = dir.Path().string();
    TFileListBox list;
    for (const std::string& spelling : {base, base + "/", base + "//", base + "/./"}) {
        list.SetDirectory(spelling);
        EXPECT_EQ(list.Directory(), base);
        // From the second round on, b.fit is still selected from the round before, so this shows
        // that the refill drops the selection.
        EXPECT_EQ(list.SelectedPath(), "") << "nothing is selected after a refill";
        list.setCurrentRow(test::RowOf(list, "b.fit"));
        EXPECT_EQ(list.SelectedPath(), base + "/b.fit") << spelling;
    }
}

TEST(FileListRoot, SelectedPathInTheRootHasOneSlash)
{
    TFileListBox list;
    list.SetDirectory("/");
    list.SetMask("*");
    // What lies in the root directory depends on the machine, so a root without plain files skips
    // the test instead of failing it.
    if (list.count() == 0) GTEST_SKIP() << "the root directory holds no plain file to select";
    list.setCurrentRow(0);
    EXPECT_EQ(list.SelectedPath(), "/" + list.item(0)->text().toStdString());
}

// Names are bytes: one in UTF-8, one whose "é" is a Latin-1 byte, one with bytes that are no
// text at all. Each is listed, readable, matched by the mask, and leads to its own file.
TEST(FileListNames, NamesThatAreNoUtf8AreListedAndKeepTheirBytes)
{
    test::TempDir dir;
    const std::string utf8 = "caf\xC3\xA9.fit", latin1 = "caf\xE9.fit", raw = "\xFF\xFE.FTS";
    // Each file holds its own name as content, so reading it back shows which file a path really
    // opened.
    for (const std::string& name : {utf8, latin1, raw}) dir.Write(name, name);
    dir.Write("\xE9t\xE9.txt", "not under the mask");
    TFileListBox list;
    list.SetDirectory(dir.Path().string());
    list.SetMask("*.fit;*.fts");
    // The first two rows look the same on screen and differ only in their bytes. After "caf" the
    // UTF-8 name goes on with C3 and the Latin-1 name with E9, so the UTF-8 one comes first.
    ASSERT_EQ(test::Texts(list), (Names{"caf\u00E9.fit", "caf\u00E9.fit", "\u00FF\u00FE.FTS"}));
    // The two names that read alike, in the order of their bytes.
    EXPECT_EQ(list.Name(0), utf8);
    EXPECT_EQ(list.Name(1), latin1);
    EXPECT_EQ(list.Name(2), raw);
    for (int row = 0; row < list.count(); ++row) {
        list.setCurrentRow(row);
        const std::string path = list.SelectedPath();
        EXPECT_EQ(path, dir.File(list.Name(row)));
        std::ifstream file(path, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, list.Name(row)) << "the entry opens its own file";
    }
    EXPECT_EQ(list.Name(3), "") << "no such row";

    // Selected by its bytes, as code does.
    EXPECT_TRUE(list.SelectName(latin1));
    EXPECT_EQ(list.SelectedPath(), dir.File(latin1));
    // Unlike the mask, SelectName does not ignore letter case.
    EXPECT_FALSE(list.SelectName("caf\xE9.FIT")) << "bytes compare exactly";
    EXPECT_EQ(list.SelectedPath(), dir.File(latin1)) << "a name not listed leaves the selection";

    // Name and mask are in different encodings here. Both must be turned into text before letter
    // case is ignored, or the byte C9 could not match C3 A9.
    EXPECT_TRUE(MatchesMask("\xC9T\xC9.FIT", "\xC3\xA9*.fit")) << "a Latin-1 name matches by its text";
}

// The click event counted, over a list of five files shown on screen.
class FileListClicks : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"f1.fit", "f2.fit", "f3.fit", "f4.fit", "f5.fit"}) dir.Write(name, "x");
        // Hidden by the *.fit mask; it shows up only when a test widens the mask to *.*.
        dir.Write("other.txt", "x");
        list.SetDirectory(dir.Path().string());
        list.SetMask("*.fit");
        list.OnClick = [this] { clicks.push_back(list.SelectedPath()); };
        // Five rows of 13 pixels take up 65, which leaves empty space below the last entry for the
        // test that clicks beside the entries.
        list.resize(200, 150);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        // The keyboard tests send keys to the list without clicking first, so it needs the focus
        // from the start.
        list.setFocus();
    }

    std::string File(const char* name) const { return dir.File(name); }

    test::TempDir dir;
    TFileListBox list;
    Names clicks; // the selected path at each click event
};

TEST_F(FileListClicks, MouseClickOnAnEntryRunsTheEvent)
{
    test::ClickEntry(list, 1);
    test::ClickEntry(list, 3);
    test::ClickEntry(list, 3); // the same entry again is picked again
    EXPECT_EQ(clicks, (Names{File("f2.fit"), File("f4.fit"), File("f4.fit")}));
}

TEST_F(FileListClicks, OtherButtonsAndClicksBesideTheEntriesSelectNothing)
{
    test::ClickEntry(list, 1);
    // Drops the event of the preparing click, so the final check sees only what follows.
    clicks.clear();
    test::ClickEntry(list, 3, Qt::RightButton);
    test::ClickEntry(list, 3, Qt::MiddleButton);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(10, list.viewport()->height() - 3));
    test::ClickEntry(list, 1, Qt::LeftButton, Qt::ControlModifier); // Qt would deselect it
    EXPECT_EQ(list.SelectedPath(), File("f2.fit"));
    EXPECT_EQ(clicks, (Names{File("f2.fit")})) << "only the Ctrl click landed on an entry with the left button";
}

TEST_F(FileListClicks, ArrowKeysWalkOneEntryPerPress)
{
    test::ClickEntry(list, 0);
    clicks.clear();
    // From row 0, four presses reach rows 1 to 4 and the fifth runs no event. With Up, Home and
    // End that makes seven events from eight presses.
    for (int i = 0; i < 5; ++i) QTest::keyClick(&list, Qt::Key_Down); // the last press finds no entry below
    QTest::keyClick(&list, Qt::Key_Up);
    QTest::keyClick(&list, Qt::Key_Home);
    QTest::keyClick(&list, Qt::Key_End);
    EXPECT_EQ(clicks, (Names{File("f2.fit"), File("f3.fit"), File("f4.fit"), File("f5.fit"), File("f4.fit"),
                             File("f1.fit"), File("f5.fit")}));
}

TEST_F(FileListClicks, FirstKeyWithNothingSelectedPicksTheFirstEntry)
{
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(clicks, (Names{File("f1.fit")}));
}

TEST_F(FileListClicks, DoubleClickRunsTheEventOnce)
{
    // Qt delivers an ordinary press and release before the double-click event, so a list that
    // reacted to both would run the event twice.
    test::DoubleClickEntry(list, 2);
    EXPECT_EQ(clicks, (Names{File("f3.fit")}));
}

TEST_F(FileListClicks, RefillsAndChangesByCodeNeverRunTheEvent)
{
    test::ClickEntry(list, 1);
    clicks.clear();

    // Setting the same directory again still refills the list and clears the selection.
    list.SetDirectory(list.Directory());
    EXPECT_EQ(list.SelectedPath(), "");
    EXPECT_TRUE(list.selectedItems().isEmpty());
    list.setCurrentRow(2);
    // Selecting through the item takes a different path from setCurrentRow, and it must stay
    // silent too.
    list.item(4)->setSelected(true);
    list.SetMask("*.*");
    EXPECT_TRUE(list.selectedItems().isEmpty());
    list.setCurrentRow(0);
    list.SetMask("*.fit");
    EXPECT_TRUE(clicks.empty());

    QTest::keyClick(&list, Qt::Key_Down); // after a refill the keyboard starts at the first entry again
    EXPECT_EQ(clicks, (Names{File("f1.fit")}));
}

TEST_F(FileListClicks, AnErrorInTheEventIsReportedAndTheListGoesOn)
{
    test::MessageRecorder recorder;
    // Replaces the fixture's handler, so clicks stays empty and the outcome is read from the
    // recorder and the selection.
    list.OnClick = [] { throw InOutError(); };
    test::ClickEntry(list, 0);
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(recorder.Messages(), (std::vector<test::RecordedMessage>{{"Read beyond end of file", MessageKind::Error},
                                                                       {"Read beyond end of file", MessageKind::Error}}));
    // The key press moved the selection to the second entry although the handler failed both
    // times.
    EXPECT_EQ(list.SelectedPath(), File("f2.fit"));
}

} // namespace
} // namespace nebulo
