// Folders and paths as bytes: cleaning a path by its text, its parent, and listing a folder's
// files and subfolders whatever bytes their names hold.
#include "platform/Folders.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace nebulo {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST(Folders, AbsolutePathCleansByTheTextAlone)
{
    struct Case {
        const char* path;
        const char* clean;
    };
    const Case cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"/data/", "/data"},
        {"/data//night/./m51.fit", "/data/night/m51.fit"},
        {"/data/night/../m51.fit", "/data/m51.fit"},
        {"/../..", "/"},
        {"/a/b/..", "/a"},
        {"/caf\xE9/x\xFF.fit", "/caf\xE9/x\xFF.fit"}, // bytes that are no UTF-8 stay as they are
        {"/a/.../b", "/a/.../b"},                    // "..." is a name
    };
    for (const auto& c : cases) EXPECT_EQ(AbsolutePath(c.path), c.clean) << c.path;

    const test::TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.Path());
    const std::string here = WorkingDirectory();
    EXPECT_EQ(AbsolutePath("m51.fit"), here + "/m51.fit");
    EXPECT_EQ(AbsolutePath("."), here);
    EXPECT_EQ(AbsolutePath(""), here);
    EXPECT_EQ(AbsolutePath("../x"), ParentPath(here) + "/x");
    fs::current_path(before);
    EXPECT_EQ(here, fs::canonical(dir.Path()).string());
}

TEST(Folders, ParentPath)
{
    EXPECT_EQ(ParentPath("/data/night/m51.fit"), "/data/night");
    EXPECT_EQ(ParentPath("/m51.fit"), "/");
    EXPECT_EQ(ParentPath("/"), "/");
    EXPECT_EQ(ParentPath("/caf\xE9/x"), "/caf\xE9");
}

// Every kind of entry a folder can hold, with names in UTF-8, in Latin-1 and with bytes that
// are no text at all.
TEST(Folders, ListsPlainFilesOrFoldersWhateverTheirNamesHold)
{
    const test::TempDir dir;
    for (const char* name : {"m51.fit", "caf\xC3\xA9.fit", "caf\xE9.fit", "\xFF\xFE.fts", ".hidden.fit"})
        dir.Write(name, "x");
    for (const char* name : {"night", "n\xE4" "chte", ".git"}) fs::create_directory(dir.Path() / name);
    ASSERT_EQ(::mkfifo(dir.File("pipe.fit").c_str(), 0600), 0);
    fs::create_symlink(dir.Path() / "m51.fit", dir.Path() / "link.fit");
    fs::create_symlink(dir.Path() / "missing", dir.Path() / "dangling.fit");
    fs::create_directory_symlink(dir.Path() / "night", dir.Path() / "link to night");

    const auto sorted = [](Names names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(sorted(ListFolder(dir.Path().string(), TEntryKind::Files)),
              sorted({"m51.fit", "caf\xC3\xA9.fit", "caf\xE9.fit", "\xFF\xFE.fts", "link.fit"}));
    EXPECT_EQ(sorted(ListFolder(dir.Path().string(), TEntryKind::Folders)),
              sorted({"night", "n\xE4" "chte", "link to night"}));
    EXPECT_EQ(ListFolder(dir.File("n\xE4" "chte"), TEntryKind::Files), Names{});
    EXPECT_EQ(ListFolder(dir.File("no such folder"), TEntryKind::Files), Names{});
    EXPECT_EQ(ListFolder(dir.File("m51.fit"), TEntryKind::Folders), Names{}) << "a file is no folder to list";
}

// What a path names, whether a folder can be listed, and the name the lists show for a path:
// cleaned by its text unless a link makes ".." lead elsewhere.
TEST(Folders, PathKindsAndShownNames)
{
    const test::TempDir dir;
    dir.Write("m51.fit", "x");
    fs::create_directories(dir.Path() / "night" / "deep");
    ASSERT_EQ(::mkfifo(dir.File("pipe.fit").c_str(), 0600), 0);
    fs::create_directory_symlink(dir.Path() / "night" / "deep", dir.Path() / "deep link");
    fs::create_symlink(dir.Path() / "missing", dir.Path() / "dangling.fit");
    const std::string root = fs::canonical(dir.Path()).string();

    struct Case {
        std::string path;
        int error;
        TPathKind kind;
    };
    const Case cases[] = {
        {root + "/m51.fit", 0, TPathKind::File},
        {root + "/night", 0, TPathKind::Folder},
        {root + "/deep link", 0, TPathKind::Folder},
        {root + "/pipe.fit", 0, TPathKind::Other},
        {root + "/dangling.fit", ENOENT, TPathKind::Other},
        {root + "/m51.fit/x", ENOTDIR, TPathKind::Other},
    };
    for (const auto& c : cases) {
        TPathKind kind = TPathKind::Other;
        EXPECT_EQ(PathKind(c.path, kind), c.error) << c.path;
        if (c.error == 0) {
            EXPECT_EQ(kind, c.kind) << c.path;
        }
    }
    EXPECT_EQ(CanListFolder(root + "/night"), 0);
    EXPECT_EQ(CanListFolder(root + "/nothing"), ENOENT);
    EXPECT_EQ(CanListFolder(root + "/m51.fit"), ENOTDIR);

    EXPECT_EQ(ShownName(root + "/night/./deep/../../m51.fit"), root + "/m51.fit");
    // Through the link, ".." leads to night, not to the folder that holds the link.
    EXPECT_EQ(ShownName(root + "/deep link/.."), root + "/night");
    EXPECT_EQ(ShownName(root + "/deep link"), root + "/deep link") << "a link that names itself stays as written";
}

} // namespace
} // namespace nebulo
