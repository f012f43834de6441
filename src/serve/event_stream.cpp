#include "serve/event_stream.h"

#include <cstring>

#include "serve/web_pages.h"
#include "serve/web_text.h"

EventStream::EventStream(const WebPublisher& publisher, uint64_t from, int64_t nowMs)
    : publisher_(publisher), cursor_(from), lastSentMs_(nowMs), lines_(new DisplayLine[Batch]) {
    out_.reserve(FormatTarget + 4 * 1024);  // a batch of lines beyond the target
}

bool EventStream::pending(int64_t nowMs) const {
    return outAt_ < out_.size() || !started_ || publisher_.ring().next() > cursor_ ||
           publisher_.statusVersion() != statusVersion_ || nowMs - lastSentMs_ >= KeepAliveMs;
}

void EventStream::format(int64_t nowMs) {
    out_.clear();
    outAt_ = 0;
    if (!started_) {
        started_ = true;
        out_ += "retry: 3000\n\n";
    }
    if (publisher_.statusVersion() != statusVersion_) {
        std::array<StatusRow, WebStatusRows> rows{};
        publisher_.copyStatus(rows, statusVersion_);
        out_ += "event: status\ndata: ";
        appendStatusJson(out_, rows);
        out_ += "\n\n";
    }
    const LineRing& ring = publisher_.ring();
    while (out_.size() < FormatTarget) {
        uint64_t first = cursor_;
        const std::size_t n = ring.read(cursor_, lines_.get(), Batch, first);
        if (first > cursor_) {
            const uint64_t lost = first - cursor_;
            lostSinceAsked_ += lost;
            out_ += "event: lost\ndata: ";
            appendUnsigned(out_, lost);
            out_ += "\n\n";
            cursor_ = first;
        }
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i) {
            out_ += "id: ";
            appendUnsigned(out_, lines_[i].seq);
            out_ += "\ndata: ";
            appendLineJson(out_, lines_[i]);
            out_ += "\n\n";
        }
        cursor_ = lines_[n - 1].seq + 1;
    }
    if (out_.empty() && nowMs - lastSentMs_ >= KeepAliveMs) out_ += ": keep-alive\n\n";
}

std::size_t EventStream::fill(char* buf, std::size_t max, int64_t nowMs) {
    if (outAt_ >= out_.size()) format(nowMs);
    const std::size_t n = std::min(max, out_.size() - outAt_);
    if (n == 0) return 0;
    std::memcpy(buf, out_.data() + outAt_, n);
    outAt_ += n;
    lastSentMs_ = nowMs;
    return n;
}
