#include "bench/ReadAndSum.h"

#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace nebulo::bench {

namespace {

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

} // namespace

std::uint64_t ReadAndSum(const std::string& path)
{
    const Descriptor file{::open(path.c_str(), O_RDONLY)};
    if (file.fd < 0) throw std::runtime_error("cannot open " + path);
    const off_t end = ::lseek(file.fd, 0, SEEK_END);
    if (end < 0 || ::lseek(file.fd, 0, SEEK_SET) != 0) throw std::runtime_error("cannot read " + path);
    const auto size = static_cast<std::size_t>(end);
    // new[] of the file's size, as a reader that loads the whole file would do: its pages are
    // touched for the first time by read().
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(file.fd, buffer.get() + done, size - done);
        if (got <= 0) throw std::runtime_error("cannot read " + path + " to its end");
        done += static_cast<std::size_t>(got);
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += buffer[i];
    return sum;
}

} // namespace nebulo::bench
