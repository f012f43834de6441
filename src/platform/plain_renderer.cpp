// --plain: the traffic window as UTF-8 lines on standard output (or any fd).
// The console appends the lines straight into one fixed block, which is
// written when it is full and, for a live link, after every frame; nothing
// is allocated per line.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/line_output.h"
#include "platform/renderer.h"
#include "platform/signals.h"

namespace {

class PlainRenderer final : public Renderer {
public:
    PlainRenderer(TextScreen& screen, PlainOptions options)
        : screen_(screen), options_(options), out_(options.colour, drain, this) {
        screen_.setLineOutput(&out_);
        screen_.setGridless(options.gridless);
    }
    ~PlainRenderer() override {
        out_.flush();
        screen_.setLineOutput(nullptr);
        screen_.setGridless(false);
    }

    void frameDone() override {
        if (options_.liveLink) out_.flush();
    }
    bool idle() override {
        if (options_.liveLink) out_.flush();
        return false;
    }
    void keepClosingLines() override {}  // every line is printed anyway
    void finish() override { out_.flush(); }
    bool outputOk() const override { return !out_.lost(); }
    int outputError() const override { return error_; }

private:
    static void drain(void* owner, LineOutput& out) { static_cast<PlainRenderer*>(owner)->write(out); }

    void write(LineOutput& out) {
        const std::string_view waiting = out.pending();
        std::size_t done = 0;
        while (done < waiting.size()) {
            if (!outputMayWrite(options_.fd)) {
                // Stopped, and nobody takes the output: the shutdown goes on without it.
                out.lose();
                return;
            }
            ssize_t w = ::write(options_.fd, waiting.data() + done, outputWriteSize(waiting.size() - done));
            if (w > 0) {
                done += static_cast<std::size_t>(w);
            } else if (w < 0 && errno == EINTR) {
                // Interrupted (a stop): the next turn waits no longer than the shutdown allows.
            } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{options_.fd, POLLOUT, 0};
                if (!stopSignalled()) ::poll(&p, 1, -1);  // after a stop the wait is bounded above
            } else {
                // The output is gone; a closed pipe is a normal end, any
                // other failure is reported.
                if (w != 0 && errno != EPIPE) error_ = errno;
                if (w == 0) error_ = EIO;
                out.lose();
                return;
            }
        }
        out.consumed(done);
    }

    TextScreen& screen_;
    PlainOptions options_;
    LineOutput out_;
    int error_ = 0;
};

}  // namespace

bool ansiColoursWanted(int fd) { return ::isatty(fd) == 1 && std::getenv("NO_COLOR") == nullptr; }

std::unique_ptr<Renderer> makePlainRenderer(TextScreen& screen, PlainOptions options) {
    return std::make_unique<PlainRenderer>(screen, options);
}
