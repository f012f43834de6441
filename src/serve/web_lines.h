// The traffic window's lines for the web view: a sink on the screen model
// that collects each line's text and runs of one attribute and adds the
// line to the ring at its end. Lines longer than a DisplayLine holds are cut;
// a line with more attribute changes than it has runs keeps the last run's
// attribute for the rest. Nothing is allocated.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text_screen.h"
#include "serve/line_ring.h"

class WebLineSink final : public LineSink {
public:
    explicit WebLineSink(LineRing& ring) : ring_(ring) {}

    void put(std::string_view bytes, uint8_t attr) override;
    void endLine() override;

    // Lines from here on belong to this frame (0: to none).
    void setFrame(uint64_t frame) { line_.frame = frame; }
    // The sink that was there before, which gets every line too.
    void chain(LineSink* next) { next_ = next; }

private:
    LineRing& ring_;
    LineSink* next_ = nullptr;
    DisplayLine line_;
};
