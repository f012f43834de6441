// --plain: the traffic window as UTF-8 lines on standard output (or any fd).
// Lines collect in one fixed block that is written when it is full and,
// for a live link, after every frame; nothing is allocated per line.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/line_format.h"
#include "platform/renderer.h"
#include "platform/signals.h"

namespace {

class PlainRenderer final : public Renderer, public LineSink {
public:
    PlainRenderer(TextScreen& screen, PlainOptions options)
        : screen_(screen), options_(options), format_(options.colour) {
        screen_.setSink(this);
    }
    ~PlainRenderer() override {
        flush();
        if (screen_.sink() == this) screen_.setSink(nullptr);
    }

    // LineSink
    void put(std::string_view bytes, uint8_t attr) override { format_.put(*this, bytes, attr); }
    void endLine() override { format_.endLine(*this); }

    // Renderer
    void frameDone() override {
        if (options_.liveLink) flush();
    }
    bool idle() override {
        if (options_.liveLink) flush();
        return false;
    }
    void keepClosingLines() override {}  // every line is printed anyway
    void finish() override { flush(); }
    bool outputOk() const override { return ok_; }
    int outputError() const override { return error_; }

    // Out for Utf8LineFormat
    void append(const char* data, std::size_t n) {
        if (!ok_) return;
        while (n > 0) {
            std::size_t room = sizeof block_ - used_;
            if (room == 0) {
                flush();
                if (!ok_) return;
                room = sizeof block_;
            }
            std::size_t k = n < room ? n : room;
            std::memcpy(block_ + used_, data, k);
            used_ += k;
            data += k;
            n -= k;
        }
    }

private:
    void flush() {
        std::size_t done = 0;
        while (ok_ && done < used_) {
            ssize_t w = ::write(options_.fd, block_ + done, used_ - done);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
            } else if (w < 0 && errno == EINTR) {
                if (stopSignalled()) break;  // the shutdown flushes again
            } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{options_.fd, POLLOUT, 0};
                if (::poll(&p, 1, -1) < 0 && errno == EINTR && stopSignalled()) break;
            } else {
                // The output is gone; a closed pipe is a normal end, any
                // other failure is reported.
                if (w != 0 && errno != EPIPE) error_ = errno;
                if (w == 0) error_ = EIO;
                ok_ = false;
            }
        }
        if (!ok_ || done == used_) {
            used_ = 0;
        } else if (done > 0) {
            std::memmove(block_, block_ + done, used_ - done);
            used_ -= done;
        }
    }

    TextScreen& screen_;
    PlainOptions options_;
    Utf8LineFormat format_;
    bool ok_ = true;
    int error_ = 0;
    std::size_t used_ = 0;
    char block_[64 * 1024];
};

}  // namespace

bool ansiColoursWanted(int fd) { return ::isatty(fd) == 1 && std::getenv("NO_COLOR") == nullptr; }

std::unique_ptr<Renderer> makePlainRenderer(TextScreen& screen, PlainOptions options) {
    return std::make_unique<PlainRenderer>(screen, options);
}
