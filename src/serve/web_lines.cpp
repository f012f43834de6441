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
    if (staged_ == sizes_.size() || stagedBytes_ + LineRecord::MaxSize > stage_.size()) flush();
    sizes_[staged_++] = static_cast<uint32_t>(LineRecord::encode(line_, stage_.data() + stagedBytes_));
    stagedBytes_ += sizes_[staged_ - 1];
    line_.textLength = 0;
    line_.runCount = 0;
    if (line_.frame == 0) flush();
}

void WebLineSink::setFrame(uint64_t frame) {
    flush();
    line_.frame = frame;
}

void WebLineSink::flush() {
    if (staged_ == 0) return;
    ring_.append(stage_.data(), sizes_.data(), staged_);
    staged_ = 0;
    stagedBytes_ = 0;
}
