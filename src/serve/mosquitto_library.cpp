#include "serve/mosquitto_library.h"

#include <mutex>

namespace {
MosquittoLibrary library;
bool loaded = false;
std::string failure;
std::once_flag once;
}  // namespace

const MosquittoLibrary* loadMosquittoLibrary(std::string& error) {
    std::call_once(once, [] {
#define VESK_MOSQUITTO_SYMBOL(member, name) SharedSymbol{"mosquitto_" #name, &library.member},
        const SharedSymbol symbols[] = {VESK_MOSQUITTO_FUNCTIONS(VESK_MOSQUITTO_SYMBOL)};
#undef VESK_MOSQUITTO_SYMBOL
        loaded = loadSharedLibrary(VESK_MOSQUITTO_SONAME, symbols, std::size(symbols), failure);
    });
    if (!loaded) error = failure;
    return loaded ? &library : nullptr;
}

const MosquittoLibrary& mosquittoLibrary() { return library; }
