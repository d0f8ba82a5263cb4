// nebulo-info: runs the viewer's road for each file given and prints what the main window would
// show (the info area's lines and, on request, the header window's lines); writes the display
// bitmap, the picture as PNG or the samples as PGM when asked.
#include "app/flow/FrameProbe.h"
#include "app/flow/NightTable.h"
#include "app/flow/SelectionFlow.h"
#include "platform/MessageBox.h"
#include "tools/nebulo-info/Output.h"
#include "tools/nebulo-info/Table.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace nebulo;

// Goes to standard output for --help and to standard error after each usage error, the one main
// finds itself for --at included. The words and ranges it promises are enforced by hand in
// ParseLevels, Parse and main, so a changed option has to be changed in both places.
constexpr std::string_view kUsage =
    "Usage: nebulo-info [--header] [--view VIEW] [--bmp FILE] [--png FILE] [--orient ORDER] [--color WHEN]\n"
    "                   [--levels RULE] [--stretch FUNCTION] [--invert] [--pgm FILE] [--at X,Y]... [--stars]\n"
    "                   [--] PATH...\n"
    "       nebulo-info --table [--csv] [--threads N] [--] PATH...\n"
    "Prints what Nebulo's main window shows for each file: \"No FITS File\", nothing when the\n"
    "read failed, or the six summary lines and the lines after them. Messages go to standard error.\n"
    "\n"
    "  --header      after the summary, list the header cards as the header window does\n"
    "  --view VIEW   counts, range or auto (the default, as the viewer shows frames) for every PATH\n"
    "  --at X,Y      after the summary, the readout line of pixel X, Y (FITS pixel numbers from 1)\n"
    "                as the viewer shows it under the pointer: the value the file holds there after\n"
    "                BSCALE and BZERO and, where the header has a celestial world coordinate\n"
    "                system, the sky position, then that position in decimal degrees; may be given\n"
    "                several times (the lines follow in the order given); a pixel outside a frame\n"
    "                is a usage error\n"
    "  --bmp FILE    write the display bitmap (8-bit BMP) of the one PATH to FILE\n"
    "  --png FILE    write the display picture of the one PATH to FILE as PNG: its first stored\n"
    "                row at the top, or at the bottom where the header says ROWORDER = 'BOTTOM-UP'\n"
    "  --orient ORDER  top (the default) or bottom: where the PNG shows the first stored row of a\n"
    "                frame whose header has no ROWORDER (bottom: the FITS orientation)\n"
    "  --color WHEN  on (the default) or off: whether a colour frame (a Bayer mosaic named by\n"
    "                BAYERPAT, a cube of three planes R, G, B) is shown in colour, as RGB in the\n"
    "                PNG and with a line saying so; off shows it grey, as every other frame\n"
    "  --levels RULE  how the display levels are found: 1 (the default: the 1st and 99th\n"
    "                percentile), 0.5 (0.5 and 99.5), minmax (the least and greatest sample),\n"
    "                zscale (IRAF's zscale on the frame's values) or LOW:HIGH (in the frame's values)\n"
    "  --stretch FUNCTION  the greys between the levels: linear (the default), sqrt, log, asinh\n"
    "                or histeq (histogram equalisation)\n"
    "  --invert      black and white swapped; --levels, --stretch and --invert change line 6, add\n"
    "                a line \"Scale: ...\" and change the PNG; the bitmap and samples stay the default's\n"
    "  --pgm FILE    write the samples of the one PATH (of a cube, its first plane; blank pixels\n"
    "                as 0) to FILE as a 16-bit binary PGM\n"
    "  --stars       after the summary, the line of the frame's star measures as the viewer shows\n"
    "                it: stars found, their median half-flux radius, FWHM (in arcseconds too where\n"
    "                the header gives a pixel scale) and elongation, the sky's background and noise\n"
    "  --table       one tab-separated row for each frame (a folder PATH: its FITS frames, in the\n"
    "                viewer's list order), a header row first: file, date_obs, exptime, filter,\n"
    "                ccd_temp, width, height, stars, hfr, fwhm, fwhm_arcsec, elongation,\n"
    "                background, noise, error (NA where a value does not exist; error: the message of\n"
    "                a file that is not shown); the frames are measured on every core\n"
    "  --csv         with --table: comma-separated values instead\n"
    "  --threads N   with --stars or --table: use at most N cores (the default: every core);\n"
    "                --stars measures each frame on N threads, --table measures N frames at a\n"
    "                time, each on one thread\n"
    "  --help        show this help and exit\n"
    "\n"
    "A FILE of - is standard output: it then carries that file's bytes only, and the summary\n"
    "lines are not printed. A FILE that is a device or a named pipe is written as it stands; a\n"
    "symbolic link writes the file it points to. Any other FILE is replaced only when PATH was\n"
    "shown, and never left half-written.\n"
    "\n"
    "The counts view shows each value after BSCALE and BZERO as a whole-number sample, shifted\n"
    "into 0 to 65535 where needed: faithful for camera frames in counts. The range view spreads\n"
    "the values between the darkest and the brightest percent over 0 to 65535 and gives the\n"
    "levels in the frame's own values; auto takes it only where the counts view would hide the\n"
    "picture (fractions in a narrow range, or more than 1 % of the pixels clamped).\n"
    "\n"
    "Exit status: 0 when every PATH was shown, 1 when any was not a FITS file, failed to read\n"
    "or raised an error, or when an output could not be written, 2 for a usage error.\n";

