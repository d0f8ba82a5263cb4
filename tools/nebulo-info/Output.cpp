#include "tools/nebulo-info/Output.h"

#include "tools/nebulo-info/PngModule.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nebulo {

namespace fs = std::filesystem;

PendingOutput::PendingOutput(std::string target) : target_(std::move(target))
{
    const fs::path path(target_);
    if (fs::is_directory(path)) throw OutputError("cannot write '" + target_ + "': it is a directory");
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) throw OutputError("cannot write '" + target_ + "': " + std::strerror(errno));
    temporary_ = pattern;
}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::exchange(other.temporary_, std::string())),
      fd_(std::exchange(other.fd_, -1))
{
}

PendingOutput::~PendingOutput()
{
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void PendingOutput::Commit(std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw OutputError("cannot write '" + target_ + "': " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    // The temporary file was created private to the user; give it the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    if (::close(std::exchange(fd_, -1)) != 0) throw OutputError("cannot write '" + target_ + "': " + std::strerror(errno));
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw OutputError("cannot write '" + target_ + "': " + std::strerror(errno));
    temporary_.clear();
}

bool NamesSameFile(const std::string& path, const std::vector<std::string>& others)
{
    std::error_code error;
    const fs::path mine = fs::weakly_canonical(path, error);
    for (const auto& other : others) {
        std::error_code e1, e2;
        if (fs::exists(path, e1) && fs::exists(other, e2) && fs::equivalent(path, other, error)) return true;
        const fs::path theirs = fs::weakly_canonical(other, error);
        if (!mine.empty() && mine == theirs) return true;
    }
    return false;
}

std::string PgmBytes(const TSelection& selection)
{
    std::string pgm = "P5\n" + std::to_string(selection.width) + " " + std::to_string(selection.height) + "\n65535\n";
    const auto samples = selection.samples.Bytes();
    const std::size_t start = pgm.size();
    pgm.resize(start + samples.size());
    // Our samples are little-endian; netpbm wants the most significant byte first.
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        pgm[start + i] = static_cast<char>(samples[i + 1]);
        pgm[start + i + 1] = static_cast<char>(samples[i]);
    }
    return pgm;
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

std::string PngBytes(const TSelection& selection)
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
    std::string bytes(reinterpret_cast<const char*>(png), size);
    release(png);
    return bytes; // the module stays loaded: Qt does not expect to be unloaded
}

} // namespace nebulo
