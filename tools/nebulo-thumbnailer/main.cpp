// nebulo-thumbnailer -s SIZE INPUT OUTPUT: the thumbnail of a FITS file for file managers, run
// through share/thumbnailers/nebulo.thumbnailer. It takes the viewer's own road (kind detection,
// reading, levels, display bitmap), so that a file gets a thumbnail exactly when the viewer
// shows it, with the picture the viewer shows. It uses no GUI toolkit: desktops may run it in a
// sandbox without display, fonts or home folder, and it must start fast.
#include "app/flow/SelectionFlow.h"
#include "platform/MessageBox.h"
#include "platform/OutputFile.h"
#include "tools/nebulo-thumbnailer/Thumbnail.h"

#include <charconv>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace nebulo;

constexpr std::string_view kProgram = "nebulo-thumbnailer";
constexpr std::int32_t kLargestSize = 32768;

constexpr std::string_view kUsage =
    "Usage: nebulo-thumbnailer -s SIZE [--] INPUT OUTPUT\n"
    "Writes the picture that Nebulo shows for the FITS file INPUT to OUTPUT as PNG (whatever\n"
    "OUTPUT's name; \"-\" is standard output), scaled down to fit SIZE x SIZE pixels with its\n"
    "proportions kept, never enlarged. Messages go to standard error.\n"
    "\n"
    "  -s, --size SIZE  the largest width and height of the thumbnail, 1 to 32768\n"
    "  --help           show this help and exit\n"
    "\n"
    "Exit status: 0 when the thumbnail was written, 1 when INPUT gives none (the viewer does\n"
    "not show it) or OUTPUT cannot be written, 2 for a usage error.\n";

struct Arguments {
    std::int32_t size = 0;
    std::string input, output;
};

[[noreturn]] void UsageError(const std::string& message)
{
    std::cerr << kProgram << ": " << message << "\n" << kUsage;
    std::exit(2);
}

// The size in decimal digits only, within 1 .. kLargestSize.
std::optional<std::int32_t> ParseSize(std::string_view text)
{
    std::int32_t size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size() || size < 1 ||
        size > kLargestSize)
        return std::nullopt;
    return size;
}

Arguments Parse(int argc, char** argv)
{
    Arguments args;
    std::optional<std::string> size;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            std::cout << kUsage;
            std::exit(0);
        } else if (arg == "-s" || arg == "--size") {
            if (i + 1 >= argc) UsageError("option '" + arg + "' needs a SIZE");
            if (size) UsageError("the size is given twice");
            size = argv[++i];
        } else if (arg.starts_with("--size=") || (arg.starts_with("-s") && !arg.starts_with("--"))) {
            if (size) UsageError("the size is given twice");
            size = arg.substr(arg[1] == 's' ? 2 : 7);
        } else {
            UsageError("unknown option '" + arg + "'");
        }
    }
    if (!size) UsageError("no SIZE given (-s SIZE)");
    const auto parsed = ParseSize(*size);
    if (!parsed) UsageError("SIZE must be a whole number from 1 to " + std::to_string(kLargestSize) + ", not '" + *size + "'");
    args.size = *parsed;
    if (files.size() != 2) UsageError("INPUT and OUTPUT are needed, and nothing else");
    args.input = files[0];
    args.output = files[1];
    if (args.output != "-" && NamesSameFile(args.output, {args.input}))
        UsageError("OUTPUT '" + args.output + "' names INPUT");
    return args;
}

// A message on one line of standard error, behind the program's name.
void Tell(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    std::cerr << kProgram << ": " << text << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    const Arguments args = Parse(argc, argv);
    RemoveTemporariesOnSignals();

    // The output is checked before anything is read; a file is replaced only by the whole PNG,
    // and left as it was otherwise.
    std::optional<TOutputFile> output;
    try {
        output.emplace(args.output);
    } catch (const OutputError& e) {
        Tell(e.what());
        return 1;
    }

    bool told = false;
    SetMessageHook([&told](const std::string& text, MessageKind) {
        Tell(text);
        told = true;
    });

    std::vector<std::uint8_t> png;
    try {
        TSelection selection;
        RunSelection(args.input, selection, false, TView::Auto, nullptr, true); // colour frames in colour
        if (selection.outcome == TSelectionOutcome::NotFits) {
            Tell(args.input + ": " + kNoFitsFile);
            return 1;
        }
        if (selection.outcome == TSelectionOutcome::ReadFailed) {
            // The header reader has told why in its message box, unless the file vanished.
            if (!told) Tell(args.input + ": the FITS file cannot be read");
            return 1;
        }
        if (!ThumbnailPng(selection, args.size, png)) {
            Tell(args.input + ": the frame is narrower than 4 display columns, so its picture is empty; no thumbnail");
            return 1;
        }
    } catch (const std::exception& e) {
        Tell(e.what());
        return 1;
    }

    try {
        output->Commit(png);
    } catch (const OutputError& e) {
        Tell(e.what());
        return 1;
    }
    return 0;
}
