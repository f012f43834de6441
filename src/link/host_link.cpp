#include "link/host_link.h"

#include <poll.h>

#include <chrono>

int64_t linkNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

short HostLink::pollEvents() const { return POLLIN; }

void HostLink::message(std::string_view text) {
    if (messageCount_ == MaxMessages) {
        // The oldest line gives way; the user needs the latest state most.
        messageHead_ = (messageHead_ + 1) % MaxMessages;
        --messageCount_;
    }
    messages_[(messageHead_ + messageCount_) % MaxMessages] = text;
    ++messageCount_;
}

bool HostLink::takeMessage(Str255& line) {
    if (messageCount_ == 0) return false;
    line = messages_[messageHead_];
    messageHead_ = (messageHead_ + 1) % MaxMessages;
    --messageCount_;
    return true;
}

int64_t Backoff::schedule(int64_t nowMs) {
    int64_t delay = delayMs_;
    nextMs_ = nowMs + delay;
    delayMs_ = delayMs_ * 2 > LongestMs ? LongestMs : delayMs_ * 2;
    return delay;
}
