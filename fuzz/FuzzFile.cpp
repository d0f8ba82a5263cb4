/*
 * Puts each fuzz input on disk under a name taken from a fixed list. The first InputFile call
 * creates the process's one folder, and later calls reuse it. A returned path keeps its content
 * only until another input picks the same name.
 */
#include "fuzz/FuzzFile.h"

#include "platform/MessageBox.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace nebulo::fuzz {

namespace {

// Seeds begin with byte 0, so the first entry must stay "frame.fit".
constexpr std::array<std::string_view, 10> kNames = {"frame.fit", "frame.fts", "FRAME.FIT",     "~frame.fit", "frame",
                                                      "frame.exe", "frame.img", "a.b.fts", "frame.fits.gz", "frame.fz"};

// The private folder, removed with its files when the fuzzer exits.
struct Folder {
    std::string path;
    Folder()
    {
        const char* base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        path = std::string(base) + "/nebulo-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so path then holds the real name.
        if (::mkdtemp(path.data()) == nullptr) std::abort();
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::string& FolderPath()
{
    // Destroyed at normal exit; an abort skips this and leaves the folder behind.
    static const Folder folder;
    return folder.path;
}

} // namespace

std::string InputFile(const std::uint8_t* data, std::size_t size)
{
    // Byte 12 gives 12 % 10 = 2, "FRAME.FIT"; an empty input gives an empty "frame.fit".
    const std::size_t pick = size > 0 ? data[0] % kNames.size() : 0;
    const std::string path = FolderPath() + "/" + std::string(kNames[pick]);
    const std::uint8_t* content = size > 0 ? data + 1 : data;
    const std::size_t length = size > 0 ? size - 1 : 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the rest is retried.
    while (done < length) {
        const ssize_t n = ::write(fd, content + done, length - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return path;
}

void HookMessages()
{
    static const bool hooked = [] {
        SetMessageHook([](const std::string& text, MessageKind) {
            if (text.empty()) std::abort();
        });
        return true;
    }();
    (void)hooked;
}

} // namespace nebulo::fuzz
