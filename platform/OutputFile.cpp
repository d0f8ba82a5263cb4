#include "platform/OutputFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nebulo {

namespace {

// The temporary files still pending, where a signal handler can reach them: fixed slots of
// plain characters, each marked in use only once its path is complete.
struct PendingSlot {
    std::atomic<bool> used{false};
    char path[PATH_MAX + 1] = {};
};
std::array<PendingSlot, 8> pendingSlots;

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flags");

int Remember(const std::string& path)
{
    if (path.size() > PATH_MAX) return -1;
    for (std::size_t i = 0; i < pendingSlots.size(); ++i) {
        PendingSlot& slot = pendingSlots[i];
        if (slot.used.load()) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.used.store(true);
        return static_cast<int>(i);
    }
    return -1; // more outputs than slots: this one is removed only on a normal way out
}

void Forget(int slot)
{
    if (slot >= 0) pendingSlots[static_cast<std::size_t>(slot)].used.store(false);
}

extern "C" void RemovePendingAndEnd(int signal)
{
    for (PendingSlot& slot : pendingSlots)
        if (slot.used.load()) ::unlink(slot.path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// SIGINT and SIGTERM held back while it lives, then delivered (the handler removes the pending
// temporary files).
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld()
    {
        const int error = errno; // the caller reports the failed creation's errno
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = error;
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

// The folder part and the file name part of a path ("." for a bare name).
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A new file ".NAME.XXXXXX" beside path, created with mode 0666 so that the umask applies as it
// would to any new file. Gives the descriptor and sets temporary, or -1 with errno set.
int CreateBeside(const std::string& path, std::string& temporary)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    const auto [folder, name] = SplitPath(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = (folder == "/" ? "" : folder) + "/." + name + ".";
        for (int i = 0; i < 6; ++i) candidate += kLetters[random() % (sizeof kLetters - 1)];
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            temporary = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

} // namespace

TOutputFile::TOutputFile(std::string target) : target_(std::move(target))
{
    if (target_ == "-") {
        kind_ = Kind::StandardOutput;
        return;
    }
    destination_ = target_;
    struct stat info {};
    if (::lstat(target_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // The link stays; what it points to is written.
        char resolved[PATH_MAX];
        if (::realpath(target_.c_str(), resolved) == nullptr) {
            if (errno == ENOENT) Fail("dangling symbolic link");
            Fail(std::strerror(errno));
        }
        destination_ = resolved;
    }
    const bool exists = ::stat(destination_.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) Fail(std::strerror(errno));
    if (exists && S_ISDIR(info.st_mode)) Fail("it is a directory");
    if (exists && !S_ISREG(info.st_mode)) {
        // A device, a pipe or a socket: written as it stands when there is something to write.
        kind_ = Kind::AsItStands;
        if (::access(destination_.c_str(), W_OK) != 0) Fail(std::strerror(errno));
        return;
    }
    {
        // An interrupt between creating the temporary file and noting it where the signal
        // handler looks would leave the file behind: the two steps are one for the signals.
        SignalsHeld held;
        fd_ = CreateBeside(destination_, temporary_);
        if (fd_ >= 0) slot_ = Remember(temporary_);
    }
    if (fd_ < 0) Fail(std::strerror(errno));
    // Replacing a file keeps its permissions, as writing into it would.
    if (exists && ::fchmod(fd_, info.st_mode & 07777) != 0) {
        const int error = errno;
        RemoveTemporary();
        Fail(std::strerror(error));
    }
}

TOutputFile::TOutputFile(TOutputFile&& other) noexcept
    : target_(std::move(other.target_)), destination_(std::move(other.destination_)),
      temporary_(std::exchange(other.temporary_, std::string())), fd_(std::exchange(other.fd_, -1)),
      slot_(std::exchange(other.slot_, -1)), kind_(other.kind_)
{
}

TOutputFile::~TOutputFile() { RemoveTemporary(); }

void TOutputFile::RemoveTemporary()
{
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    // Removed before it is forgotten: a signal in between removes it once more, harmlessly.
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    Forget(std::exchange(slot_, -1));
    temporary_.clear();
}

void TOutputFile::Fail(const std::string& reason) const
{
    if (kind_ == Kind::StandardOutput) throw OutputError("cannot write to standard output: " + reason);
    throw OutputError("cannot write '" + target_ + "': " + reason);
}

void TOutputFile::Commit(std::span<const std::uint8_t> bytes)
{
    int fd = fd_;
    if (kind_ == Kind::StandardOutput) {
        fd = STDOUT_FILENO;
    } else if (kind_ == Kind::AsItStands) {
        fd = ::open(destination_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) Fail(std::strerror(errno));
    } else if (fd < 0) {
        Fail("already written");
    }

    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }

    if (kind_ == Kind::StandardOutput) {
        if (error != 0) Fail(std::strerror(error));
        return;
    }
    if (kind_ == Kind::AsItStands) {
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) Fail(std::strerror(error));
        return;
    }
    if (::close(std::exchange(fd_, -1)) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary_.c_str(), destination_.c_str()) != 0) error = errno;
    if (error != 0) {
        RemoveTemporary();
        Fail(std::strerror(error));
    }
    Forget(std::exchange(slot_, -1));
    temporary_.clear();
}

void RemoveTemporariesOnSignals()
{
    struct sigaction action {};
    action.sa_handler = RemovePendingAndEnd;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    for (const int signal : {SIGINT, SIGTERM}) {
        // A signal the program was started to ignore stays ignored.
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

namespace fs = std::filesystem;

bool NamesSameFile(const std::string& path, const std::vector<std::string>& others)
{
    if (path == "-") return std::find(others.begin(), others.end(), path) != others.end();
    std::error_code error;
    const fs::path mine = fs::weakly_canonical(path, error);
    for (const auto& other : others) {
        if (other == "-") continue;
        std::error_code e1, e2;
        if (fs::exists(path, e1) && fs::exists(other, e2) && fs::equivalent(path, other, error)) return true;
        const fs::path theirs = fs::weakly_canonical(other, error);
        if (!mine.empty() && mine == theirs) return true;
    }
    return false;
}

} // namespace nebulo
