#include "serve/mhd_library.h"

#include <mutex>

namespace {
MhdLibrary library;
bool loaded = false;
std::string failure;
std::once_flag once;

void load() {
#define VESK_MHD_SYMBOL(name) SharedSymbol{"MHD_" #name, &library.name},
    const SharedSymbol symbols[] = {VESK_MHD_FUNCTIONS(VESK_MHD_SYMBOL)};
#undef VESK_MHD_SYMBOL
    loaded = loadSharedLibrary(VESK_MHD_SONAME, symbols, std::size(symbols), failure);
}
}  // namespace

const MhdLibrary* loadMhdLibrary(std::string& error) {
    std::call_once(once, load);
    if (!loaded) error = failure;
    return loaded ? &library : nullptr;
}

const MhdLibrary& mhd() { return library; }
