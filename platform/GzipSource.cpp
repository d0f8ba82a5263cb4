#include "platform/GzipSource.h"

#include "platform/Errors.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstring>
#include <new>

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
        const int result = inflate(&s, Z_NO_FLUSH);
        produced += room - s.avail_out;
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
    FileSeek(file_, 0);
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
