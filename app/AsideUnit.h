// Setting frames aside from the main window: the file list's selected frame goes into the folder
// "rejected" beside it (Delete, or "Set aside" in the picture's menu), and Ctrl+Z ("Put back")
// brings back the frames set aside, the last first. The lists follow at once.
#pragma once

#include "platform/SetAside.h"

#include <string>
#include <vector>

namespace nebulo {

class THauptForm;

// The frames set aside in one window, each setting aside a set of its own, kept for putting back.
class TFramesAside {
public:
    // Sets the file selected in form's file list (I/O) aside (see SetAsideFiles); nothing
    // selected: nothing happens.
    void SetAsideSelected(THauptForm& form);
    // Sets the files of paths (I) aside as one set (all or none: see SetAside) and lists form's
    // folder again. Where the frame shown was among them, the next frame of the list that was not
    // (else the one before) is selected and shown as a click on it shows it; otherwise the frame
    // shown stays. A failure is told in an error message box. Gives whether every file moved.
    bool SetAsideFiles(THauptForm& form, const std::vector<std::string>& paths);
    // Puts back the last set of files set aside that has not been put back yet (nothing when
    // there is none). The lists are listed again, and a file put back into the folder listed
    // is selected and shown. Files whose old names are taken meanwhile stay in the rejected
    // folder, and an error message box names them.
    void PutBackLast(THauptForm& form);

private:
    std::vector<TSetAsideMoves> sets_;
};

} // namespace nebulo
