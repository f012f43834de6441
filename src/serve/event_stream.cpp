#include "serve/event_stream.h"

#include <cstring>

#include "serve/web_pages.h"
#include "serve/web_text.h"

EventCache::EventCache() : entries_(new Entry[Entries]), bytes_(new char[Bytes]) {}

std::string_view EventCache::find(uint64_t seq) const {
    const Entry& e = entries_[seq % Entries];
    if (e.seq != seq || e.position + Bytes < stored_) return {};
    return std::string_view(bytes_.get() + e.position % Bytes, e.size);
}

void EventCache::store(uint64_t seq, std::string_view event) {
    if (event.size() > Bytes / 4) return;
    // Each event in one piece: one that would run past the block's end
    // starts again at its beginning.
    const std::size_t at = static_cast<std::size_t>(stored_ % Bytes);
    if (at + event.size() > Bytes) stored_ += Bytes - at;
    std::memcpy(bytes_.get() + stored_ % Bytes, event.data(), event.size());
    entries_[seq % Entries] = Entry{seq, stored_, static_cast<uint32_t>(event.size())};
    stored_ += event.size();
}

EventStream::EventStream(const WebPublisher& publisher, uint64_t from, int64_t nowMs, EventCache* cache)
    : publisher_(publisher),
      cache_(cache),
      cursor_(from),
      lastSentMs_(nowMs),
      records_(new uint8_t[CopyBytes]),
      line_(std::make_unique<DisplayLine>()) {
    // The target and the lines of one copy beyond it, formatted.
    out_.reserve(FormatTarget + 3 * CopyBytes);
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
    while (out_.size() < FormatTarget) {
        if (fromCache()) continue;
        if (!formatLines()) break;
    }
    if (out_.empty() && nowMs - lastSentMs_ >= KeepAliveMs) out_ += ": keep-alive\n\n";
}

// Lines other streams have formatted already; false when the next is not
// among them.
bool EventStream::fromCache() {
    if (!cache_) return false;
    bool any = false;
    while (out_.size() < FormatTarget) {
        const std::string_view event = cache_->find(cursor_);
        if (event.empty()) break;
        out_ += event;
        cursor_.fetch_add(1, std::memory_order_relaxed);
        any = true;
    }
    return any;
}

// The next lines from the ring, formatted here (and kept for the others);
// false when there are none.
bool EventStream::formatLines() {
    LineBatch batch;
    publisher_.ring().copy(cursor_, records_.get(), CopyBytes, batch);
    if (batch.first > cursor_) {
        const uint64_t lost = batch.first - cursor_;
        lostSinceAsked_ += lost;
        out_ += "event: lost\ndata: ";
        appendUnsigned(out_, lost);
        out_ += "\n\n";
        cursor_ = batch.first;
    }
    const uint8_t* at = records_.get();
    for (std::size_t i = 0; i < batch.count; ++i) {
        LineRecord::decode(at, batch.sizes[i], *line_);
        line_->seq = batch.first + i;
        at += batch.sizes[i];
        const std::size_t start = out_.size();
        out_ += "id: ";
        appendUnsigned(out_, line_->seq);
        out_ += "\ndata: ";
        appendLineJson(out_, *line_);
        out_ += "\n\n";
        if (cache_) cache_->store(line_->seq, std::string_view(out_).substr(start));
    }
    cursor_ = batch.first + batch.count;
    return batch.count > 0;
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
