// Setting frames aside from the main window: the file list's selected frame goes into the folder
// "rejected" beside it (Delete, or "Set aside" in the picture's menu), and Ctrl+Z ("Put back")
// brings back the frames set aside, the last first. The lists follow at once.
#pragma once

#include "platform/SetAside.h"

#include <vector>

namespace nebulo {

class THauptForm;

// The frames set aside in one window, each setting aside a set of its own, kept for putting back.
class TFramesAside {
public:
    // Sets the file selected in form's file list (I/O) aside. The lists are listed again, and
    // the file that followed it (the one before it, where it was the last) is selected and shown
    // as a click on it shows it. A file that cannot be set aside stays, and an error message box
    // says why. Nothing selected: nothing happens.
    void SetAsideSelected(THauptForm& form);
    // Puts back the last set of files set aside that has not been put back yet (nothing when
    // there is none). The lists are listed again, and a file put back into the folder listed
    // is selected and shown. Files whose old names are taken meanwhile stay in the rejected
    // folder, and an error message box names them.
    void PutBackLast(THauptForm& form);

private:
    std::vector<TSetAsideMoves> sets_;
};

} // namespace nebulo
