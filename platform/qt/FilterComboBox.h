// The filter chooser: picks the mask of a file list from a short list of named masks.
#pragma once

#include <QComboBox>
#include <QPointer>

#include <string>

namespace nebulo {

class TFileListBox;

// A drop-down list without free text built from a filter text of description and mask pairs,
// all separated by "|": "FITS Files|*.fit;*.fts|All Files (*.*)|*.*" offers "FITS Files" with the
// mask "*.fit;*.fts" and "All Files (*.*)" with "*.*". Choosing an entry sets the mask of the
// bound file list to the entry's mask.
class TFilterComboBox : public QComboBox {
public:
    explicit TFilterComboBox(QWidget* parent = nullptr); // filter text "All Files (*.*)|*.*"

    const std::string& Filter() const { return filter_; }
    // Rebuilds the entries from filter and selects the first one. A description left without a
    // mask at the end gets the empty mask, which lets a file list show every file.
    void SetFilter(const std::string& filter);

    // The mask of the selected entry (empty when there is none).
    std::string Mask() const;

    // Binds the file list whose mask this chooser sets, and gives it the selected entry's mask now.
    void SetFileList(TFileListBox* fileList);
    TFileListBox* FileList() const;

private:
    void ApplyMask();

    std::string filter_;
    QPointer<TFileListBox> fileList_; // null again when the list is destroyed first
};

} // namespace nebulo
