// Helpers for the tests of the Qt components: user input on list entries, a folder tree made in
// code, and a change of the process's current directory that undoes itself.
#pragma once

#include <QColor>
#include <QListWidget>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

namespace nebulo::test {

// The teal behind both windows and their text areas: red 0, green 128, blue 128.
inline const QColor kTeal(0, 128, 128);

// A left click (or another button, with modifiers) in the middle of entry row, as the user does it.
inline void ClickEntry(QListWidget& list, int row, Qt::MouseButton button = Qt::LeftButton,
                       Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(list.viewport(), button, modifiers, list.visualItemRect(list.item(row)).center());
}

// A double click with the left button on entry row: press, release, double-click press, release,
// the sequence the window system delivers.
inline void DoubleClickEntry(QListWidget& list, int row)
{
    const QPoint at = list.visualItemRect(list.item(row)).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
}

// The texts of all entries, and the row of the entry with the text (-1 when there is none).
inline std::vector<std::string> Texts(const QListWidget& list)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list.count(); ++i) texts.push_back(list.item(i)->text().toStdString());
    return texts;
}

inline int RowOf(const QListWidget& list, const std::string& text)
{
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->text().trimmed().toStdString() == text) return i;
    return -1;
}

// Makes directory the process's current directory while it lives.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::filesystem::path& directory) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(directory);
    }
    ~CurrentDirectory() { std::filesystem::current_path(previous_); }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

} // namespace nebulo::test
