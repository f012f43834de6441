// libsqlite3, loaded when the frame database is asked for (--db).
#pragma once

#include <sqlite3.h>

#include <string>

#include "serve/shared_library.h"

// clang-format off
#define VESK_SQLITE_FUNCTIONS(F) \
    F(config)           \
    F(open_v2)          \
    F(close_v2)         \
    F(exec)             \
    F(free)             \
    F(prepare_v2)       \
    F(finalize)         \
    F(reset)            \
    F(step)             \
    F(bind_int64)       \
    F(bind_double)      \
    F(bind_text)        \
    F(bind_blob)        \
    F(bind_null)        \
    F(clear_bindings)   \
    F(column_int64)     \
    F(column_double)    \
    F(column_text)      \
    F(column_bytes)     \
    F(column_type)      \
    F(errmsg)           \
    F(errstr)           \
    F(busy_timeout)     \
    F(changes)          \
    F(get_autocommit)   \
    F(create_function)  \
    F(user_data)        \
    F(value_type)       \
    F(value_double)     \
    F(result_double)    \
    F(result_null)
// clang-format on

struct SqliteLibrary {
#define VESK_SQLITE_POINTER(name) decltype(&::sqlite3_##name) name = nullptr;
    VESK_SQLITE_FUNCTIONS(VESK_SQLITE_POINTER)
#undef VESK_SQLITE_POINTER
};

// The library with every function found; null and the reason when it
// cannot be loaded. Loaded once; later calls give the same.
const SqliteLibrary* loadSqliteLibrary(std::string& error);
// After a successful load.
const SqliteLibrary& sqlite();
