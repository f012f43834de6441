#include "serve/sqlite_library.h"

#include <mutex>

namespace {
SqliteLibrary library;
bool loaded = false;
std::string failure;
std::once_flag once;
}  // namespace

const SqliteLibrary* loadSqliteLibrary(std::string& error) {
    std::call_once(once, [] {
#define VESK_SQLITE_SYMBOL(name) SharedSymbol{"sqlite3_" #name, &library.name},
        const SharedSymbol symbols[] = {VESK_SQLITE_FUNCTIONS(VESK_SQLITE_SYMBOL)};
#undef VESK_SQLITE_SYMBOL
        loaded = loadSharedLibrary(VESK_SQLITE_SONAME, symbols, std::size(symbols), failure);
        // Before the first connection: no count of the memory in use, whose
        // lock every allocation would otherwise take.
        if (loaded) library.config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
    if (!loaded) error = failure;
    return loaded ? &library : nullptr;
}

const SqliteLibrary& sqlite() { return library; }
