// The browsing chain of the main window: drive chooser, directory list, file list and filter
// chooser, bound together as the window binds them.
#include "platform/qt/DirectoryListBox.h"
#include "platform/qt/DriveComboBox.h"
#include "platform/qt/FileListBox.h"
#include "platform/qt/FilterComboBox.h"
#include "tests/qt/QtTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

#include <filesystem>

namespace nebulo {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The full paths the directory list's entries stand for.
Names EntryPaths(const TDirectoryListBox& list)
{
    // An entry's path is kept apart from its text and read here as bytes, so a folder name that is
    // no UTF-8 compares unchanged.
    Names paths;
    for (int i = 0; i < list.count(); ++i) paths.push_back(list.item(i)->data(Qt::UserRole).toByteArray().toStdString());
    return paths;
}

// base/a/b with subdirectories in an order that sorting must fix, a hidden one, a file and a
// link to a directory; base/a/b/alpha and base/a/b/Beta hold a frame each.
class Tree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lists report paths that the tests compare as strings, so base must be the resolved
        // path: a temporary folder reached through a link would otherwise differ in spelling.
        base = fs::canonical(dir.Path()).string();
        b = base + "/a/b";
        for (const char* sub : {"Zeta", "alpha", "Beta", ".hidden"}) fs::create_directories(b + "/" + sub);
        dir.Write("a/b/x.fit", "x");
        dir.Write("a/b/alpha/in-alpha.fit", "x");
        dir.Write("a/b/Beta/in-beta.FIT", "x");
        // The target comes first, then the link: link stands beside Zeta in b and leads to it.
        fs::create_directory_symlink(b + "/Zeta", b + "/link");
    }

    // Every directory from the root "/" down to b.
    Names Chain() const
    {
        // Climbs from b and puts each parent in front, stopping at the root, which is then added
        // by hand. With b as /t/a/b this gives "/", "/t", "/t/a", "/t/a/b".
        Names chain;
        for (fs::path p = b; p != p.root_path(); p = p.parent_path()) chain.insert(chain.begin(), p.string());
        chain.insert(chain.begin(), "/");
        return chain;
    }

    // The order ignores case: comparing bytes would put Beta and Zeta before alpha. The link
    // counts as a directory, while .hidden and the file x.fit are left out.
    Names Subdirectories() const { return {b + "/alpha", b + "/Beta", b + "/link", b + "/Zeta"}; }

    test::TempDir dir;
    std::string base, b;
};

TEST_F(Tree, DirectoryListShowsTheChainThenSortedSubdirectories)
{
    TDirectoryListBox list;
    list.SetDirectory(b);
    Names expected = Chain();
    // Taken before the subdirectories are appended, while the last element is still b itself;
    // current + 1 is then the row of alpha.
    const int current = static_cast<int>(expected.size()) - 1;
    for (const auto& sub : Subdirectories()) expected.push_back(sub);
    EXPECT_EQ(EntryPaths(list), expected);

    EXPECT_EQ(list.item(0)->text(), "/");
    EXPECT_EQ(list.item(current)->text().trimmed(), "b");
    EXPECT_EQ(list.item(current + 1)->text().trimmed(), "alpha");
    EXPECT_EQ(list.currentRow(), current);
    EXPECT_TRUE(list.item(current)->isSelected()) << "the current directory is the selected entry";
    // The texts carry their indentation as leading characters, so the position of the first letter
    // of each name tells how deep the entry stands.
    EXPECT_GT(list.item(current + 1)->text().indexOf(u'a'), list.item(current)->text().indexOf(u'b'))
        << "subdirectories stand indented below the current directory";
}

TEST_F(Tree, DirectoryListRowsAre16PixelsHigh)
{
    TDirectoryListBox list;
    list.SetDirectory(b);
    list.show();
    for (int i = 0; i < list.count(); ++i) EXPECT_EQ(list.visualItemRect(list.item(i)).height(), 16);
}

TEST_F(Tree, AMissingDirectoryGivesWayToItsNearestParent)
{
    TDirectoryListBox list;
    // Two levels are missing, so the list has to climb past b/gone as well before it finds a
    // directory that exists.
    list.SetDirectory(b + "/gone/deeper");
    EXPECT_EQ(list.Directory(), b);
}

