#include "platform/SetAside.h"

#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nebulo {

namespace {

TMoveTrial moveTrial;

// The most numbers tried for one name before the rejected folder counts as full.
constexpr int kMostNumbers = 1'000'000;

// What MoveEntry gives when the entry at the old name is no longer the file that was checked.
constexpr int kChanged = -1;

// The endings that are one extension together: a compressed FITS file's.
constexpr std::string_view kWholeEndings[] = {".fits.gz", ".fit.gz", ".fts.gz", ".fits.fz", ".fit.fz", ".fts.fz"};

bool EndsWithAnyCase(std::string_view name, std::string_view ending)
{
    if (name.size() < ending.size()) return false;
    return std::equal(ending.begin(), ending.end(), name.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                      });
}

// Where name's extension begins (name.size() for none).
std::size_t ExtensionStart(std::string_view name)
{
    for (const std::string_view ending : kWholeEndings)
        if (name.size() > ending.size() && EndsWithAnyCase(name, ending)) return name.size() - ending.size();
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// A folder's descriptor, closed when it goes.
class TFolderHandle {
public:
    TFolderHandle() = default;
    explicit TFolderHandle(int fd) : fd_(fd) {}
    ~TFolderHandle()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    TFolderHandle(TFolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TFolderHandle& operator=(TFolderHandle&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;

    int Fd() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A folder opened for the *at calls only (O_PATH: no permission to read it is needed). With
// noFollow, a symbolic link in its place is refused rather than followed.
#ifdef O_PATH
constexpr int kFolderAccess = O_PATH;
#else
constexpr int kFolderAccess = O_RDONLY;
#endif
TFolderHandle OpenFolder(int at, const std::string& path, bool noFollow)
{
    return TFolderHandle(::openat(at, path.empty() ? "." : path.c_str(),
                                  kFolderAccess | O_DIRECTORY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0)));
}

struct TIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
};

bool Same(const struct stat& info, const TIdentity& identity) { return info.st_dev == identity.dev && info.st_ino == identity.ino; }

// Whether entry name of folder at is the root of a mount: a bind mount from the same file system
// too, which st_dev does not tell apart and which a rename refuses (EXDEV, or EBUSY for the
// mounted entry itself). False where the system cannot tell.
bool IsMountRoot(int at, const char* name)
{
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx info {};
    if (::statx(at, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &info) != 0) return false;
    return (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
    (void)at;
    (void)name;
    return false;
#endif
}

// A path's folder (as named, "" for a bare name) and name.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

std::string Quoted(const std::string& path) { return "\"" + (path.empty() ? std::string(".") : path) + "\""; }

// The reason a call failed with error, in words for a user.
std::string Reason(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "the file system is read-only";
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case ENAMETOOLONG: return "the name is too long";
    case EXDEV: return "it is on another file system";
    case ENOENT: return "it does not exist";
    case EEXIST: return "no free name is left";
    case kChanged: return "it was changed by another program meanwhile";
    default: {
        std::string text = std::strerror(error);
        if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        return text;
    }
    }
}

// Moves entry fromName of folder fromDir to toName of folder toDir without ever replacing what
// toName names, and only when fromName is still the file expected (I: as it was checked).
// Gives 0; EEXIST when toName is taken; kChanged when another file stands at fromName (it stays
// there); or the system's error code. The way: renameat2 with RENAME_NOREPLACE; where the kernel
// or the file system lacks it (ENOSYS, EINVAL), link() and unlink(), which never replace either.
// Neither follows a symbolic link: a link is moved as itself.
int MoveEntry(int fromDir, const std::string& fromName, int toDir, const std::string& toName, const TIdentity& expected)
{
    struct stat info {};
#ifdef RENAME_NOREPLACE
    if (!moveTrial.links) {
        if (::renameat2(fromDir, fromName.c_str(), toDir, toName.c_str(), RENAME_NOREPLACE) == 0) {
            if (::fstatat(toDir, toName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !Same(info, expected)) {
                // Another entry took the old name between the check and the move: it goes back.
                ::renameat2(toDir, toName.c_str(), fromDir, fromName.c_str(), RENAME_NOREPLACE);
                return kChanged;
            }
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS) return errno;
    }
#endif
    if (::linkat(fromDir, fromName.c_str(), toDir, toName.c_str(), 0) != 0) return errno;
    if (::fstatat(toDir, toName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!Same(info, expected)) {
        // The old name stood for another file when it was linked: that file keeps its name, and
        // loses the second one just made.
        ::unlinkat(toDir, toName.c_str(), 0);
        return kChanged;
    }
    // The old name goes only while it still stands for the file, which now has its new one.
    // Where it no longer does, the file has moved all the same, and what stands there stays.
    if (::fstatat(fromDir, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !Same(info, expected)) return 0;
    if (::unlinkat(fromDir, fromName.c_str(), 0) != 0) {
        const int error = errno;
        ::unlinkat(toDir, toName.c_str(), 0); // the new name of a file that keeps its old one
        return error;
    }
    return 0;
}

// A folder that holds files to be set aside, and its rejected folder.
struct TFolder {
    std::string path; // as named, "" for the current directory
    TFolderHandle handle;
    TIdentity identity;
    TFolderHandle rejected; // open once it exists
    bool made = false;      // made by this call
    std::set<std::string> taken; // names in rejected given to files of this call
    std::string RejectedPath() const { return JoinPath(path, kRejectedFolder); }
};

// One file to be set aside.
struct TPlanned {
    std::size_t folder = 0;
    std::string path, name;
    TIdentity identity;
    int number = 1;
    std::string target; // its name in the rejected folder
};

// The next name of file for its rejected folder not yet given to a file of this call.
void NextName(TFolder& folder, TPlanned& file)
{
    do {
        ++file.number;
        file.target = NumberedName(file.name, file.number);
    } while (folder.taken.count(file.target) != 0);
}

// Checks the folder (I/O) of files to be set aside and its rejected folder, which it opens when
// it exists. Gives the reason that stops the setting aside, or "".
std::string CheckFolder(TFolder& folder)
{
    if (::faccessat(folder.handle.Fd(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return "the folder " + Quoted(folder.path) + " cannot be written (" + Reason(errno) + ")";
    const std::string rejected = folder.RejectedPath();
    struct stat info {};
    if (::fstatat(folder.handle.Fd(), kRejectedFolder, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {}; // made when the files move
        return Quoted(rejected) + " cannot be looked at (" + Reason(errno) + ")";
    }
    if (S_ISLNK(info.st_mode)) return Quoted(rejected) + " is a symbolic link, not a folder";
    if (!S_ISDIR(info.st_mode)) return Quoted(rejected) + " is in the way: it is a file, not a folder";
    if (info.st_dev != folder.identity.dev)
        return "the folder " + Quoted(rejected) + " is on another file system than " + Quoted(folder.path) +
               " (only a copy could move files there)";
    if (IsMountRoot(folder.handle.Fd(), kRejectedFolder))
        return "the folder " + Quoted(rejected) + " is mounted apart from " + Quoted(folder.path) +
               " (only a copy could move files there)";
    folder.rejected = OpenFolder(folder.handle.Fd(), kRejectedFolder, true);
    if (!folder.rejected.IsOpen()) return "the folder " + Quoted(rejected) + " cannot be opened (" + Reason(errno) + ")";
    if (::fstat(folder.rejected.Fd(), &info) != 0 || info.st_dev != folder.identity.dev)
        return "the folder " + Quoted(rejected) + " was changed by another program meanwhile";
    if (::faccessat(folder.rejected.Fd(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return "the folder " + Quoted(rejected) + " cannot be written (" + Reason(errno) + ")";
    return {};
}

// Makes the missing rejected folder of folder (I/O) and opens it. Gives the reason it fails, or "".
std::string MakeRejected(TFolder& folder)
{
    const std::string rejected = folder.RejectedPath();
    if (::mkdirat(folder.handle.Fd(), kRejectedFolder, 0777) == 0) folder.made = true;
    else if (errno != EEXIST) return "the folder " + Quoted(rejected) + " cannot be made (" + Reason(errno) + ")";
    folder.rejected = OpenFolder(folder.handle.Fd(), kRejectedFolder, true);
    struct stat info {};
    if (!folder.rejected.IsOpen() || ::fstat(folder.rejected.Fd(), &info) != 0 || info.st_dev != folder.identity.dev)
        return Quoted(rejected) + " was made by another program meanwhile, and is no folder of this file system";
    return {};
}

} // namespace

std::string NumberedName(std::string_view name, int number)
{
    if (number <= 1) return std::string(name);
    const std::size_t extension = ExtensionStart(name);
    return std::string(name.substr(0, extension)) + " (" + std::to_string(number) + ")" + std::string(name.substr(extension));
}

void SetMoveTrial(const TMoveTrial& trial) { moveTrial = trial; }

bool SetAside(const std::vector<std::string>& paths, TSetAsideMoves& moved, std::string& message)
{
    moved.clear();
    message.clear();
    std::vector<TFolder> folders;
    std::vector<TPlanned> plan;
    const auto refuse = [&](const std::string& why) {
        // A rejected folder made for nothing goes again (it is empty: rmdir refuses otherwise).
        for (const TFolder& folder : folders)
            if (folder.made) ::unlinkat(folder.handle.Fd(), kRejectedFolder, AT_REMOVEDIR);
        message = "Nothing was set aside: " + why + ".";
        return false;
    };

    // Every check that can be made before anything moves.
    for (const std::string& path : paths) {
        auto [folderPath, name] = SplitPath(path);
        if (name.empty()) return refuse(Quoted(path) + " names no file");
        if (name == "." || name == "..") return refuse(Quoted(path) + " is a folder, not a file");
        TFolderHandle handle = OpenFolder(AT_FDCWD, folderPath, false);
        struct stat info {};
        if (!handle.IsOpen() || ::fstat(handle.Fd(), &info) != 0)
            return refuse("the folder " + Quoted(folderPath) + " cannot be opened (" + Reason(errno) + ")");
        const TIdentity folderIdentity{info.st_dev, info.st_ino};
        auto folder = std::find_if(folders.begin(), folders.end(), [&](const TFolder& f) {
            return f.identity.dev == folderIdentity.dev && f.identity.ino == folderIdentity.ino;
        });
        if (folder == folders.end()) {
            folders.push_back({folderPath, std::move(handle), folderIdentity, {}, false, {}});
            folder = folders.end() - 1;
            if (const std::string why = CheckFolder(*folder); !why.empty()) return refuse(why);
        }
        if (::fstatat(folder->handle.Fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return refuse(Quoted(path) + (errno == ENOENT ? " does not exist" : " cannot be looked at (" + Reason(errno) + ")"));
        if (S_ISDIR(info.st_mode)) return refuse(Quoted(path) + " is a folder, not a file");
        if (S_ISLNK(info.st_mode)) {
            struct stat target {};
            if (::fstatat(folder->handle.Fd(), name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode))
                return refuse(Quoted(path) + " is a link to a folder, not a file");
        } else if (!S_ISREG(info.st_mode)) {
            return refuse(Quoted(path) + " is not a plain file");
        }
        if (info.st_dev != folder->identity.dev)
            return refuse(Quoted(path) + " is on another file system than its folder " + Quoted(folder->path) +
                          " (only a copy could move it)");
        if (IsMountRoot(folder->handle.Fd(), name.c_str()))
            return refuse(Quoted(path) + " is mounted apart from its folder " + Quoted(folder->path) +
                          " (only a copy could move it)");
        const std::size_t index = static_cast<std::size_t>(folder - folders.begin());
        const bool twice = std::any_of(plan.begin(), plan.end(),
                                       [&](const TPlanned& p) { return p.folder == index && p.name == name; });
        if (!twice) plan.push_back({index, path, std::move(name), {info.st_dev, info.st_ino}, 1, {}});
    }

    // Each file's name in its rejected folder: the first one free there and not given to another
    // file of this call (a file named "a (2).fit" may be set aside with "a.fit").
    for (TPlanned& file : plan) {
        TFolder& folder = folders[file.folder];
        file.number = 0;
        for (;;) {
            NextName(folder, file);
            if (file.number > kMostNumbers)
                return refuse("no free name is left for " + Quoted(file.path) + " in " + Quoted(folder.RejectedPath()));
            if (!folder.rejected.IsOpen()) break; // made empty
            struct stat info {};
            if (::fstatat(folder.rejected.Fd(), file.target.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) continue;
            if (errno == ENOENT) break;
            if (errno == ENAMETOOLONG)
                return refuse("there is no free name for " + Quoted(file.path) + " in " + Quoted(folder.RejectedPath()) +
                              ": its name is taken there, and numbered it would be too long");
            return refuse(Quoted(JoinPath(folder.RejectedPath(), file.target)) + " cannot be looked at (" + Reason(errno) + ")");
        }
        folder.taken.insert(file.target);
    }

    for (TFolder& folder : folders)
        if (!folder.rejected.IsOpen())
            if (const std::string why = MakeRejected(folder); !why.empty()) return refuse(why);

    // The moves; one that fails takes back those before it.
    for (std::size_t i = 0; i < plan.size(); ++i) {
        TPlanned& file = plan[i];
        TFolder& folder = folders[file.folder];
        int error = 0;
        if (moveTrial.failAt == static_cast<int>(i)) {
            if (moveTrial.meanwhile) moveTrial.meanwhile();
            error = moveTrial.error;
        } else {
            for (;;) {
                error = MoveEntry(folder.handle.Fd(), file.name, folder.rejected.Fd(), file.target, file.identity);
                if (error != EEXIST || file.number > kMostNumbers) break;
                // Taken by another program since the check: the next free number.
                NextName(folder, file);
                folder.taken.insert(file.target);
            }
        }
        if (error == 0) {
            moved.push_back({file.path, JoinPath(folder.RejectedPath(), file.target)});
            continue;
        }
        std::string why = Quoted(file.path) + " could not be moved into " + Quoted(folder.RejectedPath()) + " (" +
                          Reason(error) + ")";
        std::string stayed;
        for (std::size_t j = i; j-- > 0;) {
            const TPlanned& back = plan[j];
            const TFolder& from = folders[back.folder];
            const int backError = MoveEntry(from.rejected.Fd(), back.target, from.handle.Fd(), back.name, back.identity);
            if (backError == 0) {
                moved.erase(moved.begin() + static_cast<std::ptrdiff_t>(j));
                continue;
            }
            stayed += "\n" + Quoted(moved[j].to) + ": " +
                      (backError == EEXIST ? "its old name " + Quoted(back.path) + " is taken" : Reason(backError));
        }
        if (i > 0 && stayed.empty()) why += "; the files moved before it are back in their places";
        refuse(why);
        if (!stayed.empty())
            message = "Not everything was set aside: " + why + ". These files could not be put back and stay:" + stayed;
        return false;
    }
    return true;
}

bool PutBack(const TSetAsideMoves& moves, TSetAsideMoves& restored, std::string& message)
{
    restored.clear();
    message.clear();
    std::string stayed;
    for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
        const auto [rejectedPath, movedName] = SplitPath(move->to);
        const auto [folderPath, oldName] = SplitPath(move->from);
        std::string why;
        struct stat info {};
        const TFolderHandle rejected = OpenFolder(AT_FDCWD, rejectedPath, true);
        const TFolderHandle folder = OpenFolder(AT_FDCWD, folderPath, false);
        if (!rejected.IsOpen() || ::fstatat(rejected.Fd(), movedName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            why = "it is no longer there";
        else if (S_ISDIR(info.st_mode))
            why = "a folder stands there now";
        else if (!folder.IsOpen())
            why = "its folder " + Quoted(folderPath) + " cannot be opened (" + Reason(errno) + ")";
        else if (const int error = MoveEntry(rejected.Fd(), movedName, folder.Fd(), oldName, {info.st_dev, info.st_ino});
                 error == EEXIST)
            why = "its old name " + Quoted(move->from) + " is taken";
        else if (error != 0)
            why = Reason(error);
        if (why.empty()) restored.push_back(*move);
        else stayed += "\n" + Quoted(move->to) + ": " + why;
    }
    if (stayed.empty()) return true;
    message = "Not put back, staying where they are:" + stayed;
    return false;
}

} // namespace nebulo
