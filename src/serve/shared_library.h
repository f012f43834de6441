// A library loaded by its SONAME when an option asks for it (the web view's
// HTTP server, the frame database, MQTT), so that a run without the option
// maps neither it nor the libraries it links. Each library keeps a table of
// the functions the program calls in it, filled here once.
#pragma once

#include <cstddef>
#include <string>

// One function to find: its name and where its address goes (the address
// of a function pointer of the right type).
struct SharedSymbol {
    const char* name;
    void* slot;
};

// Loads `soname` and finds every symbol; false and the reason when the
// library or one of its functions is missing.
bool loadSharedLibrary(const char* soname, const SharedSymbol* symbols, std::size_t count,
                       std::string& error);
