#include "serve/mhd_library.h"

#include <dlfcn.h>

#include <mutex>

namespace {
MhdLibrary library;
bool loaded = false;
std::string failure;
std::once_flag once;

void load() {
    void* handle = ::dlopen(VESK_MHD_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        failure = std::string("cannot load ") + VESK_MHD_SONAME + ": " + (why ? why : "unknown error");
        return;
    }
#define VESK_MHD_FIND(name)                                                                 \
    library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, "MHD_" #name)); \
    if (!library.name) {                                                                    \
        failure = std::string(VESK_MHD_SONAME ": MHD_") + #name + " is missing";            \
        return;                                                                             \
    }
    VESK_MHD_FUNCTIONS(VESK_MHD_FIND)
#undef VESK_MHD_FIND
    loaded = true;
}
}  // namespace

const MhdLibrary* loadMhdLibrary(std::string& error) {
    std::call_once(once, load);
    if (!loaded) error = failure;
    return loaded ? &library : nullptr;
}

const MhdLibrary& mhd() { return library; }
