// The viewer started on a path (`nebulo PATH`): a folder, a file (hidden by the FITS filter or
// not), and every path that cannot be opened, each in a window just made as start-up makes it.
#include "app/StartPath.h"
#include "tests/windows/Frames.h"
#include "tests/windows/WindowFixture.h"

#include <QApplication>

#include <sys/stat.h>
#include <unistd.h>

namespace nebulo {
namespace {

namespace fs = std::filesystem;
using test::kStartLines;
using test::Lines;
using test::MainState;
using Messages = std::vector<test::RecordedMessage>;

// The summary lines of frame under another name.
Lines Named(const test::Frame& frame, const std::string& shownName)
{
    Lines lines = frame.lines;
    lines.front() = shownName;
    return lines;
}

// A start folder (the current directory while the windows are made) holding night/, a folder of
// frames and other files.
class StartPath : public test::WindowTest {
protected:
    void SetUp() override
    {
        start = fs::canonical(dir.Path()).string();
        night = start + "/night";
        fs::create_directories(night + "/sub");
        dir.Write("night/Whirlpool M51.fit", test::Whirlpool().bytes);
        dir.Write("night/ngc7000.fts", test::Ngc7000().bytes);
        dir.Write("night/frame.dat", test::Whirlpool().bytes);
        dir.Write("night/caf\xE9.fits", test::Ngc7000().bytes);
        dir.Write("night/log.fit", "Observing log\r\n");
        dir.Write("night/refused.fit", test::RefusedHeader());
        dir.Write("night/.hidden.fit", test::Ngc7000().bytes);
        ASSERT_EQ(::mkfifo((night + "/pipe.fit").c_str(), 0600), 0);
        fs::create_symlink("loop.fit", night + "/loop.fit");
        // night/deep links to elsewhere/inner: night/deep/.. is elsewhere, not night.
        fs::create_directories(start + "/elsewhere/inner");
        fs::create_directory_symlink(start + "/elsewhere/inner", night + "/deep");
        dir.Write("elsewhere/ngc7000.fts", test::Whirlpool().bytes);
    }

    // The windows made afresh in the start folder, then the path opened as start-up opens it.
    void StartOn(const std::string& path)
    {
        Open(dir.Path());
        messages.Clear();
        const test::CurrentDirectory here(dir.Path());
        OpenStartPath(*HauptForm, path);
    }

