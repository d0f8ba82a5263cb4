// Work on untrusted data in a child process of its own, so that a library that crashes, loops or
// takes memory without bound on damaged input ends the child, never the program. The parent
// forks the worker, shares a block of memory with it (mapped before the fork, so both see the
// same pages) and talks to it in messages over a socket pair; the worker runs with limits on
// its memory and its processor time, and the parent waits for each answer no longer than it
// says. Whatever ends the worker early is told by WorkerFailure in a few plain words.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nebulo {

// The worker ended or was ended before it answered. what(): what happened, words that follow
// "the decompressor " or the like: "stopped with signal 11 (Segmentation fault)", "ran out of
// time", "ran past its memory limit", "stopped with exit status 1".
class WorkerFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The worker's side, handed to the function it runs.
class TWorkerSide {
public:
    // The memory shared with the parent.
    std::span<std::uint8_t> Shared() const { return shared_; }
    // message (O): the parent's next message. False when the parent has closed its side (the
    // worker then ends).
    bool Receive(std::string& message);
    // One message to the parent.
    void Send(std::string_view message);
    // From now on the worker may take bytes (I) more memory than it held when it started (its
    // data segment and private mappings; a request beyond fails as if memory had run out), and
    // seconds (I) more processor time than it has used so far, give or take a second (beyond, the
    // system ends it).
    void LimitMemory(std::uint64_t bytes);
    void LimitTime(std::chrono::seconds seconds);

private:
    friend struct TWorkerStart;
    int socket_ = -1;
    std::span<std::uint8_t> shared_;
    std::uint64_t startMemory_ = 0; // bytes of the data segment at the start; 0: not known
    std::string inbox_;             // bytes received, not yet taken as messages
};

// A worker process. It runs work(side) and ends when work returns (or throws); std::bad_alloc
// thrown by work is told as having run past the memory limit. Before work runs, the worker has
// the "C" locale for numbers in its thread, its standard output and error lead nowhere (the
// parent's may be a pipe that a reader parses), and it is ended with the parent.
class TWorkerProcess {
public:
    // sharedBytes (I): size of the block shared with the worker. memory (I): the worker's first
    // memory limit, as TWorkerSide::LimitMemory. Raises WorkerFailure when no process can be made.
    TWorkerProcess(std::size_t sharedBytes, std::uint64_t memory, std::function<void(TWorkerSide&)> work);
    // Ends the worker (at once) and collects its exit, leaving no zombie behind.
    ~TWorkerProcess();
    TWorkerProcess(const TWorkerProcess&) = delete;
    TWorkerProcess& operator=(const TWorkerProcess&) = delete;

    std::span<std::uint8_t> Shared() const { return shared_; }
    // One message to the worker. Raises WorkerFailure when the worker has ended.
    void Send(std::string_view message);
    // message (O): the worker's next message, waited for no longer than timeout (I). When the
    // worker ends instead, or the time runs out (the worker is then ended), raises WorkerFailure
    // saying what happened; later calls raise it again.
    void Receive(std::string& message, std::chrono::milliseconds timeout);

private:
    [[noreturn]] void Fail(std::string what);
    [[noreturn]] void Ended();

    int pid_ = -1;
    int socket_ = -1;
    std::span<std::uint8_t> shared_;
    std::string failure_; // set once the worker has ended
    std::string inbox_;   // bytes received, not yet taken as messages
};

// Test hook: called in every worker with each message it receives, before its work sees it;
// tests make a worker crash, loop or take memory at a chosen point with it. Null by default.
void SetWorkerTestHook(std::function<void(std::string_view message)> hook);

} // namespace nebulo
