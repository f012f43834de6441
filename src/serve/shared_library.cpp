#include "serve/shared_library.h"

#include <dlfcn.h>

#include <cstring>

bool loadSharedLibrary(const char* soname, const SharedSymbol* symbols, std::size_t count,
                       std::string& error) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = std::string("cannot load ") + soname + ": " + (why ? why : "unknown error");
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        void* address = ::dlsym(handle, symbols[i].name);
        if (!address) {
            error = std::string(soname) + ": " + symbols[i].name + " is missing";
            return false;
        }
        // The slot is a function pointer; its bytes are the address.
        std::memcpy(symbols[i].slot, &address, sizeof address);
    }
    return true;
}
