#include "platform/qt/FileListBox.h"

#include "platform/Folders.h"
#include "platform/FrameList.h"
#include "platform/Paths.h"
#include "platform/qt/ErrorReport.h"
#include "platform/qt/ListRows.h"
#include "platform/qt/NameText.h"
#include <QKeyEvent>
#include <QMouseEvent>

namespace nebulo {

namespace {

constexpr int kRowHeight = 13;

} // namespace

bool MatchesMask(const std::string& name, const std::string& mask) { return NameMatchesMask(name, mask); }

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new TFixedRowDelegate(kRowHeight, this));
    SetDirectory(WorkingDirectory());
}

void TFileListBox::SetDirectory(const std::string& directory)
{
    directory_ = AbsolutePath(directory);
    Refill();
}

void TFileListBox::SetMask(const std::string& mask)
{
    mask_ = mask;
    Refill();
}

std::string TFileListBox::SelectedPath() const
{
    const int row = SelectedRow();
    if (row < 0) return {};
    return JoinPath(directory_, Name(row));
}

std::string TFileListBox::Name(int row) const
{
    const QListWidgetItem* entry = item(row);
    if (!entry) return {};
    const QByteArray bytes = entry->data(Qt::UserRole).toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool TFileListBox::SelectName(const std::string& name)
{
    for (int row = 0; row < count(); ++row) {
        if (Name(row) != name) continue;
        setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        scrollToItem(item(row));
        return true;
    }
    return false;
}

void TFileListBox::Refill()
{
    clear();
    pressedOnEntry_ = false;
    std::vector<std::string> matching;
    for (std::string& name : ListFolder(directory_, TEntryKind::Files))
        if (NameMatchesMask(name, mask_)) matching.push_back(std::move(name));
    std::vector<TListedName> names = ListedNames(matching);
    SortNames(names);
    for (const TListedName& name : names) {
        auto* entry = new QListWidgetItem(name.text, this);
        entry->setData(Qt::UserRole, QByteArray(name.bytes.data(), static_cast<qsizetype>(name.bytes.size())));
    }
}

int TFileListBox::SelectedRow() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.front());
}

// Only the left button selects; a press beside the entries changes nothing, as in a list box of
// the desktop. The entry under a left press is selected at once, and the click event runs when
// the button is released (after a drag over the entries, for the entry under the pointer then).
void TFileListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !itemAt(event->position().toPoint())) {
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
    pressedOnEntry_ = true;
}

void TFileListBox::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::NoButton || (event->buttons() == Qt::LeftButton && pressedOnEntry_))
        QListWidget::mouseMoveEvent(event);
    else
        event->accept();
}

void TFileListBox::mouseReleaseEvent(QMouseEvent* event)
{
    QListWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !pressedOnEntry_) return;
    pressedOnEntry_ = false;
    if (SelectedRow() >= 0) RunHandler(OnClick);
}

// The second press of a double click on the same entry selects nothing new and runs no second
// click event; Qt turns one on another entry into an ordinary press.
void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListWidget::mouseDoubleClickEvent(event);
}

void TFileListBox::keyPressEvent(QKeyEvent* event)
{
    const int before = SelectedRow();
    // With nothing selected the first step of the keyboard lands on the first entry, not behind
    // the entry that Qt makes current without selecting it when the list gets the focus.
    if (before < 0) selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    QListWidget::keyPressEvent(event);
    const int after = SelectedRow();
    if (after >= 0 && after != before) RunHandler(OnClick);
}

// Qt lets the user take the selection away (Ctrl with a click or the space bar); a list box of
// the desktop keeps the selected entry, and so does this one.
QItemSelectionModel::SelectionFlags TFileListBox::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    const QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
    if (command & QItemSelectionModel::Deselect) return QItemSelectionModel::NoUpdate;
    return command;
}

} // namespace nebulo
