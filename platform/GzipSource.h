// gzip files read as the bytes their stream holds, inflated by zlib as they are asked for: only
// as much as the reader takes (and its read-ahead) is ever inflated.
#pragma once

#include "platform/FileAccess.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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
class TGzipSource : public TByteSource {
public:
    TGzipSource(TFile& file, std::string name);
    ~TGzipSource() override;
    TGzipSource(const TGzipSource&) = delete;
    TGzipSource& operator=(const TGzipSource&) = delete;

    std::size_t ReadUpTo(std::uint8_t* target, std::size_t n) override;
    void Rewind() override;

private:
    struct State;
    [[noreturn]] void Damaged(const char* words) const;
    bool FillInput();

    TFile& file_;
    std::string name_;
    std::unique_ptr<State> state_;
};

// The first line of the file at path as FileReadFirstLine gives it; for a gzip file, the first
// line of the bytes its stream holds, as far as they can be inflated (a damaged or cut stream
// ends the line where it ends). Gives 0 or the error code of the failed open.
int FileReadFirstLineInflated(const std::string& path, std::string& line, std::size_t maxChars);

} // namespace nebulo