// --levels' value (I: text) into scale's levels (O); false when it is none of them.
bool ParseLevels(const std::string& text, TScaleChoice& scale)
{
    // The named rules are matched as whole strings, so 1 means the percentile rule while 1.0
    // matches none of them and, having no colon, is refused.
    if (text == "1") scale.levels = TLevelsRule::OnePercent;
    else if (text == "0.5") scale.levels = TLevelsRule::HalfPercent;
    else if (text == "zscale") scale.levels = TLevelsRule::ZScale;
    else if (text == "minmax") scale.levels = TLevelsRule::MinMax;
    else {
        // LOW:HIGH, two numbers read the C way whatever the locale.
        const auto colon = text.find(':');
        if (colon == std::string::npos) return false;
        // The end pointer must reach the end of the text, so 12x is refused, and an empty side, as
        // in 100:, fails with an error code. from_chars also reads inf and nan, which is why the
        // value is tested for being finite.
        const auto number = [](std::string_view t, double& out) {
            const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), out);
            return error == std::errc() && end == t.data() + t.size() && std::isfinite(out);
        };
        // The split is at the first colon: 1:2:3 gives 1 and 2:3, and the second stops at its
        // colon and is refused. manualLow may already be written when the high side fails; Parse
        // then ends with a usage error, so the half-filled scale is not used.
        if (!number(std::string_view(text).substr(0, colon), scale.manualLow) ||
            !number(std::string_view(text).substr(colon + 1), scale.manualHigh))
            return false;
        scale.levels = TLevelsRule::Manual;
    }
    return true;
}

// The defaults are what a command line without options means. Parse fills this in and main only
// reads it.
struct Arguments {
    bool header = false;
    // Parse keeps the pixel numbers as given, counted from 1; whether they lie inside a frame is
    // known only once main has read it.
    std::vector<std::pair<std::int64_t, std::int64_t>> at; // pixels to read out, in the order given
    TView view = TView::Auto;
    bool fitsOrder = false; // --orient bottom
    bool colour = true;     // --color on
    TScaleChoice scale;     // --levels, --stretch, --invert
    bool stars = false;     // --stars
    bool table = false, csv = false; // --table, --csv
    // As --threads accepts 1 to 64 only, 0 also tells Parse that the option was not given.
    std::int32_t threads = 0;        // --threads (0: one per core)
    // An empty optional means the output was not asked for; one that is set holds a FILE that is
    // not empty, possibly - for standard output.
    std::optional<std::string> bmp, png, pgm;
    std::vector<std::string> paths;
};

// What the command line asks for, or why it cannot be done.
struct Parsed {
    Arguments args;
    bool help = false;
    std::string usageError; // empty when the command line is usable
};

