// Setting frames aside: files renamed into the folder "rejected" beside them and put back, with
// their bytes, times, permissions, owner and inode untouched, names never overwritten, and
// nothing moved when one of them cannot be.
#include "platform/SetAside.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

namespace nebulo {
namespace {

namespace fs = std::filesystem;

// What a move must keep: the bytes (a link's target), times to the nanosecond, permissions,
// owner, and the inode itself, which a copy would not keep.
struct Kept {
    std::string bytes;
    bool link = false, folder = false;
    long long atime = 0, atimeNs = 0, mtime = 0, mtimeNs = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t ino = 0;
    bool operator==(const Kept&) const = default;
};

void PrintTo(const Kept& kept, std::ostream* out)
{
    *out << (kept.folder ? "folder" : kept.link ? "link to " : "file ") << (kept.folder ? "" : kept.bytes) << " mode "
         << std::oct << kept.mode << std::dec << " ino " << kept.ino << " mtime " << kept.mtime << "." << kept.mtimeNs;
}

Kept Look(const std::string& path)
{
    Kept kept;
    // The bytes first, without touching the access time where the system allows it, then the
    // times: a first read may set the access time (relatime), and only then do they hold still.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {"<missing>"};
    char target[PATH_MAX];
    if (S_ISLNK(info.st_mode)) {
        const ssize_t size = ::readlink(path.c_str(), target, sizeof target);
        kept.bytes.assign(target, static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
    } else if (S_ISREG(info.st_mode)) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
        if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            kept.bytes.append(buffer, static_cast<std::size_t>(got));
        if (fd >= 0) ::close(fd);
    }
    if (::lstat(path.c_str(), &info) != 0) return {"<missing>"};
    kept.link = S_ISLNK(info.st_mode);
    kept.folder = S_ISDIR(info.st_mode);
    // A folder's times change as entries come and go, and reading a link may set its access
    // time (relatime, after the move's change of its ctime): a regular file's times are kept.
    if (!kept.folder) kept.mtime = info.st_mtim.tv_sec, kept.mtimeNs = info.st_mtim.tv_nsec;
    if (!kept.folder && !kept.link) kept.atime = info.st_atim.tv_sec, kept.atimeNs = info.st_atim.tv_nsec;
    kept.mode = info.st_mode;
    kept.uid = info.st_uid;
    kept.gid = info.st_gid;
    kept.ino = info.st_ino;
    return kept;
}

// Everything under root, by path: a tree that must stay as it was when nothing moves.
std::map<std::string, Kept> Tree(const fs::path& root)
{
    std::map<std::string, Kept> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) tree[entry.path().string()] = Look(entry.path().string());
    return tree;
}

// A file of bytes with odd permissions, times of its own to the nanosecond and, where the tests
// may give it one, another owner.
std::string Make(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    const std::string name = path.string();
    EXPECT_EQ(::chmod(name.c_str(), 0604), 0);
    const timespec times[2] = {{1'000'000'007, 123'456'789}, {1'100'000'003, 987'654'321}};
    EXPECT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    if (::geteuid() == 0) {
        EXPECT_EQ(::lchown(name.c_str(), 1234, 2345), 0);
    }
    return name;
}

mode_t Umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Each test with its own folder, and the moves made the ordinary way again afterwards.
class SetAsideTest : public ::testing::Test {
protected:
    void TearDown() override { SetMoveTrial({}); }
    std::string In(const std::string& name) const { return dir.File(name); }
    test::TempDir dir;
};

// Both ways a file moves: renameat2 refusing to overwrite, and link() + unlink().
class SetAsideWays : public SetAsideTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        TMoveTrial trial;
        trial.links = GetParam();
        SetMoveTrial(trial);
    }
};

INSTANTIATE_TEST_SUITE_P(Ways, SetAsideWays, ::testing::Values(false, true),
                         [](const auto& way) { return way.param ? "LinkAndUnlink" : "Rename"; });

