#include "app/StartPath.h"

#include "platform/FileAccess.h"
#include "platform/Folders.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace nebulo {

namespace {

constexpr const char* kAllFiles = "All Files (*.*)";

void CannotOpen(const std::string& path, const std::string& reason)
{
    ShowMessageBox("Cannot open " + path + ": " + reason, MessageKind::Error);
}

// 0 when folder can be listed, else the system's error code.
int OpenFolder(const std::string& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return errno;
    ::closedir(listing);
    return 0;
}

// path made absolute, cleaned by its text (see AbsolutePath) where that names the same file as
// path does (info), else the real path: after a link, ".." leads out of the folder linked to,
// which the text alone cannot tell, and the lists must show the very file that was named.
std::string AbsoluteName(const std::string& path, const struct stat& info)
{
    const std::string clean = AbsolutePath(path);
    struct stat same {};
    if (::stat(clean.c_str(), &same) == 0 && same.st_dev == info.st_dev && same.st_ino == info.st_ino) return clean;
    const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
    return real ? std::string(real.get()) : clean;
}

} // namespace

void OpenStartPath(THauptForm& form, const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return CannotOpen(path, std::strerror(errno));
    if (S_ISDIR(info.st_mode)) {
        if (const int code = OpenFolder(path); code != 0) return CannotOpen(path, std::strerror(code));
        form.DirectoryListBox->SetDirectory(AbsoluteName(path, info));
        return;
    }
    if (!S_ISREG(info.st_mode)) return CannotOpen(path, "Not a plain file or a folder");
    {
        TFile file; // only to learn whether it can be read
        if (const int code = FileOpenRead(path, file); code != 0) return CannotOpen(path, std::strerror(code));
    }
    const std::string absolute = AbsoluteName(path, info);
    const std::string name = ExtractFileName(absolute);
    if (name.starts_with('.')) return CannotOpen(path, "The file list does not show hidden files");

    form.DirectoryListBox->SetDirectory(ParentPath(absolute));
    TFileListBox& list = *form.FileListBox;
    if (!list.SelectName(name)) {
        const int all = form.FilterComboBox->findText(QString::fromUtf8(kAllFiles));
        if (all >= 0) form.FilterComboBox->setCurrentIndex(all);
        if (!list.SelectName(name)) return CannotOpen(path, "The file list does not show it");
    }
    list.setFocus(Qt::OtherFocusReason);
    form.FileListBoxClick(&list);
}

} // namespace nebulo
