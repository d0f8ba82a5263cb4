#include "platform/qt/DriveComboBox.h"

#include "platform/qt/DirectoryListBox.h"

#include <QDir>
#include <QSignalBlocker>
#include <QStorageInfo>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace nebulo {

namespace {

QString Clean(const std::string& path) { return QDir::cleanPath(QDir(QString::fromStdString(path)).absolutePath()); }

bool IsAtOrUnder(const QString& path, const QString& root)
{
    if (root == u"/") return path.startsWith(u'/');
    return path == root || (path.startsWith(root) && path[root.size()] == u'/');
}

bool IsUnder(const QString& path, const QString& root) { return path != root && IsAtOrUnder(path, root); }

std::string UserName()
{
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_name ? entry->pw_name : "";
}

} // namespace

std::vector<std::string> BrowsableVolumes(const std::vector<std::string>& mountPoints, const std::string& home,
                                          const std::string& user)
{
    const QString userMedia = QStringLiteral("/run/media/") + QString::fromStdString(user);
    QStringList removable;
    for (const std::string& mountPoint : mountPoints) {
        const QString path = Clean(mountPoint);
        if (IsUnder(path, QStringLiteral("/media")) || IsAtOrUnder(path, QStringLiteral("/mnt")) ||
            (!user.empty() && IsUnder(path, userMedia)))
            removable.append(path);
    }
    removable.sort();

    std::vector<std::string> volumes{"/"};
    const auto add = [&volumes](const QString& path) {
        const std::string volume = path.toStdString();
        if (std::find(volumes.begin(), volumes.end(), volume) == volumes.end()) volumes.push_back(volume);
    };
    if (!home.empty()) add(Clean(home));
    for (const QString& path : removable) add(path);
    return volumes;
}

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &TDriveComboBox::VolumeChosen);
    std::vector<std::string> mountPoints;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) mountPoints.push_back(volume.rootPath().toStdString());
    SetVolumes(BrowsableVolumes(mountPoints, QDir::homePath().toStdString(), UserName()));
}

void TDriveComboBox::SetVolumes(const std::vector<std::string>& roots)
{
    {
        const QSignalBlocker quiet(this);
        clear();
        QStringList ordered;
        for (const std::string& root : roots) {
            const QString path = Clean(root);
            if (ordered.contains(path)) continue;
            if (path == u"/")
                ordered.prepend(path);
            else
                ordered.append(path);
        }
        for (const QString& path : ordered) addItem(path, path);

        const QString start = QDir::currentPath();
        const int index = VolumeIndex(start);
        if (index >= 0) setItemData(index, start);
        setCurrentIndex(index >= 0 ? index : 0);
    }
    VolumeChosen(currentIndex());
}

std::string TDriveComboBox::Drive() const { return currentText().toStdString(); }

std::string TDriveComboBox::VolumeDirectory(int index) const { return itemData(index).toString().toStdString(); }

void TDriveComboBox::SetDirList(TDirectoryListBox* dirList)
{
    if (dirList_) dirList_->drive_ = nullptr;
    dirList_ = dirList;
    if (!dirList_) return;
    dirList_->drive_ = this;
    VolumeChosen(currentIndex());
}

TDirectoryListBox* TDriveComboBox::DirList() const { return dirList_; }

int TDriveComboBox::VolumeIndex(const QString& path) const
{
    int best = -1;
    for (int i = 0; i < count(); ++i) {
        const QString root = itemText(i);
        if (IsAtOrUnder(path, root) && (best < 0 || root.size() > itemText(best).size())) best = i;
    }
    return best;
}

QString TDriveComboBox::VolumeRoot(const QString& path) const
{
    const int index = VolumeIndex(path);
    return index >= 0 ? itemText(index) : QStringLiteral("/");
}

void TDriveComboBox::RememberDirectory(const QString& path)
{
    const int index = VolumeIndex(path);
    if (index < 0) return;
    setItemData(index, path);
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

void TDriveComboBox::VolumeChosen(int index)
{
    if (dirList_ && index >= 0) dirList_->SetDirectory(VolumeDirectory(index));
}

} // namespace nebulo
