/*
 * Gives tests a scratch folder, a capture of the program's messages, one-call loading of FITS
 * bytes and a locale with a decimal comma. Load writes its bytes into a scratch folder and passes
 * the path to LoadFile, which records messages while ReadFitsImage runs and then turns the byte
 * stream into 16-bit samples. The message hook and the locale are shared by the whole process, so
 * the helpers set them only for a limited span.
 */
#include "tests/support/TestSupport.h"

#include "tools/fitswriter/FitsWriter.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace nebulo::test {

TempDir::TempDir()
{
    static std::atomic<int> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id keeps test programs running side by side apart, the counter the folders
        // within one program. create_directory gives false for a folder that already exists, so
        // the next number is tried.
        auto candidate = base / ("nebulo-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Give back permissions a test may have taken away, so that everything can be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(std::string_view name, std::string_view bytes) const
{
    const std::string path = File(name);
    fits::WriteFile(path, bytes);
    return path;
}

MessageRecorder::MessageRecorder()
{
    // The hook holds this object's address, so recorders that overlap must end in reverse order
    // for each to put back the right hook.
    previous_ = SetMessageHook([this](const std::string& text, MessageKind kind) { messages_.push_back({text, kind}); });
}

MessageRecorder::~MessageRecorder() { SetMessageHook(std::move(previous_)); }

LoadResult LoadFile(const std::string& path, std::size_t startCount, TView view)
{
    LoadResult result;
    result.lineCount = startCount;
    MessageRecorder recorder;
    TMemoryStream stream;
    ReadFitsImage(path, stream, result.height, result.width, result.dateCode, result.timeOfDay, result.exposure,
                  result.ccdTemperature, result.lines, result.lineCount, view, result.facts, result.failed);
    result.messages = recorder.Messages();
    const auto bytes = stream.Bytes();
    // Low byte first: 0x34, 0x12 becomes 0x1234. An odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        result.samples.push_back(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
    return result;
}

LoadResult Load(std::string_view bytes, std::size_t startCount, TView view)
{
    TempDir dir;
    return LoadFile(dir.Write("frame.fit", bytes), startCount, view);
}

std::string RealFrame(std::string_view name)
{
    return std::string(NEBULO_TESTDATA_DIR) + "/real/" + std::string(name);
}

bool WithCommaLocale(int category, const std::function<void()>& body)
{
    char pattern[] = "/tmp/nebulo-locale-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return false;
    const std::filesystem::path folder = pattern;
    const std::string command = "localedef -i de_DE -f UTF-8 " + (folder / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    const bool built = std::system(command.c_str()) == 0;
    ::setenv("LOCPATH", folder.c_str(), 1);
    // LOCPATH has to be set before this call, which looks the locale up there.
    const bool set = built && std::setlocale(category, "de_DE.UTF-8") != nullptr;
    if (set) body();
    std::setlocale(category, "C");
    ::unsetenv("LOCPATH");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return set;
}

} // namespace nebulo::test