TEST_F(Tree, OpeningAnEntryRefillsTheFileListWithoutClickEvent)
{
    struct Case {
        const char* how;
        const char* entry; // its name in the list
        std::string directory;
        Names files;
    };
    // The entries cover three kinds of row: subdirectories (alpha, Beta), a parent in the chain
    // (a, which holds no files of its own) and the current directory itself (b). in-beta.FIT also
    // shows that the mask *.fit ignores case.
    const Case cases[] = {
        {"double click", "alpha", b + "/alpha", {"in-alpha.fit"}},
        {"enter", "Beta", b + "/Beta", {"in-beta.FIT"}},
        {"double click", "a", base + "/a", {}},
        {"enter", "b", b, {"x.fit"}},
    };
    for (const auto& c : cases) {
        TDirectoryListBox dirs;
        TFileListBox files;
        files.SetMask("*.fit");
        int clicks = 0;
        files.OnClick = [&clicks] { ++clicks; };
        dirs.SetDirectory(b);
        dirs.SetFileList(&files);
        ASSERT_EQ(files.Directory(), b);
        // Selects x.fit so that the empty selection checked below means something. In the last
        // case the directory stays b, so the selection only goes if the list is refilled even for
        // an unchanged directory.
        files.setCurrentRow(0);

        dirs.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dirs));
        const int row = test::RowOf(dirs, c.entry);
        ASSERT_GE(row, 0) << c.entry;
        if (std::string(c.how) == "enter") {
            // The click makes the entry the selected one without opening it; Return then opens it.
            test::ClickEntry(dirs, row);
            EXPECT_EQ(dirs.Directory(), b) << "a single click only selects";
            QTest::keyClick(&dirs, Qt::Key_Return);
        } else {
            test::DoubleClickEntry(dirs, row);
        }
        EXPECT_EQ(dirs.Directory(), c.directory) << c.how << " " << c.entry;
        EXPECT_EQ(files.Directory(), c.directory);
        EXPECT_EQ(test::Texts(files), c.files);
        EXPECT_TRUE(files.selectedItems().isEmpty());
        EXPECT_EQ(clicks, 0);
        // After the refill the row numbers differ, so the current row is checked by its path: it
        // has to stand on the directory just opened.
        EXPECT_EQ(dirs.item(dirs.currentRow())->data(Qt::UserRole).toString().toStdString(), c.directory);
    }
}

// A folder whose name holds a Latin-1 byte: listed readably, opened, shown in the chain, and the
// file list lists its files by their own bytes.
TEST_F(Tree, FolderNamesThatAreNoUtf8AreListedAndOpened)
{
    // The literal is split because a hex escape takes in as many hex digits as follow: written in
    // one piece, the c of "chte" would become part of the escape.
    const std::string nights = b + "/n\xE4" "chte";
    fs::create_directory(nights);
    dir.Write("a/b/n\xE4" "chte/caf\xE9.fit", "x");
    TDirectoryListBox dirs;
    TFileListBox files;
    files.SetMask("*.fit");
    dirs.SetDirectory(b);
    dirs.SetFileList(&files);
    dirs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dirs));

    const int row = test::RowOf(dirs, "n\u00E4chte");
    ASSERT_GE(row, 0) << "the folder is listed by its text";
    // The text shown is converted for reading, but the path behind the entry must keep the
    // original byte E4, or the folder could not be opened by it.
    EXPECT_EQ(EntryPaths(dirs)[static_cast<std::size_t>(row)], nights);
    test::DoubleClickEntry(dirs, row);
    EXPECT_EQ(dirs.Directory(), nights);
    // Each level is indented by two spaces. Chain() counts the links down to b, so the folder one
    // level deeper has that count as its index: with five links up to b it gets ten spaces. It is
    // the last entry because it has no subdirectories.
    EXPECT_EQ(test::Texts(dirs).back(), std::string(2 * (Chain().size()), ' ') + "n\u00E4chte")
        << "the last link of the chain";
    EXPECT_EQ(files.Directory(), nights);
    ASSERT_EQ(test::Texts(files), Names{"caf\u00E9.fit"});
    files.setCurrentRow(0);
    EXPECT_EQ(files.SelectedPath(), nights + "/caf\xE9.fit");
}

TEST(BrowsableVolumes, RootHomeThenRemovableMedia)
{
    const Names mounts = {"/", "/proc", "/sys", "/dev/shm", "/home", "/boot/efi", "/media", "/media/usb",
                          "/media/anna/STICK/", "/run/media/anna/CARD", "/run/media/bob/CARD", "/mnt", "/mnt/data",
                          "/mnt/data", "/run/user/1000"};
    // The root and the home come first, then the sorted mounts below /media, /mnt and
    // /run/media/anna. System mounts, /home, the bare /media and bob's card are dropped, the slash
    // after STICK is removed and the repeated /mnt/data appears once.
    EXPECT_EQ(BrowsableVolumes(mounts, "/home/anna", "anna"),
              (Names{"/", "/home/anna", "/media/anna/STICK", "/media/usb", "/mnt", "/mnt/data", "/run/media/anna/CARD"}));
    EXPECT_EQ(BrowsableVolumes({"/", "/proc"}, "/", "root"), (Names{"/"})) << "a home that is the root is offered once";
    // Without any mounts or a home the root is still offered, so the chooser has an entry.
    EXPECT_EQ(BrowsableVolumes({}, "", ""), (Names{"/"}));
}