// Works in two steps: the loop takes the arguments from left to right, then the checks below it
// compare options that may come in any order. The first error ends it, so an unknown option before
// --help is a usage error, while one after --help is not looked at.
Parsed Parse(int argc, char** argv)
{
    Parsed parsed;
    Arguments& args = parsed.args;
    // Stores the message and gives back a copy of parsed, so that return fail(...) leaves Parse in
    // one statement. The message must not be empty, since main takes an empty one for success.
    const auto fail = [&](std::string message) {
        parsed.usageError = std::move(message);
        return parsed;
    };
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The value of option name (I), given as NAME=VALUE or as the next argument (O: value);
        // false when the next argument is missing.
        const auto OptionValue = [&](std::string_view name, std::string& value) {
            // Callers let in only the bare name or the name followed by =, so a longer arg has its
            // value one past the equals sign: --at=3,4 has a name of 4 characters and its value
            // starts at index 5.
            if (arg.size() > name.size()) value = arg.substr(name.size() + 1);
            else if (i + 1 < argc) value = argv[++i];
            else return false;
            return true;
        };
        // A lone - and an empty argument are shorter than two characters and count as paths. After
        // -- everything does, which is how a file whose name starts with a dash can be given.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            args.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            // Returning here skips the checks after the loop, so --help works without a PATH.
            parsed.help = true;
            return parsed;
        } else if (arg == "--header") {
            args.header = true;
        } else if (arg == "--at" || arg.starts_with("--at=")) {
            std::string value;
            if (!OptionValue("--at", value)) return fail("option '--at' needs a pixel X,Y");
            const auto pixel = ParsePixel(value);
            if (!pixel) return fail("option '--at' takes a pixel X,Y of whole numbers from 1, not '" + value + "'");
            args.at.push_back(*pixel);
        } else if (arg == "--orient" || arg.starts_with("--orient=")) {
            std::string value;
            if (!OptionValue("--orient", value)) return fail("option '--orient' needs top or bottom");
            // A repeated option of this kind simply overwrites the earlier value, so the last one
            // counts; --at collects its values instead, and the three output options refuse a
            // second one.
            if (value == "top") args.fitsOrder = false;
            else if (value == "bottom") args.fitsOrder = true;
            else return fail("option '--orient' takes top or bottom, not '" + value + "'");
        } else if (arg == "--levels" || arg.starts_with("--levels=")) {
            std::string value;
            if (!OptionValue("--levels", value)) return fail("option '--levels' needs 1, 0.5, zscale, minmax or LOW:HIGH");
            if (!ParseLevels(value, args.scale))
                return fail("option '--levels' takes 1, 0.5, zscale, minmax or LOW:HIGH, not '" + value + "'");
        } else if (arg == "--stretch" || arg.starts_with("--stretch=")) {
            std::string value;
            if (!OptionValue("--stretch", value)) return fail("option '--stretch' needs linear, sqrt, log, asinh or histeq");
            const std::pair<const char*, TStretchFunction> names[] = {
                {"linear", TStretchFunction::Linear}, {"sqrt", TStretchFunction::SquareRoot},
                {"log", TStretchFunction::Logarithmic}, {"asinh", TStretchFunction::Asinh},
                {"histeq", TStretchFunction::Equalised}};
            // Comparing the std::string with the table's const char* compares the characters, not
            // the pointers. The names must match exactly, in lower case.
            const auto* found = std::find_if(std::begin(names), std::end(names), [&](const auto& n) { return value == n.first; });
            if (found == std::end(names))
                return fail("option '--stretch' takes linear, sqrt, log, asinh or histeq, not '" + value + "'");
            args.scale.stretch = found->second;
        } else if (arg == "--stars") {
            args.stars = true;
        } else if (arg == "--table") {
            args.table = true;
        } else if (arg == "--csv") {
            args.csv = true;
        } else if (arg == "--threads" || arg.starts_with("--threads=")) {
            std::string value;
            if (!OptionValue("--threads", value)) return fail("option '--threads' needs a number of cores");
            std::int32_t n = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
            // A number too large for 32 bits comes back as an error code, and 4x leaves the end
            // pointer before the x; both are refused, like 0 and 65.
            if (error != std::errc() || end != value.data() + value.size() || n < 1 || n > 64)
                return fail("option '--threads' takes a whole number from 1 to 64, not '" + value + "'");
            args.threads = n;
        } else if (arg == "--invert") {
            args.scale.invert = true;
        } else if (arg == "--color" || arg.starts_with("--color=")) {
            std::string value;
            if (!OptionValue("--color", value)) return fail("option '--color' needs on or off");
            if (value == "on") args.colour = true;
            else if (value == "off") args.colour = false;
            else return fail("option '--color' takes on or off, not '" + value + "'");
        } else if (arg == "--view" || arg.starts_with("--view=")) {
            std::string value;
            if (!OptionValue("--view", value)) return fail("option '--view' needs counts, range or auto");
            if (value == "counts") args.view = TView::Counts;
            else if (value == "range") args.view = TView::Range;
            else if (value == "auto") args.view = TView::Auto;
            else return fail("option '--view' takes counts, range or auto, not '" + value + "'");
        } else {
            // The three output options share this branch, with target pointing at the one field to
            // fill. Every argument that starts with a dash and matched nothing above ends here
            // too, so this is also where unknown options are caught.
            std::optional<std::string>* target = nullptr;
            std::string name = arg, value;
            // Only the first equals sign splits, so --bmp=a=b.bmp names the file a=b.bmp.
            const auto equals = arg.find('=');
            if (equals != std::string::npos) name = arg.substr(0, equals);
            if (name == "--bmp") target = &args.bmp;
            else if (name == "--png") target = &args.png;
            else if (name == "--pgm") target = &args.pgm;
            else return fail("unknown option '" + arg + "'");
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return fail("option '" + name + "' needs a FILE");
            }
            // Catches both --bmp= and an empty next argument, so that a set output always has a
            // name for the checks below and for TOutputFile.
            if (value.empty()) return fail("option '" + name + "' needs a FILE");
            if (target->has_value()) return fail("option '" + name + "' given twice");
            *target = value;
        }
    }
    // From here on the checks need the whole command line, as --csv may come before the --table it
    // belongs to.
    if (args.paths.empty()) return fail("no PATH given");
    if (args.csv && !args.table) return fail("--csv goes with --table");
    if (args.threads != 0 && !args.table && !args.stars) return fail("--threads goes with --stars or --table");
    if (args.table && (args.header || args.stars || !args.at.empty() || args.bmp || args.png || args.pgm))
        return fail("--table prints the table alone: no --header, --stars, --at, --bmp, --png or --pgm with it");
    const bool picture = args.bmp || args.png || args.pgm;
    // main commits each output once for every shown PATH, so a second PATH would write to the same
    // FILE again.
    if (picture && args.paths.size() != 1) return fail("--bmp, --png and --pgm take one PATH only");

    // No output may name an input or another output, and standard output takes one kind of bytes.
    std::vector<std::string> taken;
    // Each output is held against the inputs and against those taken before it, so every pair of
    // outputs is compared once. The pairs hold pointers to the optionals in args, which saves
    // copying them.
    for (const auto& [option, file] : {std::pair{"--bmp", &args.bmp}, std::pair{"--png", &args.png},
                                       std::pair{"--pgm", &args.pgm}}) {
        if (!file->has_value()) continue;
        // The name - stands for standard output and not for a file, so it is not held against the
        // inputs, only against the outputs already taken.
        if ((**file != "-" && NamesSameFile(**file, args.paths)) || NamesSameFile(**file, taken))
            return fail(std::string("output of ") + option + " '" + **file + "' names an input or another output");
        taken.push_back(**file);
    }
    // main prints the header listing without looking at whether standard output carries an output,
    // so this check is what keeps the listing out of the picture's bytes.
    if (args.header && std::find(taken.begin(), taken.end(), "-") != taken.end())
        return fail("--header lists on standard output, which an output '-' takes");
    // With an output on standard output main leaves the readout lines out, so the values asked for
    // would never be seen; the command line is refused instead.
    if (!args.at.empty() && std::find(taken.begin(), taken.end(), "-") != taken.end())
        return fail("--at prints on standard output, which an output '-' takes");
    return parsed;
}

