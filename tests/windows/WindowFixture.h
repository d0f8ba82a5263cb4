// The viewer's two windows, created as start-up creates them, in a folder of fixture files made
// in code, and driven by mouse clicks and key presses as a user drives them.
#pragma once

#include "app/HauptUnit.h"
#include "app/HeaderUnit.h"
#include "tests/qt/QtTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QWindow>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nebulo::test {

using Lines = std::vector<std::string>;

// The info area's lines from start-up to the first selection.
inline const Lines kStartLines = {"Nebulo", "A viewer for CCD exposures in FITS format, by the Nebulo developers", "",
                                  "Pick a .fit, .fts or .fits file (also gzipped, or .fz) in the list on the left to see it."};

// What the main window shows after a selection: the info area, whether the picture is shown,
// the size of the picture the image area holds (shown or not; invalid for none), whether the
// header button works.
struct MainState {
    Lines lines;
    bool pictureShown = false;
    QSize picture;
    bool headerEnabled = false;
    bool operator==(const MainState&) const = default;
};

inline void PrintTo(const MainState& state, std::ostream* out)
{
    *out << "{lines:";
    for (const auto& line : state.lines) *out << " [" << line << "]";
    *out << "; picture " << (state.pictureShown ? "shown" : "hidden") << " " << state.picture.width() << "x"
         << state.picture.height() << "; header button " << (state.headerEnabled ? "enabled" : "disabled") << "}";
}

// The caption the window system is given for a window (what a caption bar shows), which can
// differ from the text handed to setWindowTitle.
inline std::string ShownCaption(const QWidget& window)
{
    return window.windowHandle() ? window.windowHandle()->title().toStdString() : std::string("<no native window>");
}

// The info area's lines without the star measures' line, which comes whenever their thread is
// done (the tests of the star measures look for it themselves).
inline Lines InfoLines()
{
    Lines lines = HauptForm->Memo->Lines();
    std::erase_if(lines, [](const std::string& line) { return line.rfind("Stars: ", 0) == 0; });
    return lines;
}

class WindowTest : public ::testing::Test {
protected:
    void TearDown() override { Close(); }

    // Creates both windows as start-up does, in folder (the process's current directory while
    // they are created), and shows the main window.
    void Open(const std::filesystem::path& folder)
    {
        Close();
        ResetChoices(); // each test starts with the view choices of a first start
        {
            const CurrentDirectory here(folder);
            main_ = std::make_unique<THauptForm>();
            HauptForm = main_.get();
            header_ = std::make_unique<THeaderForm>();
            HeaderForm = header_.get();
        }
        HauptForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(HauptForm));
    }

    void Close()
    {
        HeaderForm = nullptr;
        HauptForm = nullptr;
        header_.reset();
        main_.reset();
    }

    // A left click on the entry name of the file list, scrolled into view first.
    static void Select(const std::string& name)
    {
        TFileListBox& list = *HauptForm->FileListBox;
        const int row = RowOf(list, name);
        ASSERT_GE(row, 0) << name << " is not listed";
        list.scrollToItem(list.item(row));
        ClickEntry(list, row);
        ASSERT_EQ(list.SelectedPath(), (std::filesystem::path(list.Directory()) / name).string());
    }

    static void PressHeaderButton() { QTest::mouseClick(HauptForm->HeaderButton, Qt::LeftButton); }
    static void PressHeaderExit() { QTest::mouseClick(HeaderForm->Button1, Qt::LeftButton); }

    static MainState State()
    {
        const QImage& picture = HauptForm->Bild->Picture();
        return {InfoLines(), HauptForm->Bild->isVisible(), picture.isNull() ? QSize() : picture.size(),
                HauptForm->HeaderButton->isEnabled()};
    }

    static QImage Shot(QWidget& window) { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    TempDir dir;
    MessageRecorder messages;

private:
    std::unique_ptr<THauptForm> main_;
    std::unique_ptr<THeaderForm> header_;
};

} // namespace nebulo::test
