// A raw KISS byte stream from a file or standard input. A regular file in
// the full-screen UI is played at the line speed (baud / 10 bytes per
// second); in --plain it is read as fast as it can be. A pipe or FIFO is a
// live link: read as the bytes come, never paced.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/host_link.h"

namespace {

// Paced reading hands out bytes in steps of about 20 ms of line time, so an
// idle wait is not woken for every single byte.
constexpr int64_t PaceStepMs = 20;

class FileLink final : public HostLink {
public:
    FileLink(const std::string& name, int fd, bool ownsFd, bool regular, int64_t bytesPerSecond)
        : HostLink(name), fd_(fd), ownsFd_(ownsFd), regular_(regular),
          bytesPerSecond_(regular ? bytesPerSecond : 0) {}
    ~FileLink() override {
        if (ownsFd_ && fd_ >= 0) ::close(fd_);
    }

    void start() { cameUp(); }

    int pollFd() const override {
        if (ended_) return -1;
        if (paced() && available(linkNowMs()) < step()) return -1;
        return fd_;
    }

    int wakeAfterMs() const override {
        if (ended_ || !paced()) return -1;
        int64_t now = linkNowMs();
        int64_t missing = step() - available(now);
        if (missing <= 0) return 0;
        return static_cast<int>((missing * 1000 + bytesPerSecond_ - 1) / bytesPerSecond_);
    }

    std::size_t read(uint8_t* buf, std::size_t n) override {
        if (ended_) return 0;
        int64_t now = linkNowMs();
        if (paced()) {
            int64_t allowed = available(now);
            if (allowed < step()) return 0;
            if (static_cast<int64_t>(n) > allowed) n = static_cast<std::size_t>(allowed);
        }
        if (!regular_) {
            // Standard input is shared with whoever started us: it stays
            // blocking, and is read only when poll() says bytes are there.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) return 0;
        }
        for (;;) {
            ssize_t r = ::read(fd_, buf, n);
            if (r > 0) {
                consumed_ += r;
                return static_cast<std::size_t>(r);
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
            if (r < 0) message(name() + ": " + std::strerror(errno));
            ended_ = true;
            return 0;
        }
    }

    bool write(const uint8_t*, std::size_t) override { return false; }
    bool up() const override { return !ended_; }
    bool ended() const override { return ended_; }
    bool live() const override { return !regular_; }

private:
    bool paced() const { return bytesPerSecond_ > 0; }
    int64_t step() const {
        int64_t s = bytesPerSecond_ * PaceStepMs / 1000;
        return s < 1 ? 1 : s;
    }
    // Bytes the line could have carried since the start, less those read.
    // A wait (a pause, a slow terminal) never builds up more than half a
    // second of line time: the play goes on at line speed, not in a burst.
    int64_t available(int64_t now) const {
        if (startMs_ < 0) startMs_ = now;
        int64_t due = (now - startMs_) * bytesPerSecond_ / 1000 - consumed_;
        int64_t cap = bytesPerSecond_ / 2 > step() ? bytesPerSecond_ / 2 : step();
        if (due > cap) {
            startMs_ = now - (consumed_ + cap) * 1000 / bytesPerSecond_;
            due = cap;
        }
        return due;
    }

    int fd_;
    bool ownsFd_;
    bool regular_;
    int64_t bytesPerSecond_;
    int64_t consumed_ = 0;
    mutable int64_t startMs_ = -1;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<HostLink> openFileLink(const std::string& path, int64_t bytesPerSecond, LinkOpenError& error) {
    int fd;
    bool owns = true;
    std::string name = path;
    if (path == "-") {
        fd = 0;
        owns = false;
        name = "Standardeingabe";
    } else {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error.exitCode = 66;
            error.text = path + ": " + std::strerror(errno);
            return nullptr;
        }
    }
    struct stat sb {};
    if (::fstat(fd, &sb) != 0) {
        error.exitCode = 66;
        error.text = path + ": " + std::strerror(errno);
        if (owns) ::close(fd);
        return nullptr;
    }
    if (S_ISDIR(sb.st_mode)) {
        error.exitCode = 66;
        error.text = path + ": " + std::strerror(EISDIR);
        if (owns) ::close(fd);
        return nullptr;
    }
    bool regular = S_ISREG(sb.st_mode);
    if (owns && !regular) {
        // Opened without blocking so that a FIFO with no writer yet does not
        // hold up the start; from here on it is read only after poll().
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    auto link = std::make_unique<FileLink>(name, fd, owns, regular, bytesPerSecond);
    link->start();
    return link;
}
