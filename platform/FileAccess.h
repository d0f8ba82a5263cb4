// Read-only access to files. Opening never raises: it gives a result code, and only regular
// files open (a directory, FIFO or device counts as a file that cannot be opened, so that a
// FIFO in a folder can never block the program). Once a file is open, a read that cannot
// deliver what was asked for raises InOutError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace nebulo {

// An open file; closed when it goes out of scope, or earlier by FileClose.
class TFile {
public:
    TFile() = default;
    ~TFile();
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    TFile(TFile&& other) noexcept;
    TFile& operator=(TFile&& other) noexcept;

    bool IsOpen() const { return handle_ >= 0; }
    int Handle() const { return handle_; }

private:
    friend int FileOpenRead(const std::string& path, TFile& file);
    friend void FileClose(TFile& file);
    friend int FileDuplicate(const TFile& file, TFile& copy);
    int handle_ = -1;
};

// Opens path for reading only, as bytes. Gives 0 on success, otherwise an error code of the
// operating system (the file stays closed). Never raises.
int FileOpenRead(const std::string& path, TFile& file);

// A second handle of the open file (I: file), closed on its own (O: copy): the same file even when
// its name has since been given to another. Gives 0, or the system's error code (copy closed).
int FileDuplicate(const TFile& file, TFile& copy);

// Size of the open file in bytes. Raises InOutError when the system cannot tell it.
std::uint64_t FileSize(const TFile& file);

// Reads exactly n bytes from the current file position. Raises InOutError when fewer can be
// read; the bytes that could be read are then in target and the file position is behind them.
void FileRead(TFile& file, void* target, std::size_t n);

// Reads up to n bytes; fewer only at the end of the file. Raises InOutError on a read error.
std::size_t FileReadUpTo(TFile& file, void* target, std::size_t n);

// Reads up to n bytes from an offset from the start, without moving the file position; fewer
// only at the end of the file. Raises InOutError on a read error.
std::size_t FileReadAt(TFile& file, std::uint64_t offset, void* target, std::size_t n);

// Moves the file position to an offset from the start. Raises InOutError when it cannot.
void FileSeek(TFile& file, std::uint64_t offset);

// Closes the file; a closed file may be closed again. Raises InOutError when the system
// reports an error on closing (the file is closed all the same).
void FileClose(TFile& file);

// Opens path as text and reads its first line: the bytes up to, not including, the first
// carriage return (0x0D) or end-of-file mark (0x1A), or to the end of the file; a line feed
// does not end it. At most maxChars bytes are read. Gives 0 on success or the error code of
// the failed open (line then empty). A read error after opening raises InOutError.
int FileReadFirstLine(const std::string& path, std::string& line, std::size_t maxChars);

// Bytes that are not a plain file's own: the inflated content of a gzip file. A TFileReader
// reads them as it reads a file.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Up to n of the next bytes into target; fewer only where the bytes end. Raises InOutError
    // (or an error of its own kind for damaged data) when they cannot be read.
    virtual std::size_t ReadUpTo(std::uint8_t* target, std::size_t n) = 0;
    // Back to the first byte.
    virtual void Rewind() = 0;
};

// Buffered sequential reading of an open file, of a byte source or of bytes in memory, in large
// reads. Take() hands out the next n bytes as one contiguous piece without copying them again
// (bytes in memory are handed out where they stand).
class TFileReader {
public:
    explicit TFileReader(TFile& file, std::size_t chunk = std::size_t{1} << 20);
    explicit TFileReader(TByteSource& source, std::size_t chunk = std::size_t{1} << 20);
    // Reads bytes that the caller keeps alive and unchanged while the reader is used.
    explicit TFileReader(std::span<const std::uint8_t> bytes);

    // The next n bytes; raises InOutError when the bytes end before them (nothing is consumed).
    std::span<const std::uint8_t> Take(std::size_t n);
    // Up to n of the next bytes, fewer only at the end of the bytes.
    std::span<const std::uint8_t> TakeUpTo(std::size_t n);
    // Offset of the next byte that Take would hand out, counted from the first byte.
    std::uint64_t Offset() const { return fileOffset_ - (end_ - begin_); }
    // Moves to an offset from the first byte; buffered bytes are dropped unless the offset lies
    // among them. A byte source goes back by starting again from its first byte.
    void Seek(std::uint64_t offset);
    // Passes over n bytes; gives how many there were (fewer only at the end of the bytes). A
    // plain file's bytes are not read: its size tells how many there are.
    std::uint64_t Skip(std::uint64_t n);

private:
    std::size_t Fill(std::size_t n);
    std::size_t ReadMore(std::uint8_t* target, std::size_t n);

    TFile* file_ = nullptr;
    TByteSource* source_ = nullptr;
    std::size_t chunk_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    const std::uint8_t* data_ = nullptr; // buffer_, or the bytes in memory
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t fileOffset_ = 0; // offset of data_[end_]
    bool atEnd_ = false;
};

} // namespace nebulo