TEST(DriveComboBoxSystem, StartsOnTheVolumeOfTheCurrentDirectory)
{
    TDriveComboBox drive;
    ASSERT_GT(drive.count(), 0);
    EXPECT_EQ(drive.itemText(0), "/");
    const QString cwd = QDir::currentPath();
    EXPECT_EQ(drive.VolumeDirectory(drive.currentIndex()), cwd.toStdString());
    const QString root = QString::fromStdString(drive.Drive());
    // The slash is added before comparing so that a volume /mnt/data is not taken to hold
    // /mnt/data2.
    EXPECT_TRUE(root == "/" || cwd == root || cwd.startsWith(root + "/")) << root.toStdString();
}

// Two volumes of its own under base, v1 and v2, beside the root; the process works in v1/x.
class Volumes : public Tree {
protected:
    void SetUp() override
    {
        // The base class has to run first: it sets base, from which the volume paths are built.
        Tree::SetUp();
        for (const char* sub : {"v1/x/deep", "v2/sub"}) fs::create_directories(base + "/" + sub);
        dir.Write("v2/sub/frame.fts", "x");
        v1 = base + "/v1";
        v2 = base + "/v2";
    }

    std::string v1, v2;
};

TEST_F(Volumes, TheVolumeHoldingTheCurrentDirectoryStartsSelected)
{
    test::CurrentDirectory cd(v1 + "/x");
    TDriveComboBox drive;
    // v1 is given twice, once with a trailing slash, and must become one entry. The root moves to
    // the front and the others keep their given order. Both "/" and v1 hold the current directory;
    // the deeper one, at index 2, is selected.
    drive.SetVolumes({v2, v1 + "/", "/", v1});
    ASSERT_EQ(drive.count(), 3);
    EXPECT_EQ(drive.itemText(0), "/");
    EXPECT_EQ(drive.itemText(1).toStdString(), v2);
    EXPECT_EQ(drive.itemText(2).toStdString(), v1);
    EXPECT_EQ(drive.currentIndex(), 2);
    EXPECT_EQ(drive.Drive(), v1);
    EXPECT_EQ(drive.VolumeDirectory(2), v1 + "/x");
    EXPECT_EQ(drive.VolumeDirectory(1), v2);
    EXPECT_EQ(drive.VolumeDirectory(0), "/");
}

TEST_F(Volumes, EachVolumeRemembersItsCurrentDirectory)
{
    test::CurrentDirectory cd(v1 + "/x");
    TDriveComboBox drive;
    TDirectoryListBox dirs;
    TFileListBox files;
    drive.SetVolumes({"/", v1, v2});
    // Binding passes the directory on at once: the chooser gives v1/x to the directory list, which
    // hands it to the file list when that is bound in the next line.
    drive.SetDirList(&dirs);
    dirs.SetFileList(&files);
    files.SetMask("*.fts");
    EXPECT_EQ(dirs.Directory(), v1 + "/x");
    EXPECT_EQ(EntryPaths(dirs), (Names{v1, v1 + "/x", v1 + "/x/deep"})) << "the chain starts at the volume's root";
    EXPECT_EQ(files.Directory(), v1 + "/x");

    dirs.show();
    drive.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dirs));
    // Moving within the directory list must also be recorded by the chooser as v1's directory,
    // which is what the return to v1 below relies on.
    test::DoubleClickEntry(dirs, test::RowOf(dirs, "deep"));
    ASSERT_EQ(dirs.Directory(), v1 + "/x/deep");

    QTest::keyClick(&drive, Qt::Key_Down); // the user picks v2
    EXPECT_EQ(drive.Drive(), v2);
    EXPECT_EQ(dirs.Directory(), v2);
    EXPECT_EQ(files.Directory(), v2);
    test::DoubleClickEntry(dirs, test::RowOf(dirs, "sub"));
    EXPECT_EQ(test::Texts(files), Names{"frame.fts"});

    QTest::keyClick(&drive, Qt::Key_Up); // back to v1, where the user left it
    EXPECT_EQ(dirs.Directory(), v1 + "/x/deep");
    EXPECT_EQ(files.Directory(), v1 + "/x/deep");
    EXPECT_EQ(drive.VolumeDirectory(2), v2 + "/sub");

    QTest::keyClick(&drive, Qt::Key_Up); // the root volume, still in its root
    EXPECT_EQ(dirs.Directory(), "/");
    EXPECT_EQ(EntryPaths(dirs).front(), "/");

    // Here control runs the other way, from the directory list to the chooser. The root also holds
    // this path, but v2 is the closer volume, so v2 is selected and the directory remembered for
    // "/" stays as it was.
    dirs.SetDirectory(v2 + "/sub"); // a directory of another volume selects that volume
    EXPECT_EQ(drive.currentIndex(), 2);
    EXPECT_EQ(drive.VolumeDirectory(0), "/");
    EXPECT_EQ(EntryPaths(dirs).front(), v2);
}

