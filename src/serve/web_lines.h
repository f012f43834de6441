// The traffic window's lines for the web view: a sink on the screen model
// that collects each line's text and runs of one attribute. The lines of a
// frame are added to the ring together when the frame is done (one copy
// under the ring's lock); a line between frames at its end. Lines longer
// than a DisplayLine holds are cut; a line with more attribute changes than
// it has runs keeps the last run's attribute for the rest. Nothing is
// allocated.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/text_screen.h"
#include "serve/line_ring.h"

class WebLineSink final : public LineSink {
public:
    explicit WebLineSink(LineRing& ring) : ring_(ring) {}

    void put(std::string_view bytes, uint8_t attr) override;
    void endLine() override;

    // Lines from here on belong to this frame (0: to none); the lines of
    // the frame before go to the ring.
    void setFrame(uint64_t frame);
    // The sink that was there before, which gets every line too.
    void chain(LineSink* next) { next_ = next; }

private:
    static constexpr std::size_t StageBytes = 16 * 1024;
    void flush();

    LineRing& ring_;
    LineSink* next_ = nullptr;
    DisplayLine line_;
    // The finished lines of the frame, encoded, not yet in the ring.
    std::array<uint8_t, StageBytes> stage_;
    std::array<uint32_t, LineBatch::MaxLines> sizes_{};
    std::size_t staged_ = 0, stagedBytes_ = 0;
};
