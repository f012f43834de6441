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
#include "link/pacer.h"
#include "link/pcap_file.h"

namespace {

class FileLink final : public HostLink {
public:
    FileLink(const std::string& name, int fd, bool ownsFd, bool regular, int64_t bytesPerSecond)
        : HostLink(name), fd_(fd), ownsFd_(ownsFd), regular_(regular), pacer_(regular ? bytesPerSecond : 0) {}
    ~FileLink() override {
        if (ownsFd_ && fd_ >= 0) ::close(fd_);
    }

    void start() { cameUp(); }

    int pollFd() const override {
        if (ended_) return -1;
        if (!pacer_.ready(linkNowMs())) return -1;
        return fd_;
    }

    int wakeAfterMs() const override { return ended_ ? -1 : pacer_.wakeAfterMs(linkNowMs()); }

    std::size_t read(uint8_t* buf, std::size_t n) override {
        if (ended_) return 0;
        n = pacer_.allow(linkNowMs(), n);
        if (n == 0) return 0;
        if (!regular_) {
            // Standard input is shared with whoever started us: it stays
            // blocking, and is read only when poll() says bytes are there.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) return 0;
        }
        for (;;) {
            ssize_t r = ::read(fd_, buf, n);
            if (r > 0) {
                pacer_.consumed(static_cast<std::size_t>(r));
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
    int fd_;
    bool ownsFd_;
    bool regular_;
    LinePacer pacer_;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<HostLink> openFileLink(const std::string& path, int64_t bytesPerSecond,
                                       LinkOpenError& error) {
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
    if (regular && startsLikeCapture(fd)) {
        // Its bytes would show as damaged frames or nothing at all.
        error.exitCode = 66;
        error.text = path + ": a capture file, not a KISS byte stream: play it with --pcap " + path;
        if (owns) ::close(fd);
        return nullptr;
    }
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