// An output and the bytes it takes from a shown file (see Output.h).
struct Output {
    // The span that bytes gives back may point into the vector it was handed, so that vector has
    // to live until Commit has returned.
    TOutputFile file;
    std::function<std::span<const std::uint8_t>(const TSelection&, std::vector<std::uint8_t>&)> bytes;
};

} // namespace

// The order matters: the command line is settled first, then the outputs are opened, then the
// message hook is set, and only then is a frame read. A file that fails sets status to 1 and the
// loop goes on with the next; a usage error ends the run with 2.
int main(int argc, char** argv)
{
    const Parsed parsed = Parse(argc, argv);
    if (parsed.help) {
        std::cout << kUsage;
        return 0;
    }
    if (!parsed.usageError.empty()) {
        std::cerr << "nebulo-info: " << parsed.usageError << "\n" << kUsage;
        return 2;
    }
    const Arguments& args = parsed.args;
    // Leaves before any output is opened, as Parse allows none with --table. Folders are expanded
    // to their frames here, threads becomes the number of workers (0 lets PrintNightTable count
    // the cores), and its result is the exit status.
    if (args.table) return PrintNightTable(TableFrames(args.paths), args.csv ? ',' : '\t', args.threads);

    // Every output is made ready before anything is read: a file that cannot be written is told
    // at once, and a temporary file is removed on every way out, an interrupt included.
    RemoveTemporariesOnSignals();
    std::vector<Output> outputs;
    try {
        if (args.bmp) outputs.push_back({TOutputFile(*args.bmp), BitmapBytes});
        // The bytes function is kept in a std::function, which must be copyable, so the large
        // buffer is held by a shared_ptr. fitsOrder is captured by value and the buffer lives as
        // long as its Output.
        if (args.png)
            outputs.push_back({TOutputFile(*args.png), [fitsOrder = args.fitsOrder, large = std::make_shared<TLargeBytes>()](
                                                           const TSelection& selection, std::vector<std::uint8_t>& room) {
                                   return PngBytes(selection, fitsOrder, room, *large);
                               }});
        if (args.pgm) outputs.push_back({TOutputFile(*args.pgm), PgmBytes});
    } catch (const OutputError& e) {
        std::cerr << "nebulo-info: " << e.what() << "\n";
        return 1;
    }
    // Standard output carries an output's bytes and nothing else.
    const bool quiet = std::any_of(outputs.begin(), outputs.end(), [](const Output& o) { return o.file.IsStandardOutput(); });

    // Must be set before the first RunSelection, so that messages raised while a file is read go
    // to standard error and do not mix with the summary lines.
    SetMessageHook([](const std::string& text, MessageKind) { std::cerr << "nebulo-info: " << text << "\n"; });

    // With --at, standard output is held until every file was read: a pixel outside a later frame
    // is a usage error, after which nothing is printed.
    std::ostringstream held;
    // All text for standard output in the loop has to go through out; a line sent straight to
    // std::cout would appear even when a later --at pixel ends the run with a usage error.
    std::ostream& out = args.at.empty() ? std::cout : held;

    int status = 0;
    bool first = true;
    for (const std::string& path : args.paths) {
        // One PATH gets no heading, so its output is the bare lines. Headings cannot get into a
        // picture's bytes, since Parse allows an output with a single PATH only.
        if (args.paths.size() > 1) {
            if (!first) out << "\n";
            out << "==> " << path << " <==\n";
        }
        first = false;
        // Puts the heading out before the file is read, so that messages on standard error appear
        // under the file they belong to when both streams go to one terminal.
        out.flush();

        // Made anew for each PATH, so nothing of a frame that failed or was shown before is left
        // in them.
        TSelection selection;
        TFrameProbe probe;
        // The samples for --pgm, and for --bmp where another scale draws the shown bitmap (the
        // display bitmap is then drawn from them).
        const bool keepSamples =
            args.stars || args.pgm.has_value() || (args.bmp.has_value() && !IsDefaultScale(args.scale));
        std::vector<std::string> readouts;
        try {
            // The probe is filled only where --at or --stars needs it; otherwise the overload
            // without one is used.
            if (args.at.empty() && !args.stars) {
                RunSelection(path, selection, keepSamples, args.view, nullptr, args.colour, args.scale);
            } else {
                RunSelection(path, selection, probe, keepSamples, args.view, args.colour, args.scale);
                for (const auto& [x, y] : args.at) {
                    // Without a ready probe there is no size to test a pixel against, so the
                    // readouts are left out and the outcome below decides the status.
                    if (!probe.Ready()) break;
                    // Pixel numbers start at 1, so the last column equals the width: in a frame
                    // 100 wide, x = 100 is read and 101 is refused. Numbers below 1 were already
                    // refused by Parse.
                    if (x > probe.Width() || y > probe.Height()) {
                        std::cerr << "nebulo-info: pixel " << x << "," << y << " of --at lies outside the frame of " << path
                                  << ", which is " << probe.Width() << " x " << probe.Height() << " pixels\n"
                                  << kUsage;
                        // Leaving here drops held unprinted, so standard output stays empty even
                        // when earlier files were read without trouble.
                        return 2;
                    }
                    readouts.push_back(ReadoutLineWithDegrees(probe, x, y));
                }
            }
        } catch (const std::exception& e) {
            // The status is kept and the next PATH still gets its turn; continue also skips the
            // commits, so no output is written from a selection that was not finished.
            out.flush();
            std::cerr << "nebulo-info: " << e.what() << "\n";
            status = 1;
            continue;
        }
        // The star measures' line follows the summary (the frame's own: its first plane, a
        // mosaic on its superpixels, whatever --color says).
        std::string starsLine;
        // A file that was not shown has no frame to measure; starsLine then stays empty and is not
        // printed. The samples are there because --stars sets keepSamples above.
        if (args.stars && selection.outcome == TSelectionOutcome::Shown) {
            TStarMeasures measures;
            MeasureStars(StarFrameOf(selection), measures, nullptr, args.threads); // 0: one thread per core
            // A null world is passed when the probe is not ready, so the pixel scale then has only
            // the frame's size and the header lines to come from.
            starsLine = StarsLine(measures, PixelScale(probe.Ready() ? &probe.World() : nullptr, selection.width,
                                                       selection.height, HeaderLines, HeaderLineCount));
        }
        if (!quiet) {
            for (const auto& line : selection.lines) out << line << "\n";
            if (!starsLine.empty()) out << starsLine << "\n";
            for (const auto& line : readouts) out << line << "\n";
        }
        // With quiet on, the lines saying why nothing was shown were held back above, so they go
        // to standard error here. The continue comes before the commits, which leaves an existing
        // FILE as it was.
        if (selection.outcome != TSelectionOutcome::Shown) {
            if (quiet)
                for (const auto& line : selection.lines) std::cerr << "nebulo-info: " << line << "\n";
            status = 1;
            continue;
        }
        if (args.header) {
            // HeaderLines and HeaderLineCount are not part of selection, so the listing has to be
            // made in this pass of the loop, before the next PATH is read.
            for (const auto& line : HeaderListing(HeaderLines, HeaderLineCount)) out << Latin1ToUtf8(line) << "\n";
        }
        out.flush();
        // Each output has its own try block, so one that cannot be written sets the status but
        // does not keep the others from being written.
        for (auto& output : outputs) {
            try {
                std::vector<std::uint8_t> room;
                output.file.Commit(output.bytes(selection, room));
            } catch (const std::exception& e) {
                std::cerr << "nebulo-info: " << e.what() << "\n";
                status = 1;
            }
        }
    }
    // Reached only when no --at pixel lay outside its frame; files that failed to read do not stop
    // the held text from being printed.
    if (!args.at.empty()) std::cout << held.str() << std::flush;
    return status;
}
