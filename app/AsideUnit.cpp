#include "app/AsideUnit.h"

#include "app/HauptUnit.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

#include <algorithm>
#include <string>

namespace nebulo {

namespace {

int SelectedRow(const TFileListBox& list)
{
    const QList<QListWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? -1 : list.row(selected.front());
}

// Lists the form's folder again: the directory list (a "rejected" folder may have come) and,
// through it, the file list, with no entry selected.
void ListAgain(THauptForm& form) { form.DirectoryListBox->SetDirectory(form.FileListBox->Directory()); }

// Selects the entry of name in the file list (I/O), or where there is none the entry in row (the
// last where the list is shorter now), and shows it; an empty list shows nothing.
void SelectAndShow(THauptForm& form, const std::string& name, int row)
{
    TFileListBox& list = *form.FileListBox;
    if (name.empty() || !list.SelectName(name)) {
        if (list.count() > 0) {
            list.setCurrentRow(std::clamp(row, 0, list.count() - 1), QItemSelectionModel::ClearAndSelect);
            list.scrollToItem(list.currentItem());
        }
    }
    form.FileListBoxClick(form.FileListBox);
}

} // namespace

void TFramesAside::SetAsideSelected(THauptForm& form)
{
    const std::string path = form.FileListBox->SelectedPath();
    if (!path.empty()) SetAsideFiles(form, {path});
}

bool TFramesAside::SetAsideFiles(THauptForm& form, const std::vector<std::string>& paths)
{
    TFileListBox& list = *form.FileListBox;
    const int row = SelectedRow(list);
    const std::string shown = list.SelectedPath();
    const auto goes = [&](int at) {
        return std::find(paths.begin(), paths.end(), JoinPath(list.Directory(), list.Name(at))) != paths.end();
    };
    // The frame a user walking the list sees next: the first after the one shown that stays, or
    // the last before it; the one shown where it stays.
    const bool shownGoes = !shown.empty() && goes(row);
    std::string next = list.Name(row);
    if (shownGoes) {
        next.clear();
        for (int at = row + 1; at < list.count() && next.empty(); ++at)
            if (!goes(at)) next = list.Name(at);
        for (int at = row - 1; at >= 0 && next.empty(); --at)
            if (!goes(at)) next = list.Name(at);
    }
    TSetAsideMoves moved;
    std::string message;
    const bool done = SetAside(paths, moved, message);
    if (!moved.empty()) {
        sets_.push_back(moved);
        ListAgain(form);
        if (!shown.empty() && (shownGoes || !list.SelectName(next))) SelectAndShow(form, next, row);
    }
    if (!done) ShowMessageBox(message, MessageKind::Error);
    return done;
}

void TFramesAside::PutBackLast(THauptForm& form)
{
    if (sets_.empty()) return;
    const TSetAsideMoves moves = std::move(sets_.back());
    sets_.pop_back();
    TSetAsideMoves restored;
    std::string message;
    const bool done = PutBack(moves, restored, message);
    if (!restored.empty()) {
        TFileListBox& list = *form.FileListBox;
        const int row = SelectedRow(list);
        const std::string before = list.Name(row);
        std::string shown = before;
        // The first frame of the set is shown, where it came back to the folder listed.
        const std::string& first = restored.back().from;
        const auto slash = first.rfind('/');
        if (slash != std::string::npos && first.substr(0, std::max<std::size_t>(slash, 1)) == list.Directory())
            shown = first.substr(slash + 1);
        ListAgain(form);
        // The frame shown stays, unless it went back to its own folder.
        if (!(shown == before && list.SelectName(before)) && !shown.empty()) SelectAndShow(form, shown, row);
    }
    if (!done) ShowMessageBox(message, MessageKind::Error);
}

} // namespace nebulo
