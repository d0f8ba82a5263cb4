/*
 * Opens a path in the main window: a folder is listed; a file is selected in its folder's list and
 * shown. The checks on the path itself come first, so a path they turn down leaves the window as
 * it was. Each failure ends in one message box with its reason.
 */
#include "app/StartPath.h"

#include "platform/FileAccess.h"
#include "platform/Folders.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

#include <cstring>

namespace nebulo {

namespace {

// Looked up with findText, so it must match the filter box's row exactly.
constexpr const char* kAllFiles = "All Files (*.*)";

void CannotOpen(const std::string& path, const std::string& reason)
{
    ShowMessageBox("Cannot open " + path + ": " + reason, MessageKind::Error);
}

} // namespace

void OpenStartPath(THauptForm& form, const std::string& path)
{
    TPathKind kind = TPathKind::Other;
    if (const int code = PathKind(path, kind); code != 0) return CannotOpen(path, std::strerror(code));
    if (kind == TPathKind::Folder) {
        if (const int code = CanListFolder(path); code != 0) return CannotOpen(path, std::strerror(code));
        form.DirectoryListBox->SetDirectory(ShownName(path));
        return;
    }
    if (kind != TPathKind::File) return CannotOpen(path, "Not a plain file or a folder");
    {
        TFile file; // only to learn whether it can be read
        if (const int code = FileOpenRead(path, file); code != 0) return CannotOpen(path, std::strerror(code));
    }
    const std::string absolute = ShownName(path);
    const std::string name = ExtractFileName(absolute);
    if (name.starts_with('.')) return CannotOpen(path, "The file list does not show hidden files");

    form.DirectoryListBox->SetDirectory(ParentPath(absolute));
    TFileListBox& list = *form.FileListBox;
    if (!list.SelectName(name)) {
        // The present filter may be what hides the file; it is changed only when the first try
        // fails.
        const int all = form.FilterComboBox->findText(QString::fromUtf8(kAllFiles));
        if (all >= 0) form.FilterComboBox->setCurrentIndex(all);
        if (!list.SelectName(name)) return CannotOpen(path, "The file list does not show it");
    }
    list.setFocus(Qt::OtherFocusReason);
    form.FileListBoxClick(&list);
}

} // namespace nebulo
