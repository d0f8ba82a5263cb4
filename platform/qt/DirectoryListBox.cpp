/*
 * Shows the path from a root folder to the current directory, with that directory's subfolders
 * below, and lets the user move through it. A double click or Enter takes the path stored in an
 * entry to SetDirectory, which settles on a folder, rebuilds the rows and then passes the result
 * to whichever drive chooser and file list are bound. The constructor takes the same route before
 * either is bound, so SetFileList hands over the directory itself.
 */
#include "platform/qt/DirectoryListBox.h"

#include "platform/Folders.h"
#include "platform/Paths.h"
#include "platform/qt/DriveComboBox.h"
#include "platform/qt/FileListBox.h"
#include "platform/qt/ListRows.h"
#include "platform/qt/NameText.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <string_view>

#include <sys/stat.h>

namespace nebulo {

namespace {

constexpr int kRowHeight = 16;
constexpr int kIndentPerLevel = 2; // blanks before an entry's name per level below the root

QListWidgetItem* Entry(const QString& text, qsizetype level, const std::string& path)
{
    auto* entry = new QListWidgetItem(QString(level * kIndentPerLevel, u' ') + text);
    entry->setData(Qt::UserRole, QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    return entry;
}

std::string EntryPath(const QListWidgetItem& entry)
{
    const QByteArray path = entry.data(Qt::UserRole).toByteArray();
    return std::string(path.constData(), static_cast<std::size_t>(path.size()));
}

// A folder, or a link to one.
bool IsFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new TFixedRowDelegate(kRowHeight, this));
    SetDirectory(WorkingDirectory());
}

void TDirectoryListBox::SetDirectory(const std::string& directory)
{
    std::string path = AbsolutePath(directory);
    // Without a drive chooser the root is "/". The climb below stops at the root even if that is
    // no folder itself.
    const std::string root = drive_ ? drive_->VolumeRoot(path) : std::string("/");
    while (path != root && path != "/" && !IsFolder(path)) path = ParentPath(path);
    // Set before Refill, which builds its rows from directory_.
    directory_ = path;
    Refill(root);
    if (drive_) drive_->RememberDirectory(path);
    if (fileList_) fileList_->SetDirectory(directory_);
}

void TDirectoryListBox::SetFileList(TFileListBox* fileList)
{
    fileList_ = fileList;
    if (fileList_) fileList_->SetDirectory(directory_);
}

TFileListBox* TDirectoryListBox::FileList() const { return fileList_; }

void TDirectoryListBox::Refill(const std::string& root)
{
    clear();
    addItem(Entry(NameText(root), 0, root));
    qsizetype level = 0;
    std::string path = root;
    // For root "/" and directory "/home/ann" this leaves "home/ann", giving rows at levels 1 and 2
    // and subfolders at level 3, indented six blanks. A root without a trailing slash leaves a
    // leading one, whose empty name is skipped. The min keeps substr from throwing when directory_
    // is shorter than root.
    std::string_view below = std::string_view(directory_).substr(std::min(root.size(), directory_.size()));
    while (!below.empty()) {
        const auto slash = below.find('/');
        const std::string_view name = below.substr(0, slash);
        below = slash == std::string_view::npos ? std::string_view() : below.substr(slash + 1);
        if (name.empty()) continue;
        path = JoinPath(path, name);
        addItem(Entry(NameText(name), ++level, path));
    }
    // Must come before the subfolders are added, while the last row is still the current
    // directory.
    setCurrentRow(count() - 1);

    // Links to directories are listed like directories; no hidden ones.
    std::vector<TListedName> names = ListedNames(ListFolder(directory_, TEntryKind::Folders));
    SortNames(names);
    for (const TListedName& name : names) addItem(Entry(name.text, level + 1, JoinPath(directory_, name.bytes)));
}

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QListWidgetItem* entry = itemAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !entry) {
        QListWidget::mouseDoubleClickEvent(event);
        return;
    }
    // EntryPath copies the path out first, because Refill's clear() deletes the entry.
    SetDirectory(EntryPath(*entry));
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event)
{
    const QListWidgetItem* entry = currentItem();
    // An entry can be current without being selected; Enter then goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && entry && entry->isSelected()) {
        SetDirectory(EntryPath(*entry));
        return;
    }
    QListWidget::keyPressEvent(event);
}

} // namespace nebulo
