// Real message boxes for the viewer.
#pragma once

namespace nebulo {

// Installs the message box hook (see platform/MessageBox.h) of the viewer: ShowMessageBox then
// opens a modal message box over the active window, with the error or the information icon,
// the caption "Error" or "Information", the text as plain text (bytes that are not UTF-8, of a
// file name or a header card, as their Latin-1 characters) and one OK button, and returns
// when the user has closed it.
void InstallMessageBoxes();

} // namespace nebulo
