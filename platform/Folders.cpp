/*
 * Turns paths into absolute names and asks the system what they name and what a folder holds.
 * AbsolutePath works on the text alone, apart from fetching the current directory, while ShownName
 * checks its result against the file system and falls back to the resolved path. Failures come
 * back as errno codes, empty lists or a fallback name.
 */
#include "platform/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nebulo {

std::string WorkingDirectory()
{
    // getcwd fails with ERANGE while the buffer is too small for the path.
    for (std::size_t size = 4096; size <= (std::size_t{1} << 20); size *= 4) {
        // Sizes grow fourfold from 4096 to 1048576 bytes; an error other than ERANGE would not be
        // cured by more room, so it ends the loop.
        std::string buffer(size, '\0');
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(buffer.find('\0'));
            return buffer;
        }
        if (errno != ERANGE) break;
    }
    return "/";
}

std::string AbsolutePath(std::string_view path)
{
    const std::string whole = !path.empty() && path.front() == '/' ? std::string(path)
                                                                  : WorkingDirectory() + "/" + std::string(path);
    // The parts are views into whole, which must stay unchanged until clean is built. From
    // "/home", "a/./b/../c" leaves "home", "a" and "c", giving "/home/a/c".
    std::vector<std::string_view> parts;
    std::string_view rest = whole;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (parts.empty()) return "/";
    std::string clean;
    for (const std::string_view part : parts) {
        clean += '/';
        clean += part;
    }
    return clean;
}

std::string ParentPath(std::string_view path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

int PathKind(const std::string& path, TPathKind& kind)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno;
    kind = S_ISDIR(info.st_mode) ? TPathKind::Folder : S_ISREG(info.st_mode) ? TPathKind::File : TPathKind::Other;
    return 0;
}

int CanListFolder(const std::string& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return errno;
    ::closedir(listing);
    return 0;
}

std::string ShownName(const std::string& path)
{
    const std::string clean = AbsolutePath(path);
    struct stat info {}, same {};
    // Device and inode together identify a file. If "/d/link" leads to "/e/f", then "/d/link/../x"
    // cleans to "/d/x" but really names "/e/x", so the two can differ.
    if (::stat(path.c_str(), &info) == 0 && ::stat(clean.c_str(), &same) == 0 && same.st_dev == info.st_dev &&
        same.st_ino == info.st_ino)
        return clean;
    // realpath allocates its result with malloc when given no buffer, hence the release by free.
    const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
    return real ? std::string(real.get()) : clean;
}

std::vector<std::string> ListFolder(const std::string& folder, TEntryKind kind)
{
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) return names;
    // The descriptor belongs to listing and must not be closed separately. Looking entries up
    // through it needs no joined path and holds even if the folder is renamed meanwhile.
    const int handle = ::dirfd(listing.get());
    while (const dirent* entry = ::readdir(listing.get())) {
        if (entry->d_name[0] == '.') continue;
        unsigned char type = entry->d_type;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            // What a link points to (a dangling one points to nothing), or what the file system
            // did not say.
            struct stat info {};
            // Flags of 0 make the call follow links, so a link is classed by its target.
            if (::fstatat(handle, entry->d_name, &info, 0) != 0) continue;
            type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type == (kind == TEntryKind::Files ? DT_REG : DT_DIR)) names.emplace_back(entry->d_name);
    }
    return names;
}

} // namespace nebulo
