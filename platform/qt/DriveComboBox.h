// The drive chooser. A system without drive letters has volumes mounted into one tree instead;
// the chooser offers the ones a user browses and remembers a current directory for each.
#pragma once

#include <QComboBox>
#include <QPointer>

#include <string>
#include <vector>

namespace nebulo {

class TDirectoryListBox;

// The volumes worth offering, from the mount points of the system: the root "/" first, then the
// home directory (a volume of its own here, mounted or not), then the mount points under /media,
// under /run/media/<user> and at or under /mnt, in sorted order. Each appears once; everything
// else that is mounted (/proc, /sys, /dev, system partitions) is left out.
std::vector<std::string> BrowsableVolumes(const std::vector<std::string>& mountPoints, const std::string& home,
                                          const std::string& user);

// A drop-down list of volumes, each shown by its root's path and holding the current directory
// of that volume (bytes, a QByteArray under Qt::UserRole). At start the volume that holds the process's current
// directory is selected, with that directory as its current one; every other volume starts in
// its root. Choosing a volume makes the bound directory list show its current directory; the
// directory list in turn tells the chooser about every directory it makes current.
class TDriveComboBox : public QComboBox {
public:
    explicit TDriveComboBox(QWidget* parent = nullptr); // the system's browsable volumes

    // Offers roots instead ("/" first when it is among them, then in the order given, each once),
    // and selects the one that holds the process's current directory as at start.
    void SetVolumes(const std::vector<std::string>& roots);

    // The root of the selected volume.
    std::string Drive() const;
    // The root of the volume at index.
    std::string Root(int index) const;
    // The current directory of the volume at index.
    std::string VolumeDirectory(int index) const;

    // Binds the directory list, which shows the selected volume's current directory from now on.
    void SetDirList(TDirectoryListBox* dirList);
    TDirectoryListBox* DirList() const;

private:
    friend class TDirectoryListBox;

    // The index of the volume that holds path (absolute and clean): the one with the longest
    // root that path is or lies under; -1 when none does.
    int VolumeIndex(const std::string& path) const;
    // Its root, or "/" when no volume holds path.
    std::string VolumeRoot(const std::string& path) const;
    // Stores path as the current directory of the volume that holds it and selects that volume,
    // without going back to the directory list.
    void RememberDirectory(const std::string& path);
    void VolumeChosen(int index);

    static constexpr int kRootRole = Qt::UserRole + 1; // the root's path (bytes)
    QPointer<TDirectoryListBox> dirList_; // null again when the list is destroyed first
};

} // namespace nebulo
