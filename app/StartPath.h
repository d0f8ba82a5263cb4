// Starting the viewer on a path given on its command line.
#pragma once

#include "app/HauptUnit.h"

#include <string>

namespace nebulo {

// Opens path (bytes, as given; a relative one against the current directory, and ".." after a
// link leading where the system leads) in form, a main window as start-up made it:
// - a folder becomes the current directory of the directory list (the drive chooser and the
//   file list follow), with no file selected;
// - a file's folder becomes the current directory, and the file is selected and shown as a
//   click on its entry shows it (FileListBoxClick runs here; an error it raises passes to the
//   caller, as a click's passes to the default error report). When the FITS filter hides the
//   file, the filter chooser is switched to "All Files (*.*)" first. The file list keeps the
//   keyboard focus, so that the arrow keys walk on from there.
// A path that does not exist or cannot be read, or that is neither a file nor a folder, leaves
// the window as it is and shows an error message box "Cannot open PATH: REASON", the reason
// being the system's text for the error ("No such file or directory"). So does a hidden file
// (a name beginning with "."), which the file list never lists.
void OpenStartPath(THauptForm& form, const std::string& path);

} // namespace nebulo
