// The viewer's command line: what each form asks for, and the real program's answers to the
// forms that end before any window opens (no display needed).
#include "app/CommandLine.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nebulo {
namespace {

using Args = std::vector<std::string>;

TCommandLine Parse(const Args& args)
{
    std::vector<const char*> argv{"nebulo"};
    for (const auto& arg : args) argv.push_back(arg.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, EachFormAndWhatItAsksFor)
{
    struct Case {
        Args args;
        TCommandAction action;
        bool hasPath;
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {{}, TCommandAction::Run, false, "", ""},
        {{"/data/night"}, TCommandAction::Run, true, "/data/night", ""},
        {{"m51.fit"}, TCommandAction::Run, true, "m51.fit", ""},
        {{"caf\xE9.fit"}, TCommandAction::Run, true, "caf\xE9.fit", ""},
        {{"-"}, TCommandAction::Run, true, "-", ""},
        {{"--", "-dark.fit"}, TCommandAction::Run, true, "-dark.fit", ""},
        {{"--", "--help"}, TCommandAction::Run, true, "--help", ""},
        {{"--help"}, TCommandAction::Help, false, "", ""},
        {{"--version"}, TCommandAction::Version, false, "", ""},
        {{"m51.fit", "--version"}, TCommandAction::Version, true, "m51.fit", ""},
        {{"--bogus"}, TCommandAction::UsageError, false, "", "unknown option '--bogus'"},
        {{"-style"}, TCommandAction::UsageError, false, "", "unknown option '-style'"},
        {{"--bogus", "--help"}, TCommandAction::UsageError, false, "", "unknown option '--bogus'"},
        {{"a.fit", "b.fit"}, TCommandAction::UsageError, true, "a.fit", "more than one PATH given"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) shown += " [" + arg + "]";
        SCOPED_TRACE("nebulo" + shown);
        const TCommandLine line = Parse(c.args);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.hasPath, c.hasPath);
        EXPECT_EQ(line.path, c.path);
        EXPECT_EQ(line.error, c.error);
    }
}

// The real program, with neither a display nor a Qt platform named: the help and the version
// print and exit 0, a usage error prints the usage to standard error and exits 2. Creating the
// GUI application without a display would abort instead.
TEST(CommandLine, TheProgramAnswersWithoutADisplay)
{
    const std::string usage(kViewerUsage);
    ASSERT_EQ(usage.rfind("Usage: nebulo [--] [PATH]\n", 0), 0u);
    struct Case {
        Args args;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"--version"}, 0, std::string("nebulo ") + NEBULO_PROJECT_VERSION + "\n", ""},
        {{"--version", "--bogus"}, 0, std::string("nebulo ") + NEBULO_PROJECT_VERSION + "\n", ""},
        {{"--bogus"}, 2, "", "nebulo: unknown option '--bogus'\n" + usage},
        {{"-platform", "offscreen"}, 2, "", "nebulo: unknown option '-platform'\n" + usage},
        {{"a.fit", "b.fit"}, 2, "", "nebulo: more than one PATH given\n" + usage},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) shown += " " + arg;
        SCOPED_TRACE("nebulo" + shown);
        Args argv = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", NEBULO_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const test::ProcessResult result = test::RunProcess(argv);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

} // namespace
} // namespace nebulo
