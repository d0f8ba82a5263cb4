// gzip files read as the bytes their stream holds, inflated by zlib as they are asked for: only
// as much as the reader takes (and its read-ahead) is ever inflated.
#pragma once

#include "platform/FileAccess.h"
#include "platform/LargePages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nebulo {

// True when the open file begins with the gzip magic bytes 1F 8B. Reads them without moving the
// file's position. Raises InOutError on a read error.
bool IsGzipFile(TFile& file);

// deflate gives at most 1032 bytes for one: a bound on what a gzip file of a given size can hold.
inline constexpr std::uint64_t kMostInflatedPerByte = 1032;

// The bytes a gzip file holds: its members one after the other (several are allowed). Bytes
// after a complete member that do not begin another one are ignored, as zlib's own reader
// ignores them. A stream that ends early simply ends there: the reader then meets the end of
// the bytes as in a file that is cut short. A damaged stream (bad data, a wrong check value or
// length) raises DamagedDataError naming the file (name, I) with zlib's own words, when the
// damaged part is inflated.
struct TGzipIndex;

class TGzipSource : public TByteSource {
public:
    TGzipSource(TFile& file, std::string name);
    ~TGzipSource() override;
    TGzipSource(const TGzipSource&) = delete;
    TGzipSource& operator=(const TGzipSource&) = delete;

    std::size_t ReadUpTo(std::uint8_t* target, std::size_t n) override;
    void Rewind() override;

    // From now on (I: index, kept alive by the caller while the source reads; before the first
    // byte is read), restart points are noted in index as the stream is inflated, one every
    // index.spacing bytes of output at most (at the end of a deflate block) and one at the start
    // of every member. Later passes over the same bytes add none.
    void RecordIndex(TGzipIndex* index);

private:
    struct State;
    [[noreturn]] void Damaged(const char* words) const;
    bool FillInput();

    TFile& file_;
    std::string name_;
    std::unique_ptr<State> state_;
};

// Restart points of a gzip file's stream, noted while it is inflated once (TGzipSource::RecordIndex),
// so that any of its bytes can be had again by inflating from the nearest point before them, not
// from the stream's start. Each point inside a member keeps the 32 KiB of output before it (the
// window that deflate may refer back into): the index holds window / spacing of the stream's size
// (a quarter). The spacing bounds the bytes inflated for one lookup: 128 KiB at most, which zlib
// inflates in well under a millisecond.
struct TGzipIndex {
    struct Point {
        std::uint64_t out = 0;  // offset of the point in the inflated bytes
        std::uint64_t in = 0;   // offset in the file of the first byte not wholly consumed
        int bits = 0;           // bits of the byte before in still to be inflated (0..7)
        bool memberStart = false; // in is the first byte of a member's header (no window)
        std::uint64_t windowAt = 0;     // the window: windowLength bytes of windows from windowAt
        std::uint32_t windowLength = 0;
    };
    std::uint64_t spacing = std::uint64_t{128} << 10;
    std::vector<Point> points; // in increasing order of out
    // The points' windows one after another, in one block on large pages: a window in a block of
    // its own each faulted in 32 KiB of fresh memory, a quarter of the stream in all, and took
    // the read a fifth longer.
    TLargeBytes windows;
};

// Up to n inflated bytes of the gzip file from offset on (I: file, the file the index was noted
// from; index; offset), into target; fewer only where the stream ends. Inflates from the last
// restart point at or before offset. Does not move the file's position. A damaged stream raises
// DamagedDataError (naming name, I), a read error InOutError.
std::size_t GzipReadAt(TFile& file, const TGzipIndex& index, std::uint64_t offset, std::uint8_t* target, std::size_t n,
                       const std::string& name);

// The first line of the file at path as FileReadFirstLine gives it; for a gzip file, the first
// line of the bytes its stream holds, as far as they can be inflated (a damaged or cut stream
// ends the line where it ends). Gives 0 or the error code of the failed open.
int FileReadFirstLineInflated(const std::string& path, std::string& line, std::size_t maxChars);

} // namespace nebulo
