#include "serve/frame_queue.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "util/helpers.h"

int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void QueuedFrame::read(Ax25Frame& frame) const {
    readAx25Frame(view(), reading.high, frame);
    if (reading.extended) readExtendedControl(frame);
}

// Default-initialised: the slots' pages are untouched until a frame comes.
FrameQueue::FrameQueue(std::size_t capacity)
    : capacity_(capacity > 0 ? capacity : 1), slots_(new QueuedFrame[capacity_]) {}

void FrameQueue::push(ByteReader bytes, const FrameReading& reading) {
    const std::size_t n = bytes.size() < KissDecoder::MaxFrame ? bytes.size() : KissDecoder::MaxFrame;
    bool wakeConsumer = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tail_ - head_ == capacity_) {
            ++head_;
            ++dropped_;
        }
        QueuedFrame& slot = slots_[tail_ % capacity_];
        slot.reading = reading;
        slot.length = static_cast<uint16_t>(n);
        if (n > 0) std::memcpy(slot.bytes, bytes.data(), n);
        ++tail_;
        full_.store(tail_ - head_ == capacity_, std::memory_order_relaxed);
        wakeConsumer = wanted_ != 0 && tail_ - head_ == wanted_;
        if (wakeConsumer && wakeFd_ >= 0) wanted_ = 0;
    }
    if (wakeConsumer) notifyConsumer();
}

void FrameQueue::notifyConsumer() {
    if (wakeFd_ < 0) {
        consumer_.notify_all();
        return;
    }
    const uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
        // The counter is full: the consumer is due to wake anyway.
    }
}

bool FrameQueue::armWake(std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tail_ - head_ >= count) {
        wanted_ = 0;
        return false;
    }
    wanted_ = count;
    return true;
}

bool FrameQueue::waitForRoom(int timeoutMs) {
    // Most frames find room: they take no lock here.
    if (!full_.load(std::memory_order_relaxed)) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    if (tail_ - head_ < capacity_) return true;
    roomWanted_ = true;
    room_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return tail_ - head_ < capacity_; });
    roomWanted_ = false;
    return tail_ - head_ < capacity_;
}

uint64_t FrameQueue::head() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return head_;
}

uint64_t FrameQueue::tail() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tail_;
}

std::size_t FrameQueue::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(tail_ - head_);
}

bool FrameQueue::read(uint64_t& number, QueuedFrame& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (number < head_) number = head_;
    if (number >= tail_) return false;
    const QueuedFrame& slot = slots_[number % capacity_];
    out.reading = slot.reading;
    out.length = slot.length;
    std::memcpy(out.bytes, slot.bytes, slot.length);
    return true;
}

std::size_t FrameQueue::read(uint64_t& number, QueuedFrame* out, std::size_t room) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (number < head_) number = head_;
    std::size_t n = 0;
    for (; n < room && number + n < tail_; ++n) {
        const QueuedFrame& slot = slots_[(number + n) % capacity_];
        out[n].reading = slot.reading;
        out[n].length = slot.length;
        std::memcpy(out[n].bytes, slot.bytes, slot.length);
    }
    return n;
}

void FrameQueue::release(uint64_t first, uint64_t end, uint64_t skipped) {
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (end > tail_) end = tail_;
        // Read, and dropped only afterwards: they went out after all. The
        // skipped ones were dropped before they were read, all of them
        // before head_.
        const uint64_t droppedEnd = head_ < end ? head_ : end;
        if (droppedEnd > first && droppedEnd - first > skipped) {
            const uint64_t doneAnyway = droppedEnd - first - skipped;
            dropped_ -= doneAnyway < dropped_ ? doneAnyway : dropped_;
        }
        if (end > head_) head_ = end;
        full_.store(tail_ - head_ == capacity_, std::memory_order_relaxed);
        notify = roomWanted_;
    }
    if (notify) room_.notify_all();
}

void FrameQueue::waitFor(std::size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (woken_ || tail_ - head_ >= count) {
        woken_ = false;
        return;
    }
    wanted_ = count;
    consumer_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return woken_ || tail_ - head_ >= count; });
    wanted_ = 0;
    woken_ = false;
}

void FrameQueue::wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    notifyConsumer();
}

uint64_t FrameQueue::dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

bool DropReport::take(const FrameQueue& queue, std::string_view output, std::string_view resumed,
                      bool working, bool ended, int64_t nowMs, Str255& line) {
    // The count may fall back a little: frames the consumer had read when
    // they were dropped, and then stored or sent, are not lost.
    const uint64_t dropped = queue.dropped();
    if (!dropping_) {
        if (dropped <= before_) {
            before_ = dropped;
            return false;
        }
        dropping_ = true;
        seen_ = dropped;
        seenMs_ = nowMs;
        line = output;
        appendText(line, ": Warteschlange voll (");
        appendText(line, std::to_string(queue.capacity()));
        appendText(line, " Frames), die \x84ltesten werden verworfen");
        return true;
    }
    if (dropped != seen_) {
        seen_ = dropped;
        seenMs_ = nowMs;
    }
    if (!ended && !(working && nowMs - seenMs_ >= QuietMs)) return false;
    dropping_ = false;
    line = output;
    appendText(line, ": ");
    appendText(line, std::to_string(dropped > before_ ? dropped - before_ : 0));
    appendText(line, " Frames verworfen");
    if (!ended) {
        appendText(line, ", ");
        appendText(line, resumed);
    }
    before_ = dropped;
    return true;
}
