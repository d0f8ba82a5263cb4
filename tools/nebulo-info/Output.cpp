#include "tools/nebulo-info/Output.h"

#include "tools/nebulo-info/PngModule.h"

#include <filesystem>

#include <dlfcn.h>

namespace nebulo {

namespace fs = std::filesystem;

std::span<const std::uint8_t> BitmapBytes(const TSelection& selection, std::vector<std::uint8_t>&)
{
    return selection.bitmap.Bytes();
}

std::span<const std::uint8_t> PgmBytes(const TSelection& selection, std::vector<std::uint8_t>& room)
{
    const std::string header =
        "P5\n" + std::to_string(selection.width) + " " + std::to_string(selection.height) + "\n65535\n";
    const auto samples = selection.samples.Bytes();
    room.assign(header.begin(), header.end());
    const std::size_t start = room.size();
    room.resize(start + samples.size());
    // Our samples are little-endian; netpbm wants the most significant byte first.
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        room[start + i] = samples[i + 1];
        room[start + i + 1] = samples[i];
    }
    return room;
}

namespace {

// The folder of the running program.
fs::path ProgramFolder()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path(".") : self.parent_path();
}

} // namespace

std::span<const std::uint8_t> PngBytes(const TSelection& selection, std::vector<std::uint8_t>& room)
{
    // Beside the program in the build tree, in NEBULO_MODULE_DIR under the prefix once installed.
    const fs::path folder = ProgramFolder();
    void* module = nullptr;
    for (const fs::path& candidate : {folder / kPngModuleName, folder / ".." / NEBULO_MODULE_DIR / kPngModuleName}) {
        module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) break;
    }
    if (module == nullptr) throw OutputError(std::string("cannot write PNG: the module ") + kPngModuleName + " is missing");
    const auto encode = reinterpret_cast<NebuloEncodePngFunction>(::dlsym(module, kEncodePngSymbol));
    const auto release = reinterpret_cast<NebuloReleasePngFunction>(::dlsym(module, kReleasePngSymbol));
    if (encode == nullptr || release == nullptr)
        throw OutputError(std::string("cannot write PNG: the module ") + kPngModuleName + " is not usable");
    const auto bitmap = selection.bitmap.Bytes();
    unsigned char* png = nullptr;
    std::size_t size = 0;
    char error[512] = {};
    if (encode(bitmap.data(), bitmap.size(), &png, &size, error, sizeof error) != 0) throw OutputError(error);
    room.assign(png, png + size);
    release(png);
    return room; // the module stays loaded: Qt does not expect to be unloaded
}

} // namespace nebulo