    std::string start, night;
};

TEST_F(StartPath, EachPathAndWhatTheWindowShows)
{
    struct Case {
        std::string path;
        std::string directory;
        const char* filter;
        std::string selected; // the file list's selected path
        MainState state;
        Messages messages;
    };
    const MainState atStart{kStartLines, true, {}, false};
    const test::Frame whirlpool = test::Whirlpool(), ngc7000 = test::Ngc7000();
    const Case cases[] = {
        // Folders: the lists show them, nothing is selected.
        {night, night, "FITS Files", "", atStart, {}},
        {"night/sub/", night + "/sub", "FITS Files", "", atStart, {}},
        {"night/sub/..", night, "FITS Files", "", atStart, {}},
        // Files: selected and shown as a click shows them.
        {night + "/Whirlpool M51.fit", night, "FITS Files", night + "/Whirlpool M51.fit",
         {whirlpool.lines, true, whirlpool.picture, true}, {}},
        {"night/./ngc7000.fts", night, "FITS Files", night + "/ngc7000.fts", {ngc7000.lines, true, ngc7000.picture, true}, {}},
        {"night/caf\xE9.fits", night, "FITS Files", night + "/caf\xE9.fits",
         {Named(ngc7000, "caf\u00E9.fits"), true, ngc7000.picture, true}, {}},
        // After a link ".." leads where the link points: the very file named is shown.
        {"night/deep/../ngc7000.fts", start + "/elsewhere", "FITS Files", start + "/elsewhere/ngc7000.fts",
         {Named(whirlpool, "ngc7000.fts"), true, whirlpool.picture, true}, {}},
        {"night/deep/..", start + "/elsewhere", "FITS Files", "", atStart, {}},
        // Hidden by the FITS filter: all files listed first.
        {"night/frame.dat", night, "All Files (*.*)", night + "/frame.dat",
         {Named(whirlpool, "frame.dat"), true, whirlpool.picture, true}, {}},
        // Whatever the click would show.
        {"night/log.fit", night, "FITS Files", night + "/log.fit", {{"No FITS File"}, false, {}, false}, {}},
        {"night/refused.fit", night, "FITS Files", night + "/refused.fit", {{}, false, {}, false},
         {{"FITS Error: BITPIX = 24", MessageKind::Error}}},
        // Paths that cannot be opened: the window as without a path, and a message.
        {"night/missing.fits", start, "FITS Files", "", atStart,
         {{"Cannot open night/missing.fits: No such file or directory", MessageKind::Error}}},
        {night + "/ngc7000.fts/x", start, "FITS Files", "", atStart,
         {{"Cannot open " + night + "/ngc7000.fts/x: Not a directory", MessageKind::Error}}},
        {"night/loop.fit", start, "FITS Files", "", atStart,
         {{"Cannot open night/loop.fit: Too many levels of symbolic links", MessageKind::Error}}},
        {"night/pipe.fit", start, "FITS Files", "", atStart,
         {{"Cannot open night/pipe.fit: Not a plain file or a folder", MessageKind::Error}}},
        {"night/.hidden.fit", start, "FITS Files", "", atStart,
         {{"Cannot open night/.hidden.fit: The file list does not show hidden files", MessageKind::Error}}},
        {"", start, "FITS Files", "", atStart, {{"Cannot open : No such file or directory", MessageKind::Error}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("nebulo " + c.path);
        StartOn(c.path);
        EXPECT_EQ(HauptForm->DirectoryListBox->Directory(), c.directory);
        EXPECT_EQ(HauptForm->FileListBox->Directory(), c.directory);
        EXPECT_EQ(HauptForm->DriveComboBox->VolumeDirectory(HauptForm->DriveComboBox->currentIndex()), c.directory);
        EXPECT_EQ(HauptForm->FilterComboBox->currentText().toStdString(), c.filter);
        EXPECT_EQ(HauptForm->FileListBox->SelectedPath(), c.selected);
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(messages.Messages(), c.messages);
        if (!c.selected.empty()) {
            EXPECT_EQ(HauptForm->focusWidget(), HauptForm->FileListBox) << "the file list has the focus";
        }
    }
}

// Without the right to read, the system's reason is told (root reads everything, so there the
// file is simply shown).
TEST_F(StartPath, AFileOrFolderWithoutTheRightToReadIsReported)
{
    dir.Write("night/locked.fit", test::Ngc7000().bytes);
    fs::create_directory(night + "/locked");
    ASSERT_EQ(::chmod((night + "/locked.fit").c_str(), 0), 0);
    ASSERT_EQ(::chmod((night + "/locked").c_str(), 0), 0);
    const bool root = ::geteuid() == 0;
    for (const std::string name : {"locked.fit", "locked"}) {
        SCOPED_TRACE(name);
        StartOn(night + "/" + name);
        if (root) {
            EXPECT_EQ(messages.Messages(), Messages{});
            continue;
        }
        EXPECT_EQ(messages.Messages(), (Messages{{"Cannot open " + night + "/" + name + ": Permission denied", MessageKind::Error}}));
        EXPECT_EQ(HauptForm->FileListBox->Directory(), start);
        EXPECT_EQ(State(), (MainState{kStartLines, true, {}, false}));
    }
    ::chmod((night + "/locked").c_str(), 0700);
}

// After starting on a file the arrow keys walk on through the folder, each frame shown in turn.
TEST_F(StartPath, TheArrowKeysWalkOnFromTheFileStartedOn)
{
    StartOn(night + "/ngc7000.fts");
    HauptForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(HauptForm));
    ASSERT_EQ(QApplication::focusWidget(), HauptForm->FileListBox);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // refused.fit
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(HauptForm->FileListBox->SelectedPath(), night + "/Whirlpool M51.fit");
    EXPECT_EQ(State(), (MainState{test::Whirlpool().lines, true, test::Whirlpool().picture, true}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(HauptForm->FileListBox->SelectedPath(), night + "/refused.fit");
    EXPECT_EQ(messages.Messages(), (Messages{{"FITS Error: BITPIX = 24", MessageKind::Error},
                                             {"FITS Error: BITPIX = 24", MessageKind::Error}}));
}

} // namespace
} // namespace nebulo
