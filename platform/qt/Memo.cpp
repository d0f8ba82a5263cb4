#include "platform/qt/Memo.h"

#include "platform/qt/NameText.h"

#include <QTextBlock>
#include <QTextCursor>

namespace nebulo {

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab moves the keyboard focus on to the next component, as in every other component of
    // the windows; it types no tab character.
    setTabChangesFocus(true);
}

void TMemo::Clear()
{
    clear();
    appended_ = false;
}

void TMemo::Append(const std::string& line)
{
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    if (appended_ || !document()->isEmpty()) end.insertBlock();
    end.insertText(NameText(line));
    appended_ = true;
}

std::vector<std::string> TMemo::Lines() const
{
    std::vector<std::string> lines;
    if (!appended_ && document()->isEmpty()) return lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines.push_back(block.text().toStdString());
    return lines;
}

} // namespace nebulo
