// The hostile set of tile-compressed files: some thousands made from valid files of every
// algorithm by changing one or two keywords of the table or bytes of its rows and heap. The built
// nebulo-info, run on each with 5 s and 400 MB, must end with its summary (status 0) or a
// message (status 1): never a signal, never its time up, never a sanitizer's report.
#include "tests/support/Process.h"
#include "tests/support/TestSupport.h"
#include "tools/fitswriter/FitsWriter.h"
#include "tools/fitswriter/HostileTiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace nebulo {
namespace {

using namespace nebulo::fits;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The damage to a tile's compressed bytes themselves (the heap), which the table's check cannot
// rule out: the decoders of cfitsio meet them.
bool DamagesTileBytes(const std::string& name) { return name.find("-heap-") != std::string::npos; }

struct TRun {
    std::string name;
    test::ProcessResult result;
};

// Runs nebulo-info on each file, two at a time; gives those that did not end as they must.
std::vector<TRun> Misbehaving(const std::vector<TTileFile>& files)
{
    test::TempDir dir;
    // The sanitizers' own exit status is not the program's 1; their address space is not 400 MB.
    ::setenv("ASAN_OPTIONS", "exitcode=86:detect_leaks=0", 1);
    ::setenv("UBSAN_OPTIONS", "halt_on_error=1:exitcode=86", 1);
    const test::ProcessLimits limits{kSanitized ? 30.0 : 5.0, kSanitized ? 0 : std::uint64_t{400} << 20};
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::vector<TRun> bad;
    auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            const std::string path = dir.Write(std::to_string(i) + ".fz", files[i].bytes);
            auto r = test::RunProcess({NEBULO_INFO_BINARY, path}, {}, limits);
            const bool ended = !r.timedOut && r.signal == 0 && (r.status == 0 || (r.status == 1 && r.err.starts_with("nebulo-info: ")));
            const bool reported = r.err.find("Sanitizer") != std::string::npos || r.err.find("runtime error") != std::string::npos;
            if (!ended || reported) {
                std::lock_guard guard(lock);
                bad.push_back({files[i].name, std::move(r)});
            }
            std::remove(path.c_str());
        }
    };
    std::thread other(work);
    work();
    other.join();
    return bad;
}

const std::vector<TTileFile>& Hostile()
{
    static const std::vector<TTileFile> files = [] {
        test::TempDir dir;
        return HostileTileFiles(ValidTileFiles(dir.Path().string()));
    }();
    return files;
}

void Expect(const std::vector<TRun>& bad)
{
    for (const TRun& run : bad)
        ADD_FAILURE() << run.name << ": status " << run.result.status << ", signal " << run.result.signal
                      << (run.result.timedOut ? ", time up" : "") << "\n"
                      << run.result.err.substr(0, 2000);
}

TEST(HostileTiles, KeywordsAndDescriptorsEndWithAMessage)
{
    std::vector<TTileFile> files;
    std::map<std::string, int> algorithms;
    for (const TTileFile& f : Hostile())
        if (!DamagesTileBytes(f.name)) {
            files.push_back(f);
            ++algorithms[f.algorithm];
        }
    for (const char* algorithm : {"RICE_1", "GZIP_1", "GZIP_2", "HCOMPRESS_1", "PLIO_1"}) EXPECT_GE(algorithms[algorithm], 200) << algorithm;
    Expect(Misbehaving(files));
}

TEST(HostileTiles, DamagedTileBytesEndWithAMessageOrTheImage)
{
    std::vector<TTileFile> files;
    for (const TTileFile& f : Hostile())
        if (DamagesTileBytes(f.name)) files.push_back(f);
    EXPECT_GE(files.size(), 100u);
    Expect(Misbehaving(files));
}

} // namespace
} // namespace nebulo
