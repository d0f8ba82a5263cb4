#include "platform/WorkerProcess.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace nebulo {

// Sets up the worker's side in the child.
struct TWorkerStart {
    static void Begin(TWorkerSide& side, int socket, std::span<std::uint8_t> shared, std::uint64_t startMemory)
    {
        side.socket_ = socket;
        side.shared_ = shared;
        side.startMemory_ = startMemory;
    }
};

namespace {

// A worker that ran out of memory in C++ code (std::bad_alloc) ends with this status.
constexpr int kOutOfMemoryStatus = 86;
// One that failed to start ends with this one.
constexpr int kNoStartStatus = 87;
// No message is longer (the worker's own code counts its bytes; a longer one is damage).
constexpr std::uint64_t kLargestMessage = std::uint64_t{1} << 30;

std::function<void(std::string_view)>& TestHook()
{
    static std::function<void(std::string_view)> hook;
    return hook;
}

// Each message is its length (8 bytes, the machine's order), then its bytes, sent together.
bool SendMessage(int socket, std::string_view message)
{
    const std::uint64_t length = message.size();
    iovec parts[2] = {{const_cast<std::uint64_t*>(&length), sizeof length}, {const_cast<char*>(message.data()), message.size()}};
    msghdr header{};
    header.msg_iov = parts;
    header.msg_iovlen = 2;
    while (header.msg_iovlen > 0) {
        const ssize_t sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        auto done = static_cast<std::size_t>(sent);
        while (header.msg_iovlen > 0 && done >= header.msg_iov->iov_len) {
            done -= header.msg_iov->iov_len;
            ++header.msg_iov;
            --header.msg_iovlen;
        }
        if (header.msg_iovlen > 0) {
            header.msg_iov->iov_base = static_cast<char*>(header.msg_iov->iov_base) + done;
            header.msg_iov->iov_len -= done;
        }
    }
    return true;
}

// message (O): the first whole message in inbox (I/O, the bytes received and not yet taken),
// taken out of it. False while inbox holds no whole message; a length beyond most is damage,
// told by setting tooLong.
bool TakeMessage(std::string& inbox, std::string& message, bool& tooLong)
{
    std::uint64_t length = 0;
    if (inbox.size() < sizeof length) return false;
    std::memcpy(&length, inbox.data(), sizeof length);
    if (length > kLargestMessage) {
        tooLong = true;
        return false;
    }
    if (inbox.size() - sizeof length < length) return false;
    message.assign(inbox, sizeof length, static_cast<std::size_t>(length));
    inbox.erase(0, sizeof length + static_cast<std::size_t>(length));
    return true;
}

// Bytes received are taken in pieces of up to this size.
constexpr std::size_t kReceivePiece = std::size_t{64} << 10;

// The bytes of the data segment and private writable mappings, which RLIMIT_DATA bounds (the
// VmData line of /proc/self/status, in kB); 0 when it cannot be read.
std::uint64_t DataBytes()
{
    const int file = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (file < 0) return 0;
    char text[4096];
    std::size_t size = 0;
    for (ssize_t got; size < sizeof text - 1 && (got = ::read(file, text + size, sizeof text - 1 - size)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        size += static_cast<std::size_t>(got);
    }
    ::close(file);
    text[size] = '\0';
    const char* line = std::strstr(text, "\nVmData:");
    if (line == nullptr) return 0;
    std::uint64_t kilobytes = 0;
    for (const char* c = line + 8; *c != '\0' && *c != '\n'; ++c)
        if (*c >= '0' && *c <= '9') kilobytes = kilobytes * 10 + static_cast<std::uint64_t>(*c - '0');
    return kilobytes << 10;
}

// The worker's start in the child: ended with the parent, default handling of the signals that
// end it, output led nowhere, numbers in the "C" locale; then its work. It ends with _exit:
// nothing the parent registered to run at exit runs, no stdio buffer it had is written.
[[noreturn]] void RunWorker(pid_t parent, int socket, std::span<std::uint8_t> shared, std::uint64_t memory,
                            const std::function<void(TWorkerSide&)>& work, TWorkerSide& side)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(kNoStartStatus);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU, SIGPIPE, SIGTERM})
        ::sigaction(signal, &fallback, nullptr);
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) {
        ::dup2(nowhere, STDOUT_FILENO);
        ::dup2(nowhere, STDERR_FILENO);
    }
    // Only this thread runs in the child: the locale is its own.
    const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c != static_cast<locale_t>(nullptr)) ::uselocale(c);
    try {
        TWorkerStart::Begin(side, socket, shared, DataBytes());
        side.LimitMemory(memory);
        work(side);
    } catch (const std::bad_alloc&) {
        ::_exit(kOutOfMemoryStatus);
    } catch (...) {
        ::_exit(kNoStartStatus);
    }
    ::_exit(0);
}

} // namespace

void SetWorkerTestHook(std::function<void(std::string_view message)> hook) { TestHook() = std::move(hook); }

