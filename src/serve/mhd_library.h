// libmicrohttpd, loaded when the web view is asked for (--http). A run
// without it maps neither the library nor the TLS libraries Debian builds it
// with, some 3 MB of resident memory that a small board keeps for other
// things; the functions the server uses are found in it once, at start.
#pragma once

#include <microhttpd.h>

#include <string>

#include "serve/shared_library.h"

// clang-format off
#define VESK_MHD_FUNCTIONS(F)                             \
    F(start_daemon)                                       \
    F(stop_daemon)                                        \
    F(get_connection_info)                                \
    F(lookup_connection_value)                            \
    F(get_connection_values)                              \
    F(create_response_from_callback)                      \
    F(create_response_from_buffer)                        \
    F(create_response_from_buffer_with_free_callback_cls) \
    F(add_response_header)                                \
    F(queue_response)                                     \
    F(destroy_response)                                   \
    F(suspend_connection)                                 \
    F(resume_connection)
// clang-format on

struct MhdLibrary {
#define VESK_MHD_POINTER(name) decltype(&::MHD_##name) name = nullptr;
    VESK_MHD_FUNCTIONS(VESK_MHD_POINTER)
#undef VESK_MHD_POINTER
};

// The library with every function found; null and the reason when it
// cannot be loaded. Loaded once; later calls give the same.
const MhdLibrary* loadMhdLibrary(std::string& error);
// After a successful load.
const MhdLibrary& mhd();