TEST(SetAsideNames, NumberedNamesKeepTheExtension)
{
    struct Case {
        const char* name;
        int number;
        const char* numbered;
    };
    const Case cases[] = {
        {"m51.fit", 1, "m51.fit"},
        {"m51.fit", 2, "m51 (2).fit"},
        {"m51.fit", 13, "m51 (13).fit"},
        {"m51.fits.gz", 2, "m51 (2).fits.gz"},
        {"m51.fit.gz", 3, "m51 (3).fit.gz"},
        {"M51.FTS.GZ", 2, "M51 (2).FTS.GZ"},
        {"m51.fits.fz", 2, "m51 (2).fits.fz"},
        {"backup.tar.gz", 2, "backup.tar (2).gz"}, // only the FITS endings count as one
        {"light.001.fit", 2, "light.001 (2).fit"},
        {"README", 2, "README (2)"},
        {".flat", 2, ".flat (2)"},          // a leading dot starts no extension
        {".fits.gz", 2, ".fits (2).gz"},    // nor an ending that is the whole name
        {"dark.", 2, "dark (2)."},
        {"m51 (2).fit", 2, "m51 (2) (2).fit"},
        {"-rf.fit", 2, "-rf (2).fit"},
        {"line\nbreak.fit", 2, "line\nbreak (2).fit"},
        {"caf\xE9.fit", 2, "caf\xE9 (2).fit"},
        {"a.b\xFF", 2, "a (2).b\xFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(NumberedName(c.name, c.number), c.numbered) << c.name << " " << c.number;
}

// A file moves into "rejected", made with mode 0777 less the umask, as the very same file: its
// inode, bytes, times, permissions and owner; a second call finds the folder there.
TEST_P(SetAsideWays, MovesTheFileItself)
{
    const std::string path = Make(In("night/m51.fit"), "SIMPLE  =                    T");
    const Kept before = Look(path);
    TSetAsideMoves moved;
    std::string message;
    ASSERT_TRUE(SetAside({path}, moved, message)) << message;
    EXPECT_EQ(message, "");
    const std::string to = In("night/rejected/m51.fit");
    EXPECT_EQ(moved, (TSetAsideMoves{{path, to}}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_EQ(Look(to), before);
    struct stat folder {};
    ASSERT_EQ(::stat(In("night/rejected").c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0777 & ~Umask());

    const std::string second = Make(In("night/m52.fit"), "second");
    ASSERT_TRUE(SetAside({second}, moved, message)) << message;
    EXPECT_EQ(moved, (TSetAsideMoves{{second, In("night/rejected/m52.fit")}}));
}

// Names already taken in "rejected" get the next free number, those given in the same call
// included, and what was there is left as it was.
TEST_P(SetAsideWays, TakenNamesGetTheNextNumber)
{
    const std::string taken = Make(In("night/rejected/a.fit"), "old a");
    const std::string takenTwo = Make(In("night/rejected/a (3).fit"), "old a 3");
    const auto before = Tree(In("night/rejected"));
    const std::vector<std::string> paths = {Make(In("night/a.fit"), "a"), Make(In("night/a (2).fit"), "a 2"),
                                            Make(In("night/b.fits.gz"), "b")};
    std::vector<Kept> kept;
    for (const std::string& path : paths) kept.push_back(Look(path));
    TSetAsideMoves moved;
    std::string message;
    ASSERT_TRUE(SetAside(paths, moved, message)) << message;
    const std::vector<std::string> expected = {In("night/rejected/a (2).fit"), In("night/rejected/a (2) (2).fit"),
                                               In("night/rejected/b.fits.gz")};
    ASSERT_EQ(moved.size(), expected.size());
    for (std::size_t i = 0; i < moved.size(); ++i) {
        EXPECT_EQ(moved[i].from, paths[i]);
        EXPECT_EQ(moved[i].to, expected[i]);
        EXPECT_EQ(Look(expected[i]), kept[i]) << expected[i];
    }
    for (const auto& [path, old] : before)
        if (path != In("night/rejected")) {
            EXPECT_EQ(Look(path), old) << path;
        }

    // The same name a third time: a (3) is taken, so a (4).
    const std::string again = Make(In("night/a.fit"), "a again");
    ASSERT_TRUE(SetAside({again}, moved, message)) << message;
    EXPECT_EQ(moved, (TSetAsideMoves{{again, In("night/rejected/a (4).fit")}}));
    EXPECT_EQ(Look(taken).bytes, "old a");
    EXPECT_EQ(Look(takenTwo).bytes, "old a 3");
}

// Names with every byte a name may hold move as they stand, numbered where taken, and come back.
TEST_P(SetAsideWays, HostileNames)
{
    const char* const names[] = {"m 51 .fit", "line\nbreak.fit", "caf\xE9.fit", "\xFF\xFE", "-rf.fit", "--", " (2)",
                                 "tab\there.fts", "quote\"'.fit"};
    for (const std::string name : names) {
        SCOPED_TRACE(name);
        const std::string path = Make(In(name), "frame " + name);
        Make(In("rejected/" + name), "taken");
        const Kept before = Look(path);
        TSetAsideMoves moved, restored;
        std::string message;
        ASSERT_TRUE(SetAside({path}, moved, message)) << message;
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_EQ(moved[0].to, In("rejected/" + NumberedName(name, 2)));
        EXPECT_EQ(Look(moved[0].to), before);
        ASSERT_TRUE(PutBack(moved, restored, message)) << message;
        EXPECT_EQ(Look(path), before);
    }
}

// A symbolic link moves as the link: its target stays where it is, untouched. A bare name is
// a file of the current directory.
TEST_P(SetAsideWays, ALinkMovesAsItself)
{
    const std::string target = Make(In("elsewhere/m51.fit"), "the frame");
    const Kept frame = Look(target);
    fs::create_directories(In("night"));
    fs::create_symlink(target, In("night/m51.fit"));
    fs::create_symlink("nowhere.fit", In("night/dangling.fit"));
    const Kept link = Look(In("night/m51.fit"));
    const fs::path before = fs::current_path();
    fs::current_path(In("night"));
    TSetAsideMoves moved;
    std::string message;
    const bool done = SetAside({"m51.fit", "dangling.fit"}, moved, message);
    fs::current_path(before);
    ASSERT_TRUE(done) << message;
    EXPECT_EQ(moved, (TSetAsideMoves{{"m51.fit", "rejected/m51.fit"}, {"dangling.fit", "rejected/dangling.fit"}}));
    EXPECT_EQ(Look(In("night/rejected/m51.fit")), link);
    EXPECT_TRUE(Look(In("night/rejected/dangling.fit")).link);
    EXPECT_EQ(Look(target), frame);
}

// A path named twice (in other words too) moves once; files of two folders go each into its own.
TEST_F(SetAsideTest, EachFolderHasItsOwnRejectedFolder)
{
    const std::string a = Make(In("one/a.fit"), "a"), b = Make(In("two/a.fit"), "b");
    TSetAsideMoves moved;
    std::string message;
    ASSERT_TRUE(SetAside({a, b, In("one/./a.fit")}, moved, message)) << message;
    EXPECT_EQ(moved, (TSetAsideMoves{{a, In("one/rejected/a.fit")}, {b, In("two/rejected/a.fit")}}));
    EXPECT_EQ(Look(In("two/rejected/a.fit")).bytes, "b");
}

// What stops a setting aside before anything moves: the message names the file or folder and
// the reason, and the whole tree stays as it was, the good files named with the bad one
// included.
TEST_F(SetAsideTest, RefusalsMoveNothing)
{
    const std::string longName = std::string(NAME_MAX - 4, 'x') + ".fit";
    struct Case {
        const char* title;
        std::function<std::vector<std::string>(const fs::path& night)> make;
        std::string said; // in the message, after the folder's path
    };
    const Case cases[] = {
        {"rejected is a file",
         [](const fs::path& night) {
             Make(night / "rejected", "a file in the way");
             return std::vector<std::string>{(night / "a.fit").string()};
         },
         "/rejected\" is in the way: it is a file, not a folder"},
        {"rejected is a link to a folder",
         [](const fs::path& night) {
             fs::create_directories(night / "../elsewhere");
             fs::create_symlink("../elsewhere", night / "rejected");
             return std::vector<std::string>{(night / "a.fit").string()};
         },
         "/rejected\" is a symbolic link, not a folder"},
        {"rejected is a dangling link",
         [](const fs::path& night) {
             fs::create_symlink("gone", night / "rejected");
             return std::vector<std::string>{(night / "a.fit").string()};
         },
         "/rejected\" is a symbolic link, not a folder"},
        {"a folder",
         [](const fs::path& night) {
             fs::create_directories(night / "flats");
             return std::vector<std::string>{(night / "a.fit").string(), (night / "flats").string()};
         },
         "/flats\" is a folder, not a file"},
        {"a link to a folder",
         [](const fs::path& night) {
             fs::create_directories(night / "flats");
             fs::create_symlink("flats", night / "link");
             return std::vector<std::string>{(night / "a.fit").string(), (night / "link").string()};
         },
         "/link\" is a link to a folder, not a file"},
        {"a path ending in a slash",
         [](const fs::path& night) { return std::vector<std::string>{(night / "a.fit").string() + "/"}; },
         "/a.fit/\" names no file"},
        {"a missing file",
         [](const fs::path& night) {
             return std::vector<std::string>{(night / "a.fit").string(), (night / "gone.fit").string()};
         },
         "/gone.fit\" does not exist"},
        {"a missing folder",
         [](const fs::path& night) {
             return std::vector<std::string>{(night / "a.fit").string(), (night / "nowhere/b.fit").string()};
         },
         "/nowhere\" cannot be opened (it does not exist)"},
        {"a pipe",
         [](const fs::path& night) {
             EXPECT_EQ(::mkfifo((night / "pipe.fit").c_str(), 0644), 0);
             return std::vector<std::string>{(night / "a.fit").string(), (night / "pipe.fit").string()};
         },
         "/pipe.fit\" is not a plain file"},
        {"a numbered name too long",
         [longName](const fs::path& night) {
             Make(night / "rejected" / longName, "taken");
             Make(night / longName, "long");
             return std::vector<std::string>{(night / "a.fit").string(), (night / longName).string()};
         },
         "/" + longName + "\" in \"" /* the rejected folder follows */},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const test::TempDir own;
        const fs::path night = own.Path() / "night";
        Make(night / "a.fit", "a good frame");
        const std::vector<std::string> paths = c.make(night);
        const auto before = Tree(own.Path());
        TSetAsideMoves moved{{"stale", "entry"}};
        std::string message;
        EXPECT_FALSE(SetAside(paths, moved, message));
        EXPECT_TRUE(moved.empty());
        EXPECT_EQ(message.rfind("Nothing was set aside: ", 0), 0u) << message;
        EXPECT_NE(message.find(night.string() + c.said), std::string::npos) << message;
        EXPECT_EQ(Tree(own.Path()), before);
    }
}

// Runs body in a child process with mounts of its own (a private mount namespace), where a
// folder can be mounted over without touching the system's. Gives body's exit code, 77 where
// the system allows no such namespace.
int WithOwnMounts(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// A file, or the rejected folder, that is a mount of its own, from another file system or from
// the same one (which a rename refuses as well): only a copy could move the file, and nothing
// moves; nor on a read-only file system, which stops root too.
TEST_F(SetAsideTest, MountsMoveNothing)
{
    const std::string a = Make(In("night/a.fit"), "a"), b = Make(In("night/b.fit"), "b");
    const std::string same = Make(In("other/b.fit"), "b from the same file system");
    fs::create_directories(In("night/rejected"));
    const Kept keptA = Look(a);
    const auto before = Tree(dir.Path());
    struct Case {
        const char* title;
        std::function<bool()> mount; // in the child's own mounts
        std::string said, b;         // in the message; b's bytes as the child sees them
    };
    const Case cases[] = {
        {"a file on another file system",
         [&] {
             if (::mount("nebulo", In("other").c_str(), "tmpfs", 0, nullptr) != 0) return false;
             std::ofstream(In("other/b.fit")) << "b elsewhere";
             return ::mount(In("other/b.fit").c_str(), b.c_str(), nullptr, MS_BIND, nullptr) == 0;
         },
         "Nothing was set aside: \"" + b + "\" is on another file system than its folder \"" + In("night") + "\"",
         "b elsewhere"},
        {"the rejected folder on another file system",
         [&] { return ::mount("nebulo", In("night/rejected").c_str(), "tmpfs", 0, nullptr) == 0; },
         "Nothing was set aside: the folder \"" + In("night/rejected") + "\" is on another file system than \"" +
             In("night") + "\"",
         "b"},
        {"a file mounted from the same file system",
         [&] { return ::mount(same.c_str(), b.c_str(), nullptr, MS_BIND, nullptr) == 0; },
         "Nothing was set aside: \"" + b + "\" is mounted apart from its folder \"" + In("night") + "\"",
         "b from the same file system"},
        {"a rejected folder mounted from the same file system",
         [&] { return ::mount(In("other").c_str(), In("night/rejected").c_str(), nullptr, MS_BIND, nullptr) == 0; },
         "Nothing was set aside: the folder \"" + In("night/rejected") + "\" is mounted apart from \"" + In("night") + "\"",
         "b"},
        {"a read-only file system",
         [&] {
             const std::string night = In("night");
             return ::mount(night.c_str(), night.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                    ::mount(nullptr, night.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
         },
         "Nothing was set aside: the folder \"" + In("night") + "\" cannot be written (the file system is read-only).", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const int result = WithOwnMounts([&] {
            if (!c.mount()) return 77;
            TSetAsideMoves moved;
            std::string message;
            if (SetAside({a, b}, moved, message)) return 1;
            if (message.rfind(c.said, 0) != 0) {
                std::fprintf(stderr, "%s\n", message.c_str());
                return 2;
            }
            return moved.empty() && Look(a) == keptA && Look(b).bytes == c.b ? 0 : 3;
        });
        if (result == 77) GTEST_SKIP() << "no mounts of its own for a test here";
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Tree(dir.Path()), before);
    }
}

// A move that fails part-way (EIO from the file system, EXDEV from a mount of the same file
// system) puts back the files moved before it; the rejected folder made for them goes, one that
// was there stays, and the message names the file, the folder and the reason.
TEST_P(SetAsideWays, APartWayFailurePutsBackWhatMoved)
{
    const std::vector<std::string> paths = {Make(In("one/a.fit"), "a"), Make(In("one/b.fit"), "b"),
                                            Make(In("two/a.fit"), "two a"), Make(In("two/c.fit"), "c")};
    Make(In("two/rejected/a.fit"), "taken");
    const auto before = Tree(dir.Path());
    for (const auto& [error, reason] : {std::pair{EIO, "input/output error"}, std::pair{EXDEV, "it is on another file system"}}) {
        TMoveTrial trial;
        trial.links = GetParam();
        trial.failAt = 3;
        trial.error = error;
        SetMoveTrial(trial);
        TSetAsideMoves moved;
        std::string message;
        EXPECT_FALSE(SetAside(paths, moved, message));
        EXPECT_TRUE(moved.empty());
        EXPECT_EQ(message, "Nothing was set aside: \"" + paths[3] + "\" could not be moved into \"" + In("two/rejected") + "\" (" +
                               reason + "); the files moved before it are back in their places.");
        EXPECT_EQ(Tree(dir.Path()), before);
    }
}

// Another program takes an old name while the files are out: that file stays in the rejected
// folder, the message says where, and the others go back.
TEST_P(SetAsideWays, APartWayFailureLeavesWhatCannotGoBackInRejected)
{
    const std::string a = Make(In("a.fit"), "a"), b = Make(In("b.fit"), "b"), c = Make(In("c.fit"), "c");
    const Kept keptA = Look(a), keptB = Look(b), keptC = Look(c);
    TMoveTrial trial;
    trial.links = GetParam();
    trial.failAt = 2;
    trial.error = EIO;
    trial.meanwhile = [&] { Make(In("a.fit"), "another program's a"); };
    SetMoveTrial(trial);
    TSetAsideMoves moved;
    std::string message;
    EXPECT_FALSE(SetAside({a, b, c}, moved, message));
    EXPECT_EQ(moved, (TSetAsideMoves{{a, In("rejected/a.fit")}}));
    EXPECT_EQ(message, "Not everything was set aside: \"" + c + "\" could not be moved into \"" + In("rejected") +
                           "\" (input/output error). These files could not be put back and stay:\n\"" + In("rejected/a.fit") +
                           "\": its old name \"" + a + "\" is taken");
    EXPECT_EQ(Look(In("rejected/a.fit")), keptA);
    EXPECT_EQ(Look(a).bytes, "another program's a");
    EXPECT_EQ(Look(b), keptB);
    EXPECT_EQ(Look(c), keptC);
}

// Putting back: every file to its old name as it was, the last first, except where the old name
// has been taken meanwhile (that file stays, and what took the name is left alone) or the file
// is gone from the rejected folder; the rejected folder stays.
TEST_P(SetAsideWays, PutBackLeavesTakenNamesAlone)
{
    Make(In("rejected/c.fit"), "an older c");
    const std::vector<std::string> paths = {Make(In("a.fit"), "a"), Make(In("b.fit"), "b"), Make(In("c.fit"), "c"),
                                            Make(In("d.fit"), "d")};
    std::vector<Kept> kept;
    for (const std::string& path : paths) kept.push_back(Look(path));
    TSetAsideMoves moved, restored;
    std::string message;
    ASSERT_TRUE(SetAside(paths, moved, message)) << message;
    ASSERT_EQ(moved.size(), 4u);
    EXPECT_EQ(moved[2].to, In("rejected/c (2).fit"));

    const std::string newB = Make(In("b.fit"), "a new b");
    const Kept keptNewB = Look(newB);
    fs::rename(moved[3].to, In("d elsewhere.fit"));
    EXPECT_FALSE(PutBack(moved, restored, message));
    EXPECT_EQ(restored, (TSetAsideMoves{moved[2], moved[0]}));
    EXPECT_EQ(message, "Not put back, staying where they are:\n\"" + moved[3].to + "\": it is no longer there\n\"" +
                           moved[1].to + "\": its old name \"" + paths[1] + "\" is taken");
    EXPECT_EQ(Look(paths[0]), kept[0]);
    EXPECT_EQ(Look(paths[2]), kept[2]);
    EXPECT_EQ(Look(moved[1].to), kept[1]);
    EXPECT_EQ(Look(newB), keptNewB);
    EXPECT_EQ(Look(In("rejected/c.fit")).bytes, "an older c");

    // Once the name is free again the file goes back; the folder stays, empty of it.
    fs::rename(newB, In("b elsewhere.fit"));
    ASSERT_TRUE(PutBack({moved[1]}, restored, message)) << message;
    EXPECT_EQ(message, "");
    EXPECT_EQ(Look(paths[1]), kept[1]);
    EXPECT_TRUE(fs::is_directory(In("rejected")));
}

} // namespace
} // namespace nebulo
