// Lines a thread of an output (the database writer, MQTT's publishing thread)
// has for the console, taken by the receive loop, which alone writes to the
// screen. A few are kept; when the loop is behind, later ones are left out.
#pragma once

#include <cstddef>
#include <mutex>

#include "util/str255.h"

class MessageBox {
public:
    void post(const Str255& line);
    bool take(Str255& line);

private:
    static constexpr std::size_t Room = 8;
    std::mutex mutex_;
    Str255 lines_[Room];
    std::size_t first_ = 0, count_ = 0;
};
