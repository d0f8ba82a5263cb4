// The info area and the header list: a multi-line text area used line by line.
#pragma once

#include <QPlainTextEdit>

#include <string>
#include <vector>

namespace nebulo {

// A plain-text area that wraps at word boundaries and stays editable: what the user types there
// changes nothing else. Tab moves the keyboard focus on instead of typing a tab. Scroll bars are
// the window's choice (Qt's scroll bar policies). Text goes in and out as UTF-8; appended bytes
// that are not UTF-8 (a file name's) are shown as their Latin-1 characters (see NameText).
class TMemo : public QPlainTextEdit {
public:
    explicit TMemo(QWidget* parent = nullptr);

    // Removes all lines.
    void Clear();
    // Appends line at the end, as a line of its own.
    void Append(const std::string& line);
    // The lines shown, user edits included; none at start and after Clear until a line is
    // appended or typed.
    std::vector<std::string> Lines() const;

private:
    // A document with no text cannot tell "no lines" from "one empty line"; this can.
    bool appended_ = false;
};

} // namespace nebulo