bool TWorkerSide::Receive(std::string& message)
{
    bool tooLong = false;
    while (!TakeMessage(inbox_, message, tooLong)) {
        if (tooLong) return false;
        char piece[kReceivePiece];
        const ssize_t got = ::read(socket_, piece, sizeof piece);
        if (got > 0) inbox_.append(piece, static_cast<std::size_t>(got));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
    }
    if (TestHook()) TestHook()(message);
    return true;
}

void TWorkerSide::Send(std::string_view message)
{
    if (!SendMessage(socket_, message)) ::_exit(0); // the parent is gone
}

void TWorkerSide::LimitMemory(std::uint64_t bytes)
{
    if (startMemory_ == 0) return; // unknown: no bound that could be wrong
    rlimit limit{};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0) return;
    const std::uint64_t wanted = startMemory_ + std::min<std::uint64_t>(bytes, UINT64_MAX - startMemory_);
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_DATA, &limit);
}

void TWorkerSide::LimitTime(std::chrono::seconds seconds)
{
    rusage used{};
    rlimit limit{};
    if (::getrusage(RUSAGE_SELF, &used) != 0 || ::getrlimit(RLIMIT_CPU, &limit) != 0) return;
    // Whole seconds used, rounded up, then the allowance, and one second more: a limit already
    // set within that second stays, so that most requests cost no system call here.
    const auto spent = static_cast<std::uint64_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                       (used.ru_utime.tv_usec + used.ru_stime.tv_usec > 0 ? 1 : 0);
    const std::uint64_t wanted = spent + static_cast<std::uint64_t>(std::max<std::chrono::seconds::rep>(seconds.count(), 1));
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= wanted && limit.rlim_cur <= wanted + 1) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted + 1 : std::min<rlim_t>(wanted + 1, limit.rlim_max);
    ::setrlimit(RLIMIT_CPU, &limit);
}

TWorkerProcess::TWorkerProcess(std::size_t sharedBytes, std::uint64_t memory, std::function<void(TWorkerSide&)> work)
{
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        throw WorkerFailure(std::string("could not be started (") + std::strerror(errno) + ")");
    void* shared = sharedBytes == 0 ? nullptr
                                    : ::mmap(nullptr, sharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        const int error = errno;
        ::close(sockets[0]);
        ::close(sockets[1]);
        throw WorkerFailure(std::string("could not be started (") + std::strerror(error) + ")");
    }
    shared_ = {static_cast<std::uint8_t*>(shared), shared == nullptr ? 0 : sharedBytes};
    TWorkerSide side; // made before the fork: the child allocates nothing before its work
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(sockets[0]); // the parent's end, as made here: the parent's own files stay open
        RunWorker(parent, sockets[1], shared_, memory, work, side);
    }
    const int error = errno;
    ::close(sockets[1]);
    if (pid < 0) {
        ::close(sockets[0]);
        if (!shared_.empty()) ::munmap(shared_.data(), shared_.size());
        throw WorkerFailure(std::string("could not be started (") + std::strerror(error) + ")");
    }
    pid_ = pid;
    socket_ = sockets[0];
}

TWorkerProcess::~TWorkerProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (socket_ >= 0) ::close(socket_);
    if (!shared_.empty()) ::munmap(shared_.data(), shared_.size());
}

void TWorkerProcess::Fail(std::string what)
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    failure_ = std::move(what);
    throw WorkerFailure(failure_);
}

// The worker closed its side: it is ending or has ended; its exit status tells why. A SIGKILL
// sent now changes nothing of a status already set.
void TWorkerProcess::Ended()
{
    if (pid_ <= 0) throw WorkerFailure(failure_);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU) Fail("ran out of time");
        const char* name = ::sigdescr_np(signal);
        Fail("stopped with signal " + std::to_string(signal) + (name != nullptr ? std::string(" (") + name + ")" : ""));
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == kOutOfMemoryStatus) Fail("ran past its memory limit");
    if (code == 0) Fail("ended before it answered");
    Fail("stopped with exit status " + std::to_string(code));
}

void TWorkerProcess::Send(std::string_view message)
{
    if (pid_ <= 0) throw WorkerFailure(failure_);
    if (!SendMessage(socket_, message)) Ended();
}

void TWorkerProcess::Receive(std::string& message, std::chrono::milliseconds timeout)
{
    if (pid_ <= 0) throw WorkerFailure(failure_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool tooLong = false;
    while (!TakeMessage(inbox_, message, tooLong)) {
        if (tooLong) Fail("sent a message that no worker sends");
        char piece[kReceivePiece];
        const ssize_t got = ::recv(socket_, piece, sizeof piece, MSG_DONTWAIT);
        if (got > 0) {
            inbox_.append(piece, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) Ended();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) Fail("ran out of time");
        pollfd wait{socket_, POLLIN, 0};
        ::poll(&wait, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count() + 1, 1 << 30)));
    }
}

} // namespace nebulo
