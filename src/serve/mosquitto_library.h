// libmosquitto, loaded when MQTT publishing is asked for (--mqtt); with it
// come the TLS libraries it links.
#pragma once

#include <mosquitto.h>

#include <string>

#include "serve/shared_library.h"

// clang-format off
// F(member, function): mosquitto_new is the member `create`.
#define VESK_MOSQUITTO_FUNCTIONS(F) \
    F(lib_init, lib_init)                     \
    F(lib_cleanup, lib_cleanup)                  \
    F(create, new)                          \
    F(destroy, destroy)                      \
    F(int_option, int_option)                   \
    F(username_pw_set, username_pw_set)              \
    F(will_set, will_set)                     \
    F(tls_set, tls_set)                      \
    F(threaded_set, threaded_set)          \
    F(max_inflight_messages_set, max_inflight_messages_set)    \
    F(connect_callback_set, connect_callback_set)         \
    F(disconnect_callback_set, disconnect_callback_set)      \
    F(publish_callback_set, publish_callback_set)           \
    F(log_callback_set, log_callback_set)         \
    F(connect, connect)                \
    F(reconnect, reconnect)                   \
    F(socket, socket)                    \
    F(want_write, want_write)                \
    F(loop_read, loop_read)                 \
    F(loop_write, loop_write)                \
    F(loop_misc, loop_misc)                 \
    F(disconnect, disconnect)                   \
    F(publish, publish)                      \
    F(strerror, strerror)                     \
    F(connack_string, connack_string)
// clang-format on

struct MosquittoLibrary {
#define VESK_MOSQUITTO_POINTER(member, name) decltype(&::mosquitto_##name) member = nullptr;
    VESK_MOSQUITTO_FUNCTIONS(VESK_MOSQUITTO_POINTER)
#undef VESK_MOSQUITTO_POINTER
};

// The library with every function found; null and the reason when it
// cannot be loaded. Loaded once; later calls give the same.
const MosquittoLibrary* loadMosquittoLibrary(std::string& error);
// After a successful load.
const MosquittoLibrary& mosquittoLibrary();
