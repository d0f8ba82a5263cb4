// File kind detection: FITS is told by the first line of the file (of the bytes its stream holds,
// for a gzip file); other camera formats and program files are recognised only so that they can
// be turned away.
#include "imaging/NEBULOLIB.h"

#include "platform/ByteOrder.h"
#include "platform/Bytes.h"
#include "platform/GzipSource.h"
#include "platform/Paths.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace nebulo {

namespace {

// Never opened: program, library, batch, system and configuration files.
constexpr std::array<std::string_view, 7> kRefusedExtensions = {".EXE", ".COM", ".BAT", ".DLL",
                                                                 ".INI", ".SYS", ".CFG"};

struct SizeKind {
    std::uint64_t size;
    std::string_view kind;
};
// Camera formats recognised by their exact file size.
constexpr std::array<SizeKind, 4> kSizeKinds = {{
    {31872, ".ST4"},
    {63007, ".PX"},
    {63367, ".PIX"},
    {261120, ".SLX"},
}};

struct FirstLineKind {
    std::string_view start;
    std::string_view kind;
};
// Tested in this order against the upper-cased start of the first line.
constexpr std::array<FirstLineKind, 5> kFirstLineKinds = {{
    {"ST-", ".STX"},
    {"CCDWOR", ".STX"},
    {"SIMPLE", ".FTS"},
    {"CCW", ".CCW"},
    {"\xFC"
     "1",
     ".MPS"},
}};

// The content rule: two little-endian 32-bit values in the first 512 bytes.
constexpr std::size_t kContentBytes = 512;
constexpr std::size_t kContentOffset1 = 248;
constexpr std::size_t kContentOffset2 = 252;
constexpr std::uint32_t kContentValue1 = 0x012AEE94;
constexpr std::uint32_t kContentValue2 = 0x012F3462;

constexpr std::size_t kFirstLineChars = 6;

std::string UpperAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return nebulo::UpperAscii(c); });
    return text;
}

} // namespace

void DetectFileKind(const std::string& path, std::string& kindText, bool& unrecognised)
{
    unrecognised = true;
    kindText = UpperAscii(ExtractFileExt(path));
    if (std::find(kRefusedExtensions.begin(), kRefusedExtensions.end(), kindText) != kRefusedExtensions.end()) return;

    {
        TFile file;
        if (FileOpenRead(path, file) != 0) return;
        const std::uint64_t size = FileSize(file);
        for (const auto& entry : kSizeKinds) {
            if (entry.size == size) {
                FileClose(file);
                kindText = entry.kind;
                unrecognised = false;
                return;
            }
        }
        if (size > kContentBytes) {
            std::uint8_t head[kContentBytes];
            FileRead(file, head, kContentBytes);
            if (LittleEndian32(head, kContentOffset1) == kContentValue1 &&
                LittleEndian32(head, kContentOffset2) == kContentValue2) {
                FileClose(file);
                kindText = ".AST";
                unrecognised = false;
                return;
            }
        }
        FileClose(file);
    }

    if (const std::string name = ExtractFileName(path); !name.empty() && name.front() == '~') {
        kindText = ".SLX";
        unrecognised = false;
        return;
    }

    // A gzip file's first line is that of the bytes its stream holds.
    std::string line;
    if (FileReadFirstLineInflated(path, line, kFirstLineChars) != 0) return;
    line = UpperAscii(std::move(line));
    for (const auto& entry : kFirstLineKinds) {
        if (line.starts_with(entry.start)) {
            kindText = entry.kind;
            unrecognised = false;
            return;
        }
    }
}

} // namespace nebulo
