/*
 * Opens regular files read-only through POSIX calls and hands out their bytes directly or through
 * a buffered reader. The reader draws on a file, a byte source or memory: Take and TakeUpTo go
 * through Fill, which keeps the unread bytes between begin_ and end_ and counts what it fetched in
 * fileOffset_. With a file, that count must match the file position, so nothing else may move the
 * position while a reader is in use.
 */
#include "platform/FileAccess.h"

#include "platform/Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nebulo {

namespace {

std::string SystemMessage(const char* what, int code)
{
    return std::string(what) + ": " + std::strerror(code);
}

} // namespace

TFile::~TFile()
{
    // A destructor must not throw, so an error from close is dropped here; FileClose reports it.
    if (handle_ >= 0) ::close(handle_);
}

TFile::TFile(TFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

TFile& TFile::operator=(TFile&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its dead number.
    if (this != &other) {
        if (handle_ >= 0) ::close(handle_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

int FileOpenRead(const std::string& path, TFile& file)
{
    FileClose(file);
    // c_str() would end at an embedded zero byte and name another file, so such a path counts as
    // not found.
    if (path.empty() || path.find('\0') != std::string::npos) return ENOENT;
    // Refuse anything but a regular file before opening it: opening a FIFO would wait for a
    // writer, and opening a device can have effects of its own.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
    // O_NONBLOCK guards against the file being swapped for a FIFO between stat and open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // The code is settled before close, which may overwrite errno.
        const int code = S_ISREG(info.st_mode) ? errno : ENODEV;
        ::close(fd);
        return code != 0 ? code : ENODEV;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.handle_ = fd;
    return 0;
}

int FileDuplicate(const TFile& file, TFile& copy)
{
    FileClose(copy);
    // Both descriptors share one file position, so a read or seek through either moves the other
    // too; FileReadAt does not depend on it.
    const int fd = ::fcntl(file.handle_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return errno;
    copy.handle_ = fd;
    return 0;
}

std::uint64_t FileSize(const TFile& file)
{
    struct stat info {};
    if (::fstat(file.Handle(), &info) != 0) throw InOutError(SystemMessage("Cannot tell the file size", errno));
    return static_cast<std::uint64_t>(info.st_size);
}

std::size_t FileReadUpTo(TFile& file, void* target, std::size_t n)
{
    auto* out = static_cast<std::uint8_t*>(target);
    std::size_t done = 0;
    while (done < n) {
        // read may deliver less than asked before the end, so the loop runs until n bytes are
        // there or a call gives 0.
        const ssize_t got = ::read(file.Handle(), out + done, n - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw InOutError(SystemMessage("Read error", errno));
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t FileReadAt(TFile& file, std::uint64_t offset, void* target, std::size_t n)
{
    auto* out = static_cast<std::uint8_t*>(target);
    std::size_t done = 0;
    while (done < n) {
        // If 60 of 100 bytes arrive from offset 500, the next call asks for 40 at 560.
        const ssize_t got = ::pread(file.Handle(), out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw InOutError(SystemMessage("Read error", errno));
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void FileRead(TFile& file, void* target, std::size_t n)
{
    if (FileReadUpTo(file, target, n) < n) throw InOutError();
}

void FileSeek(TFile& file, std::uint64_t offset)
{
    if (::lseek(file.Handle(), static_cast<off_t>(offset), SEEK_SET) < 0)
        throw InOutError(SystemMessage("Seek error", errno));
}

void FileClose(TFile& file)
{
    if (file.handle_ < 0) return;
    // The handle is cleared first: after a throw, the destructor must not close the same number
    // again, which may by then belong to another file.
    const int fd = std::exchange(file.handle_, -1);
    if (::close(fd) != 0 && errno != EINTR) throw InOutError(SystemMessage("Close error", errno));
}

int FileReadFirstLine(const std::string& path, std::string& line, std::size_t maxChars)
{
    line.clear();
    TFile file;
    if (const int code = FileOpenRead(path, file); code != 0) return code;
    line.resize(maxChars);
    line.resize(FileReadUpTo(file, line.data(), maxChars));
    const auto end = line.find_first_of(std::string_view("\x0D\x1A", 2));
    if (end != std::string::npos) line.resize(end);
    FileClose(file);
    return 0;
}

TFileReader::TFileReader(TFile& file, std::size_t chunk) : file_(&file), chunk_(std::max<std::size_t>(chunk, 4096))
{
    const off_t at = ::lseek(file.Handle(), 0, SEEK_CUR);
    fileOffset_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

TFileReader::TFileReader(TByteSource& source, std::size_t chunk)
    : source_(&source), chunk_(std::max<std::size_t>(chunk, 4096))
{
}

// The whole span counts as a buffer already filled, so Offset() starts at 0, and atEnd_ keeps Fill
// away from buffer_, which stays null.
TFileReader::TFileReader(std::span<const std::uint8_t> bytes)
    : data_(bytes.data()), capacity_(bytes.size()), end_(bytes.size()), fileOffset_(bytes.size()), atEnd_(true)
{
}

std::size_t TFileReader::ReadMore(std::uint8_t* target, std::size_t n)
{
    if (file_ != nullptr) return FileReadUpTo(*file_, target, n);
    if (source_ != nullptr) return source_->ReadUpTo(target, n);
    return 0;
}

// Gives the number of bytes buffered from begin_, which can exceed n and is below n only at the
// end. It may move or replace the buffer, so spans handed out earlier do not survive it.
std::size_t TFileReader::Fill(std::size_t n)
{
    std::size_t have = end_ - begin_;
    if (have >= n || atEnd_) return have;
    if (capacity_ < n || capacity_ < chunk_) {
        const std::size_t wanted = std::max(n, chunk_);
        auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
        if (have > 0) std::memcpy(grown.get(), data_ + begin_, have);
        buffer_ = std::move(grown);
        data_ = buffer_.get();
        capacity_ = wanted;
    } else if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, have);
    }
    begin_ = 0;
    end_ = have;
    while (end_ < n) {
        // Asking for all the free space keeps reads large, and a full buffer holds at least n
        // bytes, so the loop then ends.
        const std::size_t got = ReadMore(buffer_.get() + end_, capacity_ - end_);
        fileOffset_ += got;
        end_ += got;
        if (end_ < capacity_) { // a short read only happens at the end of the bytes
            atEnd_ = true;
            break;
        }
    }
    return end_ - begin_;
}

std::span<const std::uint8_t> TFileReader::TakeUpTo(std::size_t n)
{
    // Fill may change data_ and begin_, so it must run before the span is formed.
    const std::size_t got = std::min(Fill(n), n);
    std::span<const std::uint8_t> bytes{data_ + begin_, got};
    begin_ += got;
    return bytes;
}

std::span<const std::uint8_t> TFileReader::Take(std::size_t n)
{
    if (Fill(n) < n) throw InOutError();
    std::span<const std::uint8_t> bytes{data_ + begin_, n};
    begin_ += n;
    return bytes;
}

void TFileReader::Seek(std::uint64_t offset)
{
    // Bytes still in the buffer (or in memory) are reached without reading them again.
    const std::uint64_t bufferStart = fileOffset_ - end_;
    // With fileOffset_ 10000 and end_ 4096 the buffer starts at 5904, so offset 6000 sets begin_
    // to 96, even if those bytes were already taken.
    if (offset >= bufferStart && offset <= fileOffset_) {
        begin_ = static_cast<std::size_t>(offset - bufferStart);
        return;
    }
    if (file_ == nullptr && source_ == nullptr) { // in memory, beyond its end
        begin_ = end_;
        return;
    }
    if (file_ != nullptr) {
        FileSeek(*file_, offset);
        fileOffset_ = offset;
        begin_ = end_ = 0;
        atEnd_ = false;
        return;
    }
    if (offset < fileOffset_) {
        source_->Rewind();
        fileOffset_ = 0;
        atEnd_ = false;
    }
    begin_ = end_ = 0;
    Skip(offset - fileOffset_);
}

std::uint64_t TFileReader::Skip(std::uint64_t n)
{
    const std::size_t buffered = end_ - begin_;
    if (n <= buffered) {
        begin_ += static_cast<std::size_t>(n);
        return n;
    }
    begin_ = end_;
    std::uint64_t done = buffered;
    if (atEnd_) return done;
    if (file_ != nullptr) {
        const std::uint64_t size = FileSize(*file_);
        // With 1000 bytes buffered, fileOffset_ 4096 and size 6000, skipping 5000 leaves 4000 to
        // go but only 1904 in the file: the result is 2904.
        const std::uint64_t left = size > fileOffset_ ? size - fileOffset_ : 0;
        const std::uint64_t step = std::min(n - done, left);
        Seek(fileOffset_ + step);
        return done + step;
    }
    // A byte source is read and its bytes dropped, a buffer at a time.
    while (done < n) {
        begin_ = end_ = 0;
        // The cap keeps Fill from growing the buffer. With a 4096-byte buffer, skipping 10000 asks
        // for 4096, 4096 and 1808; the last Fill may leave 2288 bytes for the next Take.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, std::max(capacity_, chunk_)));
        if (Fill(want) == 0) break;
        const std::size_t got = std::min(end_ - begin_, want);
        begin_ += got;
        done += got;
        if (atEnd_ && begin_ == end_) break;
    }
    return done;
}

} // namespace nebulo
