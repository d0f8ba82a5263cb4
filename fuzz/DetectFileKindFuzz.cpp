// Fuzz target: file kind detection on any bytes under any of several names. It must answer
// without crashing; the only error it may raise is the input/output error of a file that
// shrinks while it is read, which cannot happen here.
#include "fuzz/FuzzFile.h"
#include "imaging/NEBULOLIB.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = nebulo::fuzz::InputFile(data, size);
    std::string kind;
    bool unrecognised = false;
    nebulo::DetectFileKind(path, kind, unrecognised);
    // A recognised kind is always one of the fixed kind texts.
    if (!unrecognised && (kind.size() < 3 || kind[0] != '.')) std::abort();
    return 0;
}
