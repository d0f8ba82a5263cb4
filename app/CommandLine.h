// The viewer's command line: nebulo [PATH], --help, --version. Read before the GUI toolkit
// starts, so that the help and the version need no display.
#pragma once

#include <string>
#include <string_view>

namespace nebulo {

enum class TCommandAction {
    Run,        // start the viewer, on path when hasPath
    Help,       // print the usage to standard output, exit 0
    Version,    // print the version to standard output, exit 0
    UsageError, // print error and the usage to standard error, exit 2
};

struct TCommandLine {
    TCommandAction action = TCommandAction::Run;
    bool hasPath = false;
    std::string path;  // the PATH as given (bytes), when hasPath
    std::string error; // what is wrong with the command line, for UsageError
};

// The usage text, ending in a newline.
extern const std::string_view kViewerUsage;

// The version line, "nebulo " + the project's version (no newline).
std::string VersionLine();

// Reads the arguments argv[1] .. argv[argc - 1]. "--help" and "--version" answer at once, the
// first one found; "--" ends the options, so that a PATH may begin with "-"; "-" alone is a
// PATH. Anything else that begins with "-" is an unknown option, and a second PATH is one too
// many: both are usage errors.
TCommandLine ParseCommandLine(int argc, const char* const* argv);

} // namespace nebulo
