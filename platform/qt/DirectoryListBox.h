// The directory list: the way from a volume's root down to the current directory, and the
// subdirectories one can step into from there.
#pragma once

#include <QListWidget>
#include <QPointer>

#include <string>

namespace nebulo {

class TDriveComboBox;
class TFileListBox;

// A list widget with rows 16 pixels high. Its entries are the chain of directories from the
// root of the volume that holds the current directory down to the current directory, then the
// current directory's subdirectories in sorted order (see SortNames), hidden ones (names
// beginning with ".") left out. The root entry shows the root's path, the others their names,
// indented two blanks per level; each entry holds its full path (bytes, a QByteArray) under
// Qt::UserRole. Names and paths are bytes, shown as their texts (see NameText). The entry of the
// current directory is the selected one.
//
// Opening an entry (double click, or Enter on the selected entry) makes it the current
// directory: the list is rebuilt, the bound file list lists that directory (with no entry
// selected and no click event), and the bound drive chooser remembers it as its volume's
// current directory.
class TDirectoryListBox : public QListWidget {
public:
    explicit TDirectoryListBox(QWidget* parent = nullptr); // shows the process's current directory

    // The current directory, absolute and without a trailing "/" (except the root "/").
    const std::string& Directory() const { return directory_; }
    // Makes directory (made absolute and clean: see AbsolutePath) the current one, as opening its
    // entry does. A directory that does not exist (any more) gives way to its nearest existing
    // parent within its volume.
    void SetDirectory(const std::string& directory);

    // Binds the file list that lists the current directory, and makes it list it now.
    void SetFileList(TFileListBox* fileList);
    TFileListBox* FileList() const;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TDriveComboBox; // binds itself as drive_

    void Refill(const std::string& root);

    std::string directory_;
    // Bound widgets; a QPointer turns null when its widget is destroyed first.
    QPointer<TFileListBox> fileList_;
    QPointer<TDriveComboBox> drive_;
};

} // namespace nebulo
