#include "serve/web_lines.h"

#include <cstring>

void WebLineSink::put(std::string_view bytes, uint8_t attr) {
    if (next_) next_->put(bytes, attr);
    const std::size_t room = DisplayLine::MaxText - line_.textLength;
    const std::size_t n = bytes.size() < room ? bytes.size() : room;
    if (n == 0) return;
    std::memcpy(line_.text.data() + line_.textLength, bytes.data(), n);
    line_.textLength = static_cast<uint16_t>(line_.textLength + n);
    LineRun* last = line_.runCount > 0 ? &line_.runs[line_.runCount - 1u] : nullptr;
    if (!last || (last->attr != attr && line_.runCount < DisplayLine::MaxRuns)) {
        line_.runs[line_.runCount++] = LineRun{0, attr};
        last = &line_.runs[line_.runCount - 1u];
    }
    last->length = static_cast<uint16_t>(last->length + n);
}

void WebLineSink::endLine() {
    if (next_) next_->endLine();
    ring_.push(line_);
    line_.textLength = 0;
    line_.runCount = 0;
}
