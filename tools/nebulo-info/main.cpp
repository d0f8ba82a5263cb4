// nebulo-info: runs the viewer's road for each file given and prints what the main window would
// show (the info area's lines and, on request, the header window's lines); writes the display
// bitmap, the picture as PNG or the samples as PGM when asked.
#include "app/flow/SelectionFlow.h"
#include "platform/MessageBox.h"
#include "tools/nebulo-info/Output.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace nebulo;

constexpr std::string_view kUsage =
    "Usage: nebulo-info [--header] [--bmp FILE] [--png FILE] [--pgm FILE] [--] PATH...\n"
    "Prints what Nebulo's main window shows for each file: \"No FITS File\", nothing when the\n"
    "read failed, or the six summary lines and the lines after them. Messages go to standard error.\n"
    "\n"
    "  --header      after the summary, list the header cards as the header window does\n"
    "  --bmp FILE    write the display bitmap (8-bit BMP) of the one PATH to FILE\n"
    "  --png FILE    write the display picture of the one PATH to FILE as PNG\n"
    "  --pgm FILE    write the samples of the one PATH (of a cube, its first plane; blank pixels\n"
    "                as 0) to FILE as a 16-bit binary PGM\n"
    "  --help        show this help and exit\n"
    "\n"
    "Exit status: 0 when every PATH was shown, 1 when any was not a FITS file, failed to read\n"
    "or raised an error, 2 for a usage error.\n";

struct Arguments {
    bool header = false;
    std::optional<std::string> bmp, png, pgm;
    std::vector<std::string> paths;
};

[[noreturn]] void UsageError(const std::string& message)
{
    std::cerr << "nebulo-info: " << message << "\n" << kUsage;
    std::exit(2);
}

Arguments Parse(int argc, char** argv)
{
    Arguments args;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            args.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            std::cout << kUsage;
            std::exit(0);
        } else if (arg == "--header") {
            args.header = true;
        } else {
            std::optional<std::string>* target = nullptr;
            std::string name = arg, value;
            const auto equals = arg.find('=');
            if (equals != std::string::npos) name = arg.substr(0, equals);
            if (name == "--bmp") target = &args.bmp;
            else if (name == "--png") target = &args.png;
            else if (name == "--pgm") target = &args.pgm;
            else UsageError("unknown option '" + arg + "'");
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                UsageError("option '" + name + "' needs a FILE");
            }
            if (value.empty()) UsageError("option '" + name + "' needs a FILE");
            if (target->has_value()) UsageError("option '" + name + "' given twice");
            *target = value;
        }
    }
    if (args.paths.empty()) UsageError("no PATH given");
    const bool picture = args.bmp || args.png || args.pgm;
    if (picture && args.paths.size() != 1) UsageError("--bmp, --png and --pgm take one PATH only");
    return args;
}

} // namespace

int main(int argc, char** argv)
{
    const Arguments args = Parse(argc, argv);

    // Every output file is checked and opened under a temporary name before anything is read,
    // so that a file that cannot be written is a usage error and nothing half-written remains.
    std::vector<PendingOutput> outputs;
    try {
        std::vector<std::string> taken;
        for (const auto& [option, file] : {std::pair{"--bmp", &args.bmp}, std::pair{"--png", &args.png},
                                           std::pair{"--pgm", &args.pgm}}) {
            if (!file->has_value()) continue;
            if (NamesSameFile(**file, args.paths) || NamesSameFile(**file, taken))
                UsageError(std::string("output of ") + option + " '" + **file + "' names an input or another output");
            taken.push_back(**file);
            outputs.emplace_back(**file);
        }
    } catch (const OutputError& e) {
        UsageError(e.what());
    }

    SetMessageHook([](const std::string& text, MessageKind) { std::cerr << "nebulo-info: " << text << "\n"; });

    int status = 0;
    bool first = true;
    for (const std::string& path : args.paths) {
        if (args.paths.size() > 1) {
            if (!first) std::cout << "\n";
            std::cout << "==> " << path << " <==\n";
        }
        first = false;
        std::cout.flush();

        TSelection selection;
        try {
            RunSelection(path, selection, args.pgm.has_value());
        } catch (const std::exception& e) {
            std::cout.flush();
            std::cerr << "nebulo-info: " << e.what() << "\n";
            status = 1;
            continue;
        }
        for (const auto& line : selection.lines) std::cout << line << "\n";
        if (selection.outcome != TSelectionOutcome::Shown) {
            status = 1;
            continue;
        }
        if (args.header) {
            for (const auto& line : HeaderListing(HeaderLines, HeaderLineCount)) std::cout << Latin1ToUtf8(line) << "\n";
        }
        std::cout.flush();
        try {
            for (auto& output : outputs) {
                if (args.bmp && output.Target() == *args.bmp) output.Commit(selection.bitmap.Bytes());
                if (args.pgm && output.Target() == *args.pgm) output.Commit(PgmBytes(selection));
                if (args.png && output.Target() == *args.png) output.Commit(PngBytes(selection));
            }
        } catch (const std::exception& e) {
            std::cerr << "nebulo-info: " << e.what() << "\n";
            return 2;
        }
    }
    return status;
}
