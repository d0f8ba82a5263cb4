#include "platform/GzipSource.h"

#include "platform/Errors.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include <unistd.h>
#include <zlib.h>

namespace nebulo {

namespace {

constexpr std::size_t kInput = std::size_t{64} << 10;
constexpr int kGzipOnly = 16 + MAX_WBITS; // a gzip wrapper, the largest window

} // namespace

bool IsGzipFile(TFile& file)
{
    std::uint8_t magic[2] = {0, 0};
    ssize_t got;
    do {
        got = ::pread(file.Handle(), magic, 2, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw InOutError(std::string("Read error: ") + std::strerror(errno));
    return got == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

struct TGzipSource::State {
    z_stream stream{};
    std::uint8_t input[kInput];
    bool memberDone = false; // the member inflated last has ended with its check values
    bool finished = false;   // nothing more to inflate: the stream ended, or bytes that are no member follow
    std::uint64_t inputEnd = 0; // file offset of the byte after the last one read into input
    std::uint64_t outTotal = 0; // bytes given since the stream's start
    TGzipIndex* index = nullptr; // where restart points are noted, if anywhere

    // A restart point here: at a member's start (the next input byte is its magic), or at the end
    // of a deflate block inside one, with the window before it.
    void Note(bool memberStart)
    {
        if (!index->points.empty() && outTotal <= index->points.back().out) return; // a later pass
        TGzipIndex::Point point;
        point.out = outTotal;
        point.in = inputEnd - stream.avail_in;
        point.memberStart = memberStart;
        if (!memberStart) {
            point.bits = stream.data_type & 7;
            TLargeBytes& windows = index->windows;
            point.windowAt = windows.size();
            windows.resize(windows.size() + 32768);
            uInt length = 0;
            inflateGetDictionary(&stream, windows.data() + point.windowAt, &length);
            point.windowLength = length;
            windows.resize(point.windowAt + length);
        }
        index->points.push_back(std::move(point));
    }
};

TGzipSource::TGzipSource(TFile& file, std::string name) : file_(file), name_(std::move(name)), state_(new State)
{
    if (inflateInit2(&state_->stream, kGzipOnly) != Z_OK) throw std::bad_alloc();
    FileSeek(file_, 0);
}

TGzipSource::~TGzipSource() { inflateEnd(&state_->stream); }

void TGzipSource::Damaged(const char* words) const
{
    throw DamagedDataError("The gzip stream of " + name_ + " is damaged: " + (words != nullptr ? words : "unknown error"));
}

bool TGzipSource::FillInput()
{
    z_stream& s = state_->stream;
    if (s.avail_in > 0 && s.next_in != state_->input) std::memmove(state_->input, s.next_in, s.avail_in);
    s.next_in = state_->input;
    const std::size_t got = FileReadUpTo(file_, state_->input + s.avail_in, kInput - s.avail_in);
    s.avail_in += static_cast<uInt>(got);
    state_->inputEnd += got;
    return got > 0;
}

std::size_t TGzipSource::ReadUpTo(std::uint8_t* target, std::size_t n)
{
    State& st = *state_;
    z_stream& s = st.stream;
    std::size_t produced = 0;
    while (produced < n && !st.finished) {
        if (st.memberDone) {
            // Another member follows only where its magic bytes stand.
            if (s.avail_in < 2) FillInput();
            if (s.avail_in >= 2 && s.next_in[0] == 0x1F && s.next_in[1] == 0x8B) {
                inflateReset(&s);
                st.memberDone = false;
                if (st.index != nullptr) st.Note(true);
            } else {
                st.finished = true;
                break;
            }
        }
        if (s.avail_in == 0 && !FillInput()) {
            st.finished = true; // the stream ends early: the bytes end here
            break;
        }
        const std::size_t room = std::min<std::size_t>(n - produced, 1u << 30);
        s.next_out = target + produced;
        s.avail_out = static_cast<uInt>(room);
        // While an index is noted, inflate stops at the end of every deflate block: only there can
        // inflating start again. Not where a pass before has noted the points already (the
        // loader's second pass).
        const bool noting = st.index != nullptr && st.outTotal >= st.index->points.back().out;
        const int result = inflate(&s, noting ? Z_BLOCK : Z_NO_FLUSH);
        produced += room - s.avail_out;
        st.outTotal += room - s.avail_out;
        if (st.index != nullptr && result == Z_OK && (s.data_type & 128) != 0 && (s.data_type & 64) == 0 &&
            st.outTotal >= st.index->points.back().out + st.index->spacing)
            st.Note(false);
        if (result == Z_STREAM_END) {
            st.memberDone = true;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            Damaged(s.msg != nullptr ? s.msg : zError(result));
        }
    }
    return produced;
}

void TGzipSource::Rewind()
{
    inflateReset(&state_->stream);
    state_->stream.avail_in = 0;
    state_->stream.next_in = state_->input;
    state_->memberDone = false;
    state_->finished = false;
    state_->inputEnd = 0;
    state_->outTotal = 0;
    FileSeek(file_, 0);
}

void TGzipSource::RecordIndex(TGzipIndex* index)
{
    state_->index = index;
    if (index != nullptr && index->points.empty()) {
        TGzipIndex::Point start;
        start.memberStart = true;
        index->points.push_back(std::move(start));
    }
}

std::size_t GzipReadAt(TFile& file, const TGzipIndex& index, std::uint64_t offset, std::uint8_t* target, std::size_t n,
                       const std::string& name)
{
    if (index.points.empty() || n == 0) return 0;
    const auto after = std::upper_bound(index.points.begin(), index.points.end(), offset,
                                        [](std::uint64_t at, const TGzipIndex::Point& p) { return at < p.out; });
    const TGzipIndex::Point& point = *(after - 1);

    z_stream z{};
    bool raw = !point.memberStart; // inside a member: raw deflate, its header already passed
    if (inflateInit2(&z, raw ? -MAX_WBITS : kGzipOnly) != Z_OK) throw std::bad_alloc();
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    auto damaged = [&](int result) {
        throw DamagedDataError("The gzip stream of " + name + " is damaged: " + (z.msg != nullptr ? z.msg : zError(result)));
    };
    std::uint64_t in = point.in;
    if (raw) {
        if (point.bits > 0) {
            std::uint8_t byte = 0;
            if (FileReadAt(file, point.in - 1, &byte, 1) != 1) return 0;
            inflatePrime(&z, point.bits, byte >> (8 - point.bits));
        }
        inflateSetDictionary(&z, index.windows.data() + point.windowAt, point.windowLength);
    }

    std::vector<std::uint8_t> input(kInput);
    std::vector<std::uint8_t> discard(std::min<std::uint64_t>(offset - point.out, kInput));
    std::uint64_t skip = offset - point.out;
    std::size_t produced = 0;
    while (produced < n) {
        if (z.avail_in == 0) {
            const std::size_t got = FileReadAt(file, in, input.data(), input.size());
            if (got == 0) break; // the stream ends early
            in += got;
            z.next_in = input.data();
            z.avail_in = static_cast<uInt>(got);
        }
        const std::size_t room = skip > 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(skip, discard.size())) : n - produced;
        z.next_out = skip > 0 ? discard.data() : target + produced;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 1u << 30));
        const uInt before = z.avail_out;
        const int result = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = before - z.avail_out;
        if (skip > 0) skip -= got;
        else produced += got;
        if (result == Z_STREAM_END) {
            // Another member may follow: behind this one's eight check bytes when inflated raw.
            std::uint64_t next = in - z.avail_in + (raw ? 8 : 0);
            std::uint8_t magic[2] = {0, 0};
            if (FileReadAt(file, next, magic, 2) != 2 || magic[0] != 0x1F || magic[1] != 0x8B) break;
            if (inflateReset2(&z, kGzipOnly) != Z_OK) damaged(Z_STREAM_ERROR);
            raw = false;
            in = next;
            z.avail_in = 0;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            damaged(result);
        }
    }
    return produced;
}

int FileReadFirstLineInflated(const std::string& path, std::string& line, std::size_t maxChars)
{
    line.clear();
    {
        TFile file;
        if (const int code = FileOpenRead(path, file); code != 0) return code;
        if (IsGzipFile(file)) {
            TGzipSource source(file, ExtractFileName(path));
            try {
                std::uint8_t byte = 0;
                while (line.size() < maxChars && source.ReadUpTo(&byte, 1) == 1) {
                    if (byte == 0x0D || byte == 0x1A) break;
                    line.push_back(static_cast<char>(byte));
                }
            } catch (const DamagedDataError&) {
                // The line ends where the stream can no longer be inflated.
            }
            FileClose(file);
            return 0;
        }
        FileClose(file);
    }
    return FileReadFirstLine(path, line, maxChars);
}

} // namespace nebulo
