// Setting frames aside in the viewer: Delete (or "Set aside" in the picture's menu) moves the
// selected frame into "rejected" and shows the next one, Ctrl+Z (or "Put back") brings the last
// ones back; the lists follow at once, and a failure is told in a message box.
#include "tests/windows/Frames.h"
#include "tests/windows/WindowFixture.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

namespace nebulo {
namespace {

namespace fs = std::filesystem;
using test::MainState;
using test::RecordedMessage;
using Messages = std::vector<RecordedMessage>;

class SetAsideWindow : public test::WindowTest {
protected:
    // Frames a.fit, b.fit and c.fit of different sizes, and what the window shows for each.
    void WriteFrames(const std::vector<std::string>& names)
    {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::int64_t width = 4 + static_cast<std::int64_t>(i), height = 3;
            std::vector<std::uint8_t> data(static_cast<std::size_t>(width * height));
            for (std::size_t j = 0; j < data.size(); ++j) data[j] = static_cast<std::uint8_t>(j * (i + 1));
            dir.Write(names[i], fits::ImageFile(8, width, height, fits::DataUint8(data)));
        }
    }
    void OpenWith(const std::vector<std::string>& names)
    {
        WriteFrames(names);
        Open(dir.Path());
        for (const std::string& name : names) {
            Select(name);
            shown[name] = State();
        }
        messages.Clear();
    }

    static QAction* MenuAction(const char* title)
    {
        for (QAction* action : HauptForm->ViewMenu->actions())
            if (action->text() == title) return action;
        return nullptr;
    }
    static std::vector<std::string> Listed() { return test::Texts(*HauptForm->FileListBox); }
    static std::string SelectedName() { return fs::path(HauptForm->FileListBox->SelectedPath()).filename().string(); }
    static bool FolderListed(const std::string& name) { return test::RowOf(*HauptForm->DirectoryListBox, name) >= 0; }

