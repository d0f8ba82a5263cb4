#include "platform/qt/DirectoryListBox.h"

#include "platform/qt/DriveComboBox.h"
#include "platform/qt/FileListBox.h"
#include "platform/qt/ListRows.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>

namespace nebulo {

namespace {

constexpr int kRowHeight = 16;
constexpr int kIndentPerLevel = 2; // blanks before an entry's name per level below the root

QString Absolute(const std::string& directory)
{
    return QDir::cleanPath(QDir(QString::fromStdString(directory)).absolutePath());
}

// The parent of an absolute, clean path other than "/".
QString Parent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QListWidgetItem* Entry(const QString& text, qsizetype level, const QString& path)
{
    auto* entry = new QListWidgetItem(QString(level * kIndentPerLevel, u' ') + text);
    entry->setData(Qt::UserRole, path);
    return entry;
}

} // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new TFixedRowDelegate(kRowHeight, this));
    SetDirectory(QDir::currentPath().toStdString());
}

void TDirectoryListBox::SetDirectory(const std::string& directory)
{
    QString path = Absolute(directory);
    const QString root = drive_ ? drive_->VolumeRoot(path) : QStringLiteral("/");
    while (path != root && !QFileInfo(path).isDir()) path = Parent(path);
    directory_ = path.toStdString();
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

void TDirectoryListBox::Refill(const QString& root)
{
    clear();
    const QString current = QString::fromStdString(directory_);

    addItem(Entry(root, 0, root));
    qsizetype level = 0;
    QString path = root;
    for (const QString& name : current.mid(root.size()).split(u'/', Qt::SkipEmptyParts)) {
        path = path.endsWith(u'/') ? path + name : path + u'/' + name;
        addItem(Entry(name, ++level, path));
    }
    setCurrentRow(count() - 1);

    // Links to directories are listed like directories; without QDir::Hidden no dot names.
    QStringList names = QDir(current).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    SortNames(names);
    const QString prefix = current.endsWith(u'/') ? current : current + u'/';
    for (const QString& name : names) addItem(Entry(name, level + 1, prefix + name));
}

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QListWidgetItem* entry = itemAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !entry) {
        QListWidget::mouseDoubleClickEvent(event);
        return;
    }
    SetDirectory(entry->data(Qt::UserRole).toString().toStdString());
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event)
{
    const QListWidgetItem* entry = currentItem();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && entry && entry->isSelected()) {
        SetDirectory(entry->data(Qt::UserRole).toString().toStdString());
        return;
    }
    QListWidget::keyPressEvent(event);
}

} // namespace nebulo
