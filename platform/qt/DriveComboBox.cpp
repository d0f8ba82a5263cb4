/*
 * Fills a drop-down with the volumes chosen from the mounted file systems and keeps two paths with
 * each entry: the fixed root under kRootRole and the changing current directory under
 * Qt::UserRole. A change of selection passes through VolumeChosen to the bound list's
 * SetDirectory; RememberDirectory takes the opposite way, storing a directory and moving the
 * selection with signals blocked, so that the two do not call each other in a circle. Roots are
 * cleaned by AbsolutePath before they are stored, because the search for a path's volume compares
 * plain bytes.
 */
#include "platform/qt/DriveComboBox.h"

#include "platform/Folders.h"
#include "platform/qt/DirectoryListBox.h"
#include "platform/qt/NameText.h"

#include <QDir>
#include <QFile>
#include <QSignalBlocker>
#include <QStorageInfo>

#include <algorithm>
#include <string_view>
#include <pwd.h>
#include <unistd.h>

namespace nebulo {

namespace {

// Qt's text of a path back into the bytes of the system.
std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Paths are stored as bytes with their length, since a Linux file name need not be valid UTF-8 and
// could lose bytes on its way through a QString.
QByteArray Stored(const std::string& bytes) { return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())); }

std::string Loaded(const QVariant& stored)
{
    const QByteArray bytes = stored.toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool IsAtOrUnder(std::string_view path, std::string_view root)
{
    // "/" needs its own case. For other roots the byte behind the prefix must be a "/", so
    // "/mnt/a" holds "/mnt/a/b" but not "/mnt/ab"; for "/" that byte would already be the first
    // letter of a name.
    if (root == "/") return path.starts_with('/');
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

bool IsUnder(std::string_view path, std::string_view root) { return path != root && IsAtOrUnder(path, root); }

std::string UserName()
{
    // The entry belongs to the C library and a later lookup may overwrite it, so the name is
    // copied out at once. A user id without an entry gives the empty name.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_name ? entry->pw_name : "";
}

} // namespace

std::vector<std::string> BrowsableVolumes(const std::vector<std::string>& mountPoints, const std::string& home,
                                          const std::string& user)
{
    const std::string userMedia = "/run/media/" + user;
    std::vector<std::string> removable;
    for (const std::string& mountPoint : mountPoints) {
        const std::string path = AbsolutePath(mountPoint);
        if (IsUnder(path, "/media") || IsAtOrUnder(path, "/mnt") || (!user.empty() && IsUnder(path, userMedia)))
            removable.push_back(path);
    }
    // Only the removable volumes are sorted; "/" and the home directory go in ahead of them. With
    // the home "/mnt/ann" and the mounts "/mnt/usb" and "/mnt/ann" the result is "/", "/mnt/ann",
    // "/mnt/usb": the second "/mnt/ann" is dropped by add.
    std::sort(removable.begin(), removable.end());

    std::vector<std::string> volumes{"/"};
    const auto add = [&volumes](const std::string& volume) {
        if (std::find(volumes.begin(), volumes.end(), volume) == volumes.end()) volumes.push_back(volume);
    };
    if (!home.empty()) add(AbsolutePath(home));
    for (const std::string& path : removable) add(path);
    return volumes;
}

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &TDriveComboBox::VolumeChosen);
    std::vector<std::string> mountPoints;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) mountPoints.push_back(Bytes(volume.rootPath()));
    SetVolumes(BrowsableVolumes(mountPoints, Bytes(QDir::homePath()), UserName()));
}

void TDriveComboBox::SetVolumes(const std::vector<std::string>& roots)
{
    {
        // Clearing and filling move the current index; unblocked, those signals would send the
        // bound list to directories of a half-built chooser.
        const QSignalBlocker quiet(this);
        clear();
        std::vector<std::string> ordered;
        for (const std::string& root : roots) {
            const std::string path = AbsolutePath(root);
            if (std::find(ordered.begin(), ordered.end(), path) != ordered.end()) continue;
            if (path == "/")
                ordered.insert(ordered.begin(), path);
            else
                ordered.push_back(path);
        }
        for (const std::string& path : ordered) {
            addItem(NameText(path), Stored(path));
            setItemData(count() - 1, Stored(path), kRootRole);
        }

        const std::string start = WorkingDirectory();
        const int index = VolumeIndex(start);
        if (index >= 0) setItemData(index, Stored(start));
        setCurrentIndex(index >= 0 ? index : 0);
    }
    // Called by hand because the signals were blocked, and needed even if the index number is the
    // same as before, since another volume may stand there now. Without roots the index is -1 and
    // the bound list stays as it is.
    VolumeChosen(currentIndex());
}

std::string TDriveComboBox::Drive() const { return currentIndex() >= 0 ? Root(currentIndex()) : std::string(); }

std::string TDriveComboBox::Root(int index) const { return Loaded(itemData(index, kRootRole)); }

std::string TDriveComboBox::VolumeDirectory(int index) const { return Loaded(itemData(index)); }

void TDriveComboBox::SetDirList(TDirectoryListBox* dirList)
{
    // The list let go loses its pointer to this chooser before the new one is bound. Binding the
    // same list again clears and sets that pointer and shows the directory once more.
    if (dirList_) dirList_->drive_ = nullptr;
    dirList_ = dirList;
    if (!dirList_) return;
    dirList_->drive_ = this;
    VolumeChosen(currentIndex());
}

TDirectoryListBox* TDriveComboBox::DirList() const { return dirList_; }

int TDriveComboBox::VolumeIndex(const std::string& path) const
{
    int best = -1;
    for (int i = 0; i < count(); ++i) {
        const std::string root = Root(i);
        // The longer root wins: for "/home/ann/pics" the root "/" matches first, then "/home/ann"
        // replaces it with 9 bytes against 1. SetVolumes keeps the roots distinct, so two matches
        // cannot be of equal length.
        if (IsAtOrUnder(path, root) && (best < 0 || root.size() > Root(best).size())) best = i;
    }
    return best;
}

std::string TDriveComboBox::VolumeRoot(const std::string& path) const
{
    const int index = VolumeIndex(path);
    return index >= 0 ? Root(index) : std::string("/");
}

void TDriveComboBox::RememberDirectory(const std::string& path)
{
    const int index = VolumeIndex(path);
    // A path outside all the offered volumes changes neither the selection nor a stored directory.
    if (index < 0) return;
    setItemData(index, Stored(path));
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

void TDriveComboBox::VolumeChosen(int index)
{
    if (dirList_ && index >= 0) dirList_->SetDirectory(VolumeDirectory(index));
}

} // namespace nebulo
