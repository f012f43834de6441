// Serial device or pty: the TNC on COM1-COM4 (/dev/ttyS0-3), a USB or
// Bluetooth serial adapter, or the pty a modem program offers.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/host_link.h"
#include "link/line_speed.h"

namespace {

class SerialLink final : public HostLink {
public:
    explicit SerialLink(const std::string& path) : HostLink(path) {}
    ~SerialLink() override { closeFd(); }

    // errno, or 0 when open.
    int openDevice() {
        int fd = ::open(name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno;
        fd_ = fd;
        struct stat sb {};
        pty_ = ::fstat(fd, &sb) == 0 && S_ISCHR(sb.st_mode) && isPtySlave(sb.st_rdev);
        configure();
        cameUp();
        return 0;
    }

    int pollFd() const override { return fd_; }

    int wakeAfterMs() const override {
        if (fd_ >= 0) return -1;
        return static_cast<int>(backoff_.msUntilDue(linkNowMs()));
    }

    void service() override {
        if (fd_ >= 0 || !backoff_.due(linkNowMs())) return;
        int err = openDevice();
        if (err == 0) {
            backoff_.reset();
            lastError_ = 0;
            message(name() + " ist wieder da");
            return;
        }
        if (err != lastError_) message(name() + ": " + std::strerror(err) + " - neuer Versuch folgt");
        lastError_ = err;
        backoff_.schedule(linkNowMs());
    }

    std::size_t read(uint8_t* buf, std::size_t n) override {
        if (fd_ < 0) return 0;
        for (;;) {
            ssize_t r = ::read(fd_, buf, n);
            if (r > 0) return static_cast<std::size_t>(r);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
            // End of file on a tty is a hang-up; EIO and ENXIO mean the
            // device or the other side of the pty is gone.
            lost(r == 0 ? EIO : errno);
            return 0;
        }
    }

    bool write(const uint8_t* bytes, std::size_t n) override {
        if (fd_ < 0) return false;
        const int result = sendAll(fd_, bytes, n, false);
        if (result == SendDone) return true;
        if (result != SendNoRoom) lost(result == SendNothing ? EIO : result);
        return false;
    }

    bool up() const override { return fd_ >= 0; }
    bool serial() const override { return true; }
    bool pty() const override { return pty_; }

    void setLine(uint16_t divisor, uint8_t lineControl) override {
        divisor_ = divisor;
        lineControl_ = lineControl;
        haveLine_ = true;
        configure();
    }

    void setModemControl(uint8_t value) override {
        modemControl_ = value;
        haveModemControl_ = true;
        applyModemControl();
    }

private:
    void closeFd() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    void lost(int err) {
        closeFd();
        message("Verbindung zu " + name() + " verloren (" + std::strerror(err) + ") - neuer Versuch folgt");
        lastError_ = err;
        backoff_.reset();
        backoff_.schedule(linkNowMs());
    }

    // Raw 8-bit line; speed and framing from the UART when it was programmed.
    // Something that is no terminal (a FIFO given as device) is read as it is.
    void configure() {
        if (fd_ < 0) return;
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) return;
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (haveLine_) {
            applyLineControl(t, lineControl_);
            speed_t s = speedForDivisor(divisor_);
            ::cfsetispeed(&t, s);
            ::cfsetospeed(&t, s);
        }
        ::tcsetattr(fd_, TCSANOW, &t);
        applyModemControl();
    }

    void applyModemControl() {
        if (fd_ < 0 || !haveModemControl_) return;
        int bits = 0;
        if (::ioctl(fd_, TIOCMGET, &bits) != 0) return;  // a pty has no modem lines
        bits = (modemControl_ & 0x01) ? (bits | TIOCM_DTR) : (bits & ~TIOCM_DTR);
        bits = (modemControl_ & 0x02) ? (bits | TIOCM_RTS) : (bits & ~TIOCM_RTS);
        ::ioctl(fd_, TIOCMSET, &bits);
    }

    int fd_ = -1;
    bool pty_ = false;
    Backoff backoff_;
    int lastError_ = 0;
    bool haveLine_ = false;
    uint16_t divisor_ = 0;
    uint8_t lineControl_ = 0x03;
    bool haveModemControl_ = false;
    uint8_t modemControl_ = 0;
};

}  // namespace

bool isPtySlave(dev_t device) { return major(device) >= 136 && major(device) <= 143; }

std::unique_ptr<HostLink> openSerialLink(const std::string& path, LinkOpenError& error) {
    struct stat sb {};
    if (::stat(path.c_str(), &sb) == 0 && (S_ISREG(sb.st_mode) || S_ISDIR(sb.st_mode))) {
        // A file would be read again from its start at every "reopen".
        error.exitCode = 69;
        error.text = S_ISDIR(sb.st_mode) ? path + ": a directory, not a serial device"
                                         : path +
                                               ": a file, not a serial device: play a KISS byte stream with "
                                               "--file, a capture with --pcap";
        return nullptr;
    }
    auto link = std::make_unique<SerialLink>(path);
    int err = link->openDevice();
    if (err != 0) {
        error.exitCode = 69;
        error.text = path + ": " + std::strerror(err);
        // Serial devices belong to the group dialout.
        if (err == EACCES)
            error.text +=
                " (is the user in the group dialout? sudo adduser $USER dialout, then log in again)";
        return nullptr;
    }
    return link;
}
