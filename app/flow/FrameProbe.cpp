/*
 * Reads single pixel values of a displayed frame again from where its data lies and words them for
 * a readout. RunSelection fills a TFrameAccess while the frame is loaded, and MakeFrameProbe moves
 * it into the probe and takes scaling and sky coordinates from its header. ReadoutLine then checks
 * the pixel against the frame, and ValueText fetches the raw bytes through RawBytes and applies
 * BLANK, BSCALE and BZERO. Pixels count from 1 in the public calls and from 0 in RawBytes.
 */
#include "app/flow/FrameProbe.h"

#include "platform/ByteOrder.h"
#include "platform/Errors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace nebulo {

namespace {

__extension__ typedef __int128 TWide; // an integer value with its BZERO: up to 2^64 in magnitude

constexpr std::size_t kCard = 80;

// The value text of keyword's first card in header (I: whole cards), as a FITS real number read
// exactly in double precision ("1.5", "32768", "1.0D+00"); none when the header has no such card
// or its value is no number.
std::optional<double> HeaderDouble(std::string_view header, std::string_view keyword)
{
    for (std::size_t at = 0; at + kCard <= header.size(); at += kCard) {
        const std::string_view card = header.substr(at, kCard);
        if (card.starts_with("END") && card.find_first_not_of(' ', 3) == std::string_view::npos) break;
        // The keyword must fill its eight columns with blanks, so "BZERO" does not match a longer
        // name that starts the same, and columns 9 and 10 must hold "= ".
        if (!card.starts_with(keyword) || card.substr(keyword.size(), 8 - keyword.size()).find_first_not_of(' ') != std::string_view::npos ||
            card.substr(8, 2) != "= ")
            continue;
        std::string text(card.substr(10, card.substr(10).find('/')));
        text.erase(0, text.find_first_not_of(' '));
        // For an all-blank value the text is already empty here: npos + 1 wraps to 0, and
        // from_chars then fails on the empty text.
        text.erase(text.find_last_not_of(' ') + 1);
        // from_chars knows only E as an exponent mark, so "1.0D+00" becomes "1.0E+00". It also
        // refuses a leading plus sign, dropped below.
        std::replace(text.begin(), text.end(), 'D', 'E');
        std::replace(text.begin(), text.end(), 'd', 'e');
        if (text.starts_with('+')) text.erase(0, 1);
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be consumed, so "12 abc" counts as no number instead of 12.
        if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// std::to_string has no 128-bit form. Digits are gathered from the last: -305 gives "503", then
// "-", and the reversal yields "-305". The loop runs at least once so that 0 gives "0".
std::string WideText(TWide value)
{
    const bool negative = value < 0;
    // Digits of the magnitude, from the last (the magnitude of -2^127 is never met: |value| <= 2^64).
    TWide magnitude = negative ? -value : value;
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude > 0);
    if (negative) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// A value after BSCALE and BZERO as the readout writes it (see TFrameProbe::ValueText).
std::string DoubleText(double value)
{
    if (!std::isfinite(value)) return "blank";
    // Whole values below 1e15 are written in full, 1200.0 as "1200"; others get seven significant
    // digits, 0.12345678 as "0.1234568".
    if (value == std::trunc(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
    std::array<char, 40> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 7);
    return std::string(text.data(), result.ptr);
}

// Puts source's next byte at position (I): a tile-compressed source decompresses only the strip
// that holds it.
template <typename Source> void MoveTo(Source& source, std::uint64_t position) { source.Seek(position); }

} // namespace

void MakeFrameProbe(TFrameAccess&& access, TFrameProbe& probe)
{
    // The move comes first, since the header is read from the probe's own copy below.
    probe.access_ = std::move(access);
    probe.bscale_ = HeaderDouble(probe.access_.header, "BSCALE").value_or(1.0);
    probe.bzero_ = HeaderDouble(probe.access_.header, "BZERO").value_or(0.0);
    // With no scale factor and a whole BZERO the sum can be done in integers. A double would round
    // 64-bit values above 2^53. The bound of 2^63 admits the offset that stores unsigned 64-bit
    // samples and keeps the conversion to TWide in range.
    probe.wholeScaling_ = probe.bscale_ == 1.0 && probe.bzero_ == std::trunc(probe.bzero_) && std::fabs(probe.bzero_) <= 0x1p63;
    // Cleared first, so that a probe used before does not keep the last frame's coordinates when
    // the new access is not ready.
    probe.world_ = TWorldCoordinates();
    if (probe.access_.ready) probe.world_.Read(probe.access_.header);
}

// Copies the big-endian bytes of one sample to value, which must have room for up to 8. The
// sources are tried in a fixed order: kept samples, tiles, gzip index, plain file.
void TFrameProbe::RawBytes(std::int64_t x, std::int64_t y, std::uint8_t* value) const
{
    TFrameAccess& a = access_;
    const auto size = static_cast<std::size_t>(std::abs(a.sampleFormat) / 8);
    // Byte offset from the first sample: in a 16-bit frame 100 wide, x 4 and y 2 give (2 * 100 +
    // 4) * 2 = 408.
    const std::uint64_t index = (static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(a.width) + static_cast<std::uint64_t>(x)) * size;
    std::size_t got = 0;
    // Kept samples start at the first sample, so dataStart is added only for the other sources.
    if (!a.kept.empty()) {
        if (index + size <= a.kept.size()) {
            std::memcpy(value, a.kept.data() + index, size);
            got = size;
        }
    } else if (a.tiles) {
        MoveTo(*a.tiles, a.dataStart + index);
        got = a.tiles->ReadUpTo(value, size);
    } else if (a.gzipIndex) {
        got = GzipReadAt(a.file, *a.gzipIndex, a.dataStart + index, value, size, a.name);
    } else {
        got = FileReadAt(a.file, a.dataStart + index, value, size);
    }
    if (got != size) throw InOutError("Read beyond end of file: the value of a pixel cannot be read again from " + a.name);
}

// Does not check x and y against the frame; ReadoutLine does so before calling.
std::string TFrameProbe::ValueText(std::int64_t x, std::int64_t y) const
{
    std::uint8_t bytes[8] = {};
    RawBytes(x - 1, y - 1, bytes);
    const int format = access_.sampleFormat;
    if (format < 0) {
        const double raw = format == -32 ? static_cast<double>(LoadBigEndian<float>(bytes)) : LoadBigEndian<double>(bytes);
        if (!std::isfinite(raw)) return "blank";
        return DoubleText(raw * bscale_ + bzero_);
    }
    std::int64_t raw = 0;
    // 8-bit samples are unsigned, the wider ones signed; the default branch reads 64 bits.
    switch (format) {
    case 8: raw = bytes[0]; break;
    case 16: raw = LoadBigEndian<std::int16_t>(bytes); break;
    case 32: raw = LoadBigEndian<std::int32_t>(bytes); break;
    default: raw = LoadBigEndian<std::int64_t>(bytes); break;
    }
    // BLANK is compared with the stored integer, before any scaling.
    if (access_.blank && raw == *access_.blank) return "blank";
    // Unsigned 16-bit data shows the usual case: stored -32768 with BZERO 32768 reads "0".
    if (wholeScaling_) return WideText(static_cast<TWide>(raw) + static_cast<TWide>(bzero_));
    return DoubleText(static_cast<double>(raw) * bscale_ + bzero_);
}

void RunSelection(const std::string& path, TSelection& selection, TFrameProbe& probe, bool keepSamples, TView view,
                  bool colour, const TScaleChoice& scale)
{
    TFrameAccess access;
    RunSelection(path, selection, keepSamples, view, &access, colour, scale);
    // Unless the frame was shown, the probe is made from an empty access, so it does not describe
    // a frame that is not on display.
    if (selection.outcome != TSelectionOutcome::Shown) access = TFrameAccess();
    MakeFrameProbe(std::move(access), probe);
}

std::string ReadoutLine(const TFrameProbe& probe, std::int64_t x, std::int64_t y)
{
    // An empty line stands for no readout, and ReadoutLineWithDegrees passes it on unchanged.
    if (!probe.Ready() || x < 1 || y < 1 || x > probe.Width() || y > probe.Height()) return {};
    std::string line = "X " + std::to_string(x) + "  Y " + std::to_string(y) + "  Value " + probe.ValueText(x, y);
    double longitude = 0, latitude = 0;
    if (probe.World().PixelToSky(static_cast<double>(x), static_cast<double>(y), longitude, latitude))
        line += "  " + SkyWords(probe.World(), longitude, latitude);
    return line;
}

std::string ReadoutLineWithDegrees(const TFrameProbe& probe, std::int64_t x, std::int64_t y)
{
    std::string line = ReadoutLine(probe, x, y);
    if (line.empty()) return line;
    double longitude = 0, latitude = 0;
    if (probe.World().PixelToSky(static_cast<double>(x), static_cast<double>(y), longitude, latitude))
        line += "  " + SkyDegrees(longitude, latitude);
    return line;
}

// "12,7" gives 12 and 7. "0,5", "12, 7" and "1,2,3" give none: numbers start at 1, blanks are
// refused, and all after the first comma must be digits.
std::optional<std::pair<std::int64_t, std::int64_t>> ParsePixel(const std::string& text)
{
    const auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto number = [](std::string_view digits) -> std::optional<std::int64_t> {
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        std::int64_t n = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // A number too large for 64 bits is refused here, as from_chars reports it as out of
        // range.
        if (error != std::errc() || n < 1) return std::nullopt;
        return n;
    };
    const auto x = number(std::string_view(text).substr(0, comma));
    const auto y = number(std::string_view(text).substr(comma + 1));
    if (!x || !y) return std::nullopt;
    return std::pair{*x, *y};
}

} // namespace nebulo