    std::map<std::string, MainState> shown;
};

// Each way of asking: the next frame is shown as a click on it shows it, the list and the
// folder list follow; putting back shows the frame put back, the last first.
TEST_F(SetAsideWindow, SetAsideShowsTheNextFrameAndPutBackBringsItBack)
{
    OpenWith({"a.fit", "b.fit", "c.fit"});
    struct How {
        const char* what;
        std::function<void()> setAside, putBack;
    };
    const How hows[] = {
        {"keys in the file list", [] { QTest::keyClick(HauptForm->FileListBox, Qt::Key_Delete); },
         [] { QTest::keyClick(HauptForm->FileListBox, Qt::Key_Z, Qt::ControlModifier); }},
        {"keys in the info area", [] { QTest::keyClick(HauptForm->Memo, Qt::Key_Delete); },
         [] { QTest::keyClick(HauptForm->Memo, Qt::Key_Z, Qt::ControlModifier); }},
        {"the picture's menu", [] { MenuAction("Set aside")->trigger(); }, [] { MenuAction("Put back")->trigger(); }},
    };
    for (const How& how : hows) {
        SCOPED_TRACE(how.what);
        Select("b.fit");
        how.setAside();
        EXPECT_TRUE(fs::exists(dir.File("rejected/b.fit")));
        EXPECT_FALSE(fs::exists(dir.File("b.fit")));
        EXPECT_EQ(Listed(), (std::vector<std::string>{"a.fit", "c.fit"}));
        EXPECT_EQ(SelectedName(), "c.fit");
        EXPECT_EQ(State(), shown["c.fit"]);
        EXPECT_TRUE(FolderListed("rejected"));
        // The last of the list: the one before it comes.
        how.setAside();
        EXPECT_EQ(Listed(), (std::vector<std::string>{"a.fit"}));
        EXPECT_EQ(State(), shown["a.fit"]);

        how.putBack();
        EXPECT_EQ(Listed(), (std::vector<std::string>{"a.fit", "c.fit"}));
        EXPECT_EQ(SelectedName(), "c.fit");
        EXPECT_EQ(State(), shown["c.fit"]);
        how.putBack();
        EXPECT_EQ(Listed(), (std::vector<std::string>{"a.fit", "b.fit", "c.fit"}));
        EXPECT_EQ(State(), shown["b.fit"]);
        EXPECT_TRUE(fs::is_empty(dir.File("rejected")));
        // Nothing more to put back: nothing happens.
        how.putBack();
        EXPECT_EQ(State(), shown["b.fit"]);
        EXPECT_EQ(messages.Messages(), Messages{});
    }
}

// Several frames at once (as a table of frames sets them aside): the frame shown among them gives
// way to the next that stays; a frame shown that stays is left shown; Ctrl+Z puts back the whole
// set and shows its first frame.
TEST_F(SetAsideWindow, SeveralFramesGoAsOneSet)
{
    OpenWith({"a.fit", "b.fit", "c.fit", "d.fit"});
    Select("b.fit");
    EXPECT_TRUE(HauptForm->FramesAside.SetAsideFiles(*HauptForm, {dir.File("b.fit"), dir.File("c.fit")}));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.fit", "d.fit"}));
    EXPECT_EQ(SelectedName(), "d.fit");
    EXPECT_EQ(State(), shown["d.fit"]);
    EXPECT_TRUE(HauptForm->FramesAside.SetAsideFiles(*HauptForm, {dir.File("a.fit")}));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"d.fit"}));
    EXPECT_EQ(SelectedName(), "d.fit");
    EXPECT_EQ(State(), shown["d.fit"]);
    QTest::keyClick(HauptForm->FileListBox, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(HauptForm->FileListBox, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.fit", "b.fit", "c.fit", "d.fit"}));
    EXPECT_EQ(SelectedName(), "b.fit");
    EXPECT_EQ(State(), shown["b.fit"]);
    EXPECT_EQ(messages.Messages(), Messages{});
}

// Delete and Ctrl+Z while typing a level in the Levels window edit the field, and set nothing
// aside.
TEST_F(SetAsideWindow, TypingALevelSetsNothingAside)
{
    OpenWith({"a.fit", "b.fit"});
    Select("a.fit");
    QTest::keyClick(HauptForm, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(HauptForm->LevelsForm->isVisible());
    QLineEdit& low = *HauptForm->LevelsForm->LowEdit;
    low.setFocus();
    low.setCursorPosition(0);
    const QString before = low.text();
    QTest::keyClick(&low, Qt::Key_Delete);
    EXPECT_EQ(low.text(), before.mid(1));
    QTest::keyClick(&low, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(low.text(), before);
    EXPECT_TRUE(fs::exists(dir.File("a.fit")));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.fit", "b.fit"}));
}

// The list's only frame set aside leaves the window as with nothing selected; it comes back.
TEST_F(SetAsideWindow, TheOnlyFrameSetAsideLeavesNothingShown)
{
    OpenWith({"a.fit"});
    QTest::keyClick(HauptForm->FileListBox, Qt::Key_Delete);
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(State(), (MainState{{}, false, QSize(), false}));
    // Delete with nothing to set aside does nothing.
    QTest::keyClick(HauptForm->FileListBox, Qt::Key_Delete);
    EXPECT_EQ(messages.Messages(), Messages{});
    QTest::keyClick(HauptForm->FileListBox, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.fit"}));
    EXPECT_EQ(State(), shown["a.fit"]);
}

// A folder where "rejected" is taken by a file: the message names it and why, and the frame
// stays, selected and shown.
TEST_F(SetAsideWindow, AFailureIsToldAndMovesNothing)
{
    dir.Write("rejected", "notes");
    OpenWith({"a.fit", "b.fit"});
    Select("a.fit");
    QTest::keyClick(HauptForm->FileListBox, Qt::Key_Delete);
    EXPECT_EQ(messages.Messages(), (Messages{{"Nothing was set aside: \"" + HauptForm->FileListBox->Directory() +
                                                  "/rejected\" is in the way: it is a file, not a folder.",
                                              MessageKind::Error}}));
    EXPECT_TRUE(fs::exists(dir.File("a.fit")));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.fit", "b.fit"}));
    EXPECT_EQ(SelectedName(), "a.fit");
    EXPECT_EQ(State(), shown["a.fit"]);
}

// Putting back a frame whose name another file has taken meanwhile: it stays set aside, the
// message says where it is, and the other file is left alone.
TEST_F(SetAsideWindow, PutBackLeavesATakenNameAlone)
{
    OpenWith({"a.fit", "b.fit"});
    Select("a.fit");
    QTest::keyClick(HauptForm->FileListBox, Qt::Key_Delete);
    dir.Write("a.fit", "a new file");
    QTest::keyClick(HauptForm->FileListBox, Qt::Key_Z, Qt::ControlModifier);
    const std::string folder = HauptForm->FileListBox->Directory();
    EXPECT_EQ(messages.Messages(), (Messages{{"Not put back, staying where they are:\n\"" + folder + "/rejected/a.fit\": its old name \"" +
                                                  folder + "/a.fit\" is taken",
                                              MessageKind::Error}}));
    EXPECT_TRUE(fs::exists(dir.File("rejected/a.fit")));
    std::ifstream in(dir.File("a.fit"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a new file");
    EXPECT_EQ(State(), shown["b.fit"]);
}

} // namespace
} // namespace nebulo
