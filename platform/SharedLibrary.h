// Shared libraries loaded while the program runs, by the name the dynamic loader knows them by,
// rather than linked into the programs: a library that only some files need (cfitsio for
// tile-compressed images) costs nothing to the runs that never meet such a file.
#pragma once

#include <string>

namespace nebulo {

// One library, loaded when the object is made and kept loaded for the rest of the run (its
// functions may be held anywhere, also by a worker process forked later).
class TSharedLibrary {
public:
    // name (I): the library's file name as the dynamic loader finds it (its SONAME, e.g.
    // "libcfitsio.so.10") or a path. All its symbols are bound at once, none made global.
    explicit TSharedLibrary(const char* name);
    TSharedLibrary(const TSharedLibrary&) = delete;
    TSharedLibrary& operator=(const TSharedLibrary&) = delete;

    // Why the library cannot be used, in words that follow "cannot be used: " (the loader's
    // own words, or the first symbol found missing); empty while it can.
    const std::string& Failure() const { return failure_; }

    // function (O): the symbol called name, as the function pointer type of function; null when
    // the library is not loaded or has no such symbol, which is then told by Failure().
    template <typename Function> void Find(const char* name, Function& function)
    {
        function = reinterpret_cast<Function>(Address(name));
    }

private:
    void* Address(const char* name);

    void* handle_ = nullptr;
    std::string failure_;
};

} // namespace nebulo
