/*
 * Turns the argument array into one TCommandLine and holds the help and version texts. The parser
 * makes a single pass from left to right, and the first argument that settles the outcome ends it,
 * so what follows goes unread. Nothing is printed and no PATH is looked up here; the result only
 * describes what was asked.
 */
#include "app/CommandLine.h"

namespace nebulo {

const std::string_view kViewerUsage =
    "Usage: nebulo [--] [PATH]\n"
    "Shows FITS frames: a grey-scale picture, a summary of the observation and the header cards.\n"
    "\n"
    "Without PATH the viewer starts in the current folder. With a folder it starts there; with a\n"
    "file it starts in the file's folder with the file selected and shown (switching the list to\n"
    "all files when the FITS filter hides it). A PATH that cannot be opened is reported in a\n"
    "message box, and the viewer starts as without PATH.\n"
    "\n"
    "In the picture: the wheel zooms about the pointer (Shift+wheel, the scroll bars or dragging\n"
    "move it), + and - zoom, 0 fits, 1 shows 100 % (one frame pixel on one screen pixel), a double\n"
    "click switches between fitted and 100 % at the point clicked; the line at the picture's\n"
    "bottom edge gives the pixel under the pointer, its value and its sky position (as\n"
    "nebulo-info --at prints them); the right button or the menu key opens the view choices,\n"
    "saved in ~/.config/nebulo/nebulo.conf. A frame is shown the way up its ROWORDER card says;\n"
    "one without it with its first row at the top, or at the bottom when chosen (Ctrl+B, Ctrl+T).\n"
    "Colour cameras' frames (BAYERPAT mosaics, cubes of three planes R, G, B) are shown in colour;\n"
    "Ctrl+G switches colour off and on.\n"
    "\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "  --           what follows is the PATH, even when it begins with \"-\"\n"
    "\n"
    "Exit status: 0 when the viewer was closed, 2 for a usage error.\n";

std::string VersionLine() { return std::string("nebulo ") + NEBULO_VERSION; }

// Order decides: "a b --help" is a usage error, because b is reached first, while "a --help" gives
// Help with hasPath still set.
TCommandLine ParseCommandLine(int argc, const char* const* argv)
{
    TCommandLine line;
    // Returns a copy of line, so a PATH read before the error stays in the result.
    const auto fail = [&line](std::string error) {
        line.action = TCommandAction::UsageError;
        line.error = std::move(error);
        return line;
    };
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The size test comes before arg[0], so an empty argument is never indexed; like "-", it
        // falls through to be the PATH.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                // A second "--" is therefore a PATH itself.
                optionsEnded = true;
                continue;
            }
            if (arg == "--help") {
                line.action = TCommandAction::Help;
                return line;
            }
            if (arg == "--version") {
                line.action = TCommandAction::Version;
                return line;
            }
            return fail("unknown option '" + std::string(arg) + "'");
        }
        // Tests hasPath, not path.empty(), since an empty PATH counts too.
        if (line.hasPath) return fail("more than one PATH given");
        line.hasPath = true;
        line.path = arg;
    }
    return line;
}

} // namespace nebulo
