/*
 * Loads a library and looks up its symbols through the dynamic loader, keeping the first failure
 * as text for callers to check.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace nebulo {

TSharedLibrary::TSharedLibrary(const char* name)
{
    handle_ = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* words = ::dlerror();
        failure_ = words != nullptr ? words : "it cannot be loaded";
    }
}

void* TSharedLibrary::Address(const char* name)
{
    // With glibc a null handle equals RTLD_DEFAULT: dlsym would search the program's global
    // symbols instead.
    if (handle_ == nullptr) return nullptr;
    void* address = ::dlsym(handle_, name);
    if (address == nullptr && failure_.empty()) failure_ = std::string("it has no ") + name;
    return address;
}

} // namespace nebulo
