// KISS over TCP, as soundcard modems serve it (usually on port 8001). The
// host is resolved once at start; the connection is made without blocking
// and made again with back-off whenever the modem is not there, refuses or
// goes away, so a modem that starts after the monitor is picked up.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "link/host_link.h"

namespace {

constexpr int64_t ConnectTimeoutMs = 10000;

class TcpLink final : public HostLink {
public:
    TcpLink(const std::string& hostPort, std::vector<sockaddr_storage> addresses,
            std::vector<socklen_t> lengths)
        : HostLink(hostPort), addresses_(std::move(addresses)), lengths_(std::move(lengths)) {}
    ~TcpLink() override { closeFd(); }

    void start() { startConnect(0); }

    int pollFd() const override { return state_ == State::Waiting ? -1 : fd_; }
    short pollEvents() const override { return state_ == State::Connecting ? POLLOUT : POLLIN; }

    int wakeAfterMs() const override {
        int64_t now = linkNowMs();
        if (state_ == State::Waiting) return static_cast<int>(backoff_.msUntilDue(now));
        if (state_ == State::Connecting)
            return static_cast<int>(
                connectStartMs_ + ConnectTimeoutMs > now ? connectStartMs_ + ConnectTimeoutMs - now : 0);
        return -1;
    }

    void service() override {
        if (state_ == State::Waiting) {
            if (backoff_.due(linkNowMs())) startConnect(0);
            return;
        }
        if (state_ != State::Connecting) return;
        pollfd p{fd_, POLLOUT, 0};
        int r = ::poll(&p, 1, 0);
        if (r == 0) {
            if (linkNowMs() - connectStartMs_ >= ConnectTimeoutMs) failed(ETIMEDOUT);
            return;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (r < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) {
            failed(err);
            return;
        }
        connected();
    }

    std::size_t read(uint8_t* buf, std::size_t n) override {
        if (state_ != State::Connected) return 0;
        for (;;) {
            ssize_t r = ::recv(fd_, buf, n, MSG_DONTWAIT);
            if (r > 0) return static_cast<std::size_t>(r);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
            lost(r == 0 ? 0 : errno);
            return 0;
        }
    }

    bool write(const uint8_t* bytes, std::size_t n) override {
        if (state_ != State::Connected) return false;
        const int result = sendAll(fd_, bytes, n, true);
        if (result == SendDone) return true;
        if (result != SendNoRoom) lost(result == SendNothing ? 0 : result);
        return false;
    }

    bool up() const override { return state_ == State::Connected; }

private:
    enum class State : uint8_t { Waiting, Connecting, Connected };

    void closeFd() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Tries the addresses from `index` on; the first that connects at once
    // or is in progress wins.
    void startConnect(std::size_t index) {
        closeFd();
        int err = 0;
        for (address_ = index; address_ < addresses_.size(); ++address_) {
            const auto* sa = reinterpret_cast<const sockaddr*>(&addresses_[address_]);
            int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                err = errno;
                continue;
            }
            if (::connect(fd, sa, lengths_[address_]) == 0) {
                fd_ = fd;
                connected();
                return;
            }
            if (errno == EINPROGRESS) {
                fd_ = fd;
                state_ = State::Connecting;
                connectStartMs_ = linkNowMs();
                return;
            }
            err = errno;
            ::close(fd);
        }
        waitToRetry(err);
    }

    void connected() {
        state_ = State::Connected;
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
        backoff_.reset();
        notice_.reset();
        message("KISS-TCP " + name() + " verbunden");
        cameUp();
    }

    // A connect that failed: the next address, or a pause before the next round.
    void failed(int err) {
        closeFd();
        if (address_ + 1 < addresses_.size()) {
            startConnect(address_ + 1);
            return;
        }
        waitToRetry(err);
    }

    void waitToRetry(int err) {
        closeFd();
        state_ = State::Waiting;
        const int64_t now = linkNowMs();
        const int64_t delay = backoff_.schedule(now);
        // One line when the modem is first missed and whenever the reason
        // changes; the attempts after it are counted, one line in 10 s.
        if (!notice_.failed(err, now)) return;
        const std::string attempt =
            notice_.attempts() > 1 ? " (" + std::to_string(notice_.attempts()) + ". Versuch)" : std::string();
        message("KISS-TCP " + name() + ": " + std::strerror(err) + attempt + " - neuer Versuch in " +
                std::to_string(delay / 1000) + " s");
    }

    void lost(int err) {
        closeFd();
        state_ = State::Waiting;
        backoff_.reset();
        int64_t delay = backoff_.schedule(linkNowMs());
        message("KISS-TCP " + name() + ": Verbindung " +
                (err == 0 ? std::string("beendet") : std::string(std::strerror(err))) +
                " - neuer Versuch in " + std::to_string(delay / 1000) + " s");
        notice_.reset();
    }

    std::vector<sockaddr_storage> addresses_;
    std::vector<socklen_t> lengths_;
    std::size_t address_ = 0;
    int fd_ = -1;
    State state_ = State::Waiting;
    int64_t connectStartMs_ = 0;
    Backoff backoff_;
    RetryNotice notice_;
};

}  // namespace

bool parseHostPort(std::string_view text, std::string& host, uint16_t& port) {
    std::size_t colon;
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        host = text.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = text.rfind(':');
        if (colon == std::string_view::npos) return false;
        host = text.substr(0, colon);
    }
    std::string_view digits = text.substr(colon + 1);
    if (host.empty() || digits.empty()) return false;
    uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) return false;
    }
    if (value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

std::unique_ptr<HostLink> openTcpLink(const std::string& hostPort, LinkOpenError& error) {
    std::string host;
    uint16_t port = 0;
    if (!parseHostPort(hostPort, host, port)) {
        error.exitCode = 64;
        error.text = "--tcp " + hostPort + ": expected HOST:PORT with a port 1 to 65535";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0) {
        error.exitCode = 69;
        error.text = "--tcp " + hostPort + ": " + ::gai_strerror(rc);
        return nullptr;
    }
    std::vector<sockaddr_storage> addresses;
    std::vector<socklen_t> lengths;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        sockaddr_storage ss{};
        std::memcpy(&ss, a->ai_addr, a->ai_addrlen);
        addresses.push_back(ss);
        lengths.push_back(a->ai_addrlen);
    }
    ::freeaddrinfo(list);
    if (addresses.empty()) {
        error.exitCode = 69;
        error.text = "--tcp " + hostPort + ": no address";
        return nullptr;
    }
    auto link = std::make_unique<TcpLink>(hostPort, std::move(addresses), std::move(lengths));
    link->start();
    return link;
}
