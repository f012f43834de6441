#include "app/frame_lines.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "decoders/json_line.h"
#include "platform/signals.h"
#include "util/time_stamps.h"

int utcOffsetMinutes(const Moment& m) {
    // The local time counted as if it were UTC, less the real count.
    const LocalTime& t = m.local;
    const int64_t asUtc = unixSeconds(static_cast<uint8_t>(t.day), static_cast<uint8_t>(t.month),
                                      static_cast<uint16_t>(t.year), static_cast<uint8_t>(t.hour),
                                      static_cast<uint8_t>(t.minute), static_cast<uint8_t>(t.second));
    int64_t real = m.unixMicros / 1'000'000;
    if (m.unixMicros < 0 && m.unixMicros % 1'000'000 != 0) --real;
    return static_cast<int>((asUtc - real) / 60);
}

FrameLines::FrameLines(int fd, const RunOptions& run, bool liveLink)
    : fd_(fd),
      format_(run.format),
      timestamps_(run.timestamps),
      showPort_(run.kissPortGiven),
      aprs_(run.aprs),
      live_(liveLink) {}

void FrameLines::frame(const Ax25Frame& frame, const Moment& arrival) {
    if (!ok_) return;
    if (format_ == OutputFormat::Tnc2) {
        Tnc2Options options;
        options.showPort = showPort_;
        options.showTime = timestamps_;
        options.time = arrival.local;
        options.utcOffsetMinutes = timestamps_ ? utcOffsetMinutes(arrival) : 0;
        formatTnc2Line(frame, options, tnc2_);
        append(tnc2_.view());
    } else {
        JsonLineOptions options;
        options.time = arrival.local;
        options.utcOffsetMinutes = utcOffsetMinutes(arrival);
        options.aprs = aprs_;
        appendJson(frame, options);
    }
    append("\n");
}

void FrameLines::appendJson(const Ax25Frame& frame, const JsonLineOptions& options) {
    // The object is written straight into the block, which first makes
    // room for the largest one.
    if (sizeof block_ - used_ < JsonFrameMax) flush();
    if (!ok_) return;
    JsonWriter w(block_ + used_, sizeof block_ - used_);
    writeJsonFrame(w, frame, options);
    // Only when a stop signal cut the flush short can the room be too
    // small; the program then ends, and the object is not left half written.
    if (!w.overflowed()) used_ += w.size();
}

void FrameLines::append(std::string_view bytes) {
    while (ok_ && !bytes.empty()) {
        if (used_ == sizeof block_) flush();
        if (!ok_) return;
        const std::size_t n = bytes.size() < sizeof block_ - used_ ? bytes.size() : sizeof block_ - used_;
        std::memcpy(block_ + used_, bytes.data(), n);
        used_ += n;
        bytes.remove_prefix(n);
    }
}

void FrameLines::flush() {
    std::size_t done = 0;
    while (ok_ && done < used_) {
        if (!outputMayWrite(fd_)) {
            // Stopped, and nobody takes the lines: the shutdown goes on without them.
            ok_ = false;
            break;
        }
        const ssize_t w = ::write(fd_, block_ + done, outputWriteSize(used_ - done));
        if (w > 0) {
            done += static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            // Interrupted (a stop): the next turn waits no longer than the shutdown allows.
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            if (!stopSignalled()) ::poll(&p, 1, -1);  // after a stop the wait is bounded above
        } else {
            // A closed pipe is a normal end; any other failure is reported.
            if (w < 0 && errno != EPIPE) error_ = errno;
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
