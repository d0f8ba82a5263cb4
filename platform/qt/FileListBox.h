// The file list: the plain files of one directory whose names match a mask, one of which the
// user picks to have it shown.
#pragma once

#include <QListWidget>

#include <functional>
#include <string>

namespace nebulo {

// Whether name (bytes) matches mask, as the list matches its names: NameMatchesMask
// (platform/FrameList.h), the one match that nebulo-info's table lists a folder by too. A list of
// wildcard patterns separated by ";" ("*.fit;*.fts"), tried in turn; "*" stands for any run of
// characters, "?" for exactly one; letter case does not matter, so "M51.FIT" matches "*.fit". A
// pattern that ends in ".*" also matches the names without that ending, so "*.*" matches every
// name, "README" included. Blanks around a pattern are ignored; a mask with no pattern at all
// matches every name.
bool MatchesMask(const std::string& name, const std::string& mask);

// A list widget with rows 13 pixels high that lists, sorted by name (see SortNames), the names
// without directory of the plain files of its directory that match its mask: no directories,
// no hidden files (names beginning with "."), no FIFOs, sockets or devices, no dangling
// symbolic links; a symbolic link to a plain file counts as a file. Every name is listed
// whatever bytes it holds: an entry shows its name's text (see NameText) and keeps the name's
// bytes (under Qt::UserRole, a QByteArray), from which its path is made. At most one entry is
// selected, and once the user has picked one, some entry stays selected until the list refills.
class TFileListBox : public QListWidget {
public:
    explicit TFileListBox(QWidget* parent = nullptr); // lists the process's current directory, mask "*.*"

    // The directory listed, absolute and without a trailing "/" (except the root "/").
    const std::string& Directory() const { return directory_; }
    // Lists directory (made absolute against the current directory and cleaned: see
    // AbsolutePath) with no entry selected.
    // Always reads the directory again, also when it is the one already listed.
    void SetDirectory(const std::string& directory);

    const std::string& Mask() const { return mask_; }
    // Lists the directory again under mask, with no entry selected.
    void SetMask(const std::string& mask);

    // The full path of the selected file: the directory, a "/" unless the directory already
    // ends with one, and the entry's name (its bytes); the empty text when no entry is selected.
    std::string SelectedPath() const;
    // The name (bytes) of the entry in row; empty for a row that does not exist.
    std::string Name(int row) const;
    // Selects the entry of that name (bytes) and scrolls it into view, as code does: the click
    // event does not run. False, with the selection unchanged, when no entry has that name.
    bool SelectName(const std::string& name);

    // The click event: runs (through RunHandler, so that an error it raises is reported and
    // stops there) whenever the user selects an entry, with a left click on an entry or with
    // the keyboard (each press of an arrow key that moves to another entry, Home, End, the page
    // keys, typing a name's first letters). Refilling the list and changes made by code never
    // run it.
    std::function<void()> OnClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    void Refill();
    int SelectedRow() const;

    std::string directory_;
    std::string mask_ = "*.*";
    bool pressedOnEntry_ = false; // a left press on an entry began, its release will run OnClick
};

} // namespace nebulo
