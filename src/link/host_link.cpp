#include "link/host_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

bool RetryNotice::failed(int err, int64_t nowMs) {
    ++attempts_;
    const bool news = attempts_ == 1 || err != lastError_;
    lastError_ = err;
    if (!news && nowMs - lastLineMs_ < QuietMs) return false;
    lastLineMs_ = nowMs;
    return true;
}

int sendAll(int fd, const uint8_t* bytes, std::size_t n, bool socket) {
    while (n > 0) {
        ssize_t w = socket ? ::send(fd, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, bytes, n);
        if (w > 0) {
            bytes += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) > 0) continue;
            return SendNoRoom;
        }
        return w < 0 ? errno : SendNothing;
    }
    return SendDone;
}
