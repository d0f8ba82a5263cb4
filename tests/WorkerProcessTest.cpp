// The worker process that contains cfitsio's decompression: what it gives back when it works,
// and how each way of going wrong (a crash, a loop, memory without end, an early end) comes back
// to the parent as a few words, in time, with the worker collected.
#include "platform/WorkerProcess.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace nebulo {
namespace {

using namespace std::chrono_literals;

// No child of the test process is left, running or not yet collected.
bool NoChildLeft()
{
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// A worker that answers each message with it upper-cased and writes it into the shared memory.
TEST(WorkerProcess, AnswersThroughTheSocketAndTheSharedMemory)
{
    {
        TWorkerProcess worker(4096, 64 << 20, [](TWorkerSide& side) {
            std::string message;
            while (side.Receive(message)) {
                for (char& c : message) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                std::memcpy(side.Shared().data(), message.data(), std::min(message.size(), side.Shared().size()));
                side.Send(message);
            }
        });
        ASSERT_EQ(worker.Shared().size(), 4096u);
        std::string answer;
        for (const std::string& message : {std::string("first"), std::string(300000, 'x'), std::string()}) {
            worker.Send(message);
            worker.Receive(answer, 10s);
            std::string upper = message;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(answer, upper);
            if (message.size() <= 4096) {
                EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(worker.Shared().data()), upper.size()), upper);
            }
        }
    }
    EXPECT_TRUE(NoChildLeft());
}

struct FailureCase {
    const char* what;
    void (*work)(TWorkerSide&);
    std::chrono::milliseconds timeout;
    const char* words; // what the failure says, from its start
};

void Crash(TWorkerSide&)
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}
void Abort(TWorkerSide&) { std::abort(); }
void Loop(TWorkerSide&)
{
    for (;;) ::pause();
}
void Spin(TWorkerSide& side)
{
    side.LimitTime(1s);
    for (;;) asm volatile("" ::: "memory"); // work the optimiser cannot drop
}
void TakeMemory(TWorkerSide& side)
{
    side.LimitMemory(64 << 20);
    std::vector<std::vector<char>> blocks;
    for (;;) blocks.emplace_back(std::size_t{1} << 20, 'x');
}
void ExitEarly(TWorkerSide&) { ::_exit(3); }
void Return(TWorkerSide&) {}
void Throw(TWorkerSide&) { throw std::runtime_error("not to be seen"); }

// Each way a worker goes wrong, told in its words within its limits; the worker collected.
TEST(WorkerProcess, EveryWayOfEndingEarlyIsToldAndCollected)
{
    const FailureCase cases[] = {
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer takes the fault and ends the worker with its own report and status.
        {"crash", Crash, 10s, "stopped with exit status 1"},
#else
        {"crash", Crash, 10s, "stopped with signal 11 (Segmentation fault)"},
#endif
        {"abort", Abort, 10s, "stopped with signal 6 (Aborted)"},
        {"loop", Loop, 300ms, "ran out of time"},
        {"spin", Spin, 30s, "ran out of time"},
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer out of memory stalls in its own report: the deadline ends it.
        {"memory", TakeMemory, 5s, "ran out of time"},
#else
        {"memory", TakeMemory, 5s, "ran past its memory limit"},
#endif
        {"exit", ExitEarly, 10s, "stopped with exit status 3"},
        {"return", Return, 10s, "ended before it answered"},
        {"throw", Throw, 10s, "stopped with exit status 87"},
    };
    for (const FailureCase& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        {
            TWorkerProcess worker(0, 256 << 20, c.work);
            std::string answer;
            try {
                worker.Send("go");
                worker.Receive(answer, c.timeout);
                ADD_FAILURE() << c.what << ": an answer came";
            } catch (const WorkerFailure& failure) {
                EXPECT_STREQ(failure.what(), c.words) << c.what;
            }
            EXPECT_TRUE(NoChildLeft()) << c.what << ": collected as soon as it failed";
            // Later use tells the same.
            try {
                worker.Receive(answer, 10ms);
                ADD_FAILURE() << c.what;
            } catch (const WorkerFailure& failure) {
                EXPECT_STREQ(failure.what(), c.words) << c.what;
            }
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, c.timeout + 5s) << c.what;
    }
    EXPECT_TRUE(NoChildLeft());
}

// A worker left running when its parent ends is ended with it.
TEST(WorkerProcess, EndsWithItsParent)
{
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t middle = ::fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        ::close(pipe[0]);
        auto* worker = new TWorkerProcess(0, 64 << 20, [](TWorkerSide& side) {
            const std::string pid = std::to_string(::getpid());
            side.Send(pid);
            for (;;) ::pause();
        });
        std::string pid;
        worker->Receive(pid, 10s);
        if (::write(pipe[1], pid.data(), pid.size()) < 0) ::_exit(2);
        ::_exit(0); // the worker is neither ended nor collected here
    }
    ::close(pipe[1]);
    char text[32] = {};
    const ssize_t got = ::read(pipe[0], text, sizeof text - 1);
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(middle, &status, 0), middle);
    ASSERT_GT(got, 0);
    const pid_t worker = std::atoi(text);
    ASSERT_GT(worker, 0);
    // Gone, or a zombie waiting for whoever took it over.
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        std::ifstream stat("/proc/" + std::to_string(worker) + "/stat");
        std::string pid, name, state;
        ended = !(stat >> pid >> name >> state) || state == "Z" || state == "X";
        if (!ended) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended) << "worker " << worker << " still runs";
    if (!ended) ::kill(worker, SIGKILL);
}

// The worker reads and writes numbers in the "C" locale, whatever the program's locale (cfitsio
// parses the header's values in the worker). The locale with a decimal comma is built for the
// test with localedef into a folder of its own.
TEST(WorkerProcess, NumbersInTheCLocale)
{
    const bool ran = test::WithCommaLocale(LC_NUMERIC, [&] {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        EXPECT_STREQ(text, "0,5") << "the locale is in force";
        TWorkerProcess worker(0, 64 << 20, [](TWorkerSide& side) {
            std::string message;
            side.Receive(message);
            char line[64];
            std::snprintf(line, sizeof line, "%.1f %.2f", 0.5, std::strtod(message.c_str(), nullptr));
            side.Send(line);
        });
        std::string answer;
        worker.Send("2.25");
        worker.Receive(answer, 10s);
        EXPECT_EQ(answer, "0.5 2.25");
    });
    if (!ran) GTEST_SKIP() << "no locale with a decimal comma could be built (localedef and the locales package)";
}

} // namespace
} // namespace nebulo