TEST(Binding, AWidgetDestroyedBeforeItsChooserIsForgotten)
{
    TDriveComboBox drive;
    TFilterComboBox filter;
    filter.SetFilter("A|*.a|B|*.b");
    {
        // Both lists end with this block, files before dirs, so the directory list also outlives
        // the file list bound to it for a moment.
        TDirectoryListBox dirs;
        TFileListBox files;
        drive.SetDirList(&dirs);
        dirs.SetFileList(&files);
        filter.SetFileList(&files);
    }
    EXPECT_EQ(drive.DirList(), nullptr);
    EXPECT_EQ(filter.FileList(), nullptr);
    filter.setCurrentIndex(1); // would set the mask of a list that is gone
    drive.setCurrentIndex(drive.count() - 1);
    EXPECT_EQ(filter.Mask(), "*.b");
}

TEST(FilterComboBox, BuildsEntriesFromTheFilterText)
{
    struct Case {
        const char* filter;
        std::vector<std::pair<std::string, std::string>> entries; // description, mask
    };
    // A closing bar adds no entry, a description without a mask gets an empty one, and an empty
    // text gives no entries at all.
    const Case cases[] = {
        {"FITS Files|*.fit;*.fts|All Files (*.*)|*.*", {{"FITS Files", "*.fit;*.fts"}, {"All Files (*.*)", "*.*"}}},
        {"Text|*.txt", {{"Text", "*.txt"}}},
        {"Text|*.txt|", {{"Text", "*.txt"}}},
        {"Text|*.txt|Bare", {{"Text", "*.txt"}, {"Bare", ""}}},
        {"", {}},
    };
    TFilterComboBox filter;
    EXPECT_FALSE(filter.isEditable());
    for (const auto& c : cases) {
        // The same chooser serves all cases, so each call has to replace the earlier entries: the
        // empty text must clear the two left by the case before it and set the index to -1.
        filter.SetFilter(c.filter);
        std::vector<std::pair<std::string, std::string>> entries;
        for (int i = 0; i < filter.count(); ++i)
            entries.emplace_back(filter.itemText(i).toStdString(), filter.itemData(i).toString().toStdString());
        EXPECT_EQ(entries, c.entries) << c.filter;
        EXPECT_EQ(filter.currentIndex(), c.entries.empty() ? -1 : 0);
        EXPECT_EQ(filter.Mask(), c.entries.empty() ? "" : c.entries.front().second);
    }
}

TEST(FilterComboBox, ChoosingAnEntrySetsTheFileListMask)
{
    test::TempDir dir;
    for (const char* name : {"m51.FIT", "notes.txt", "m42.fts"}) dir.Write(name, "x");
    TFileListBox files;
    files.SetDirectory(dir.Path().string());
    int clicks = 0;
    files.OnClick = [&clicks] { ++clicks; };
    TFilterComboBox filter;
    filter.SetFilter("FITS Files|*.fit;*.fts|All Files (*.*)|*.*");
    filter.SetFileList(&files);
    // Binding applies the mask of the current entry at once, before the user has chosen anything.
    EXPECT_EQ(files.Mask(), "*.fit;*.fts");
    EXPECT_EQ(test::Texts(files), (Names{"m42.fts", "m51.FIT"}));

    filter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&filter));
    // m42.fts is row 0 under both masks, so a selection kept by row or by name would show up in
    // the check below.
    files.setCurrentRow(0);
    QTest::keyClick(&filter, Qt::Key_Down);
    EXPECT_EQ(files.Mask(), "*.*");
    EXPECT_EQ(test::Texts(files), (Names{"m42.fts", "m51.FIT", "notes.txt"}));
    EXPECT_TRUE(files.selectedItems().isEmpty());

    // Row 2 is notes.txt, which the narrower mask removes from the list.
    files.setCurrentRow(2);
    QTest::keyClick(&filter, Qt::Key_Up);
    EXPECT_EQ(files.Mask(), "*.fit;*.fts");
    EXPECT_EQ(test::Texts(files), (Names{"m42.fts", "m51.FIT"}));
    EXPECT_TRUE(files.selectedItems().isEmpty());
    EXPECT_EQ(clicks, 0);
}

} // namespace
} // namespace nebulo
