// The lines --format tnc2 and --format json put on standard output: one per
// frame as it came from the link, and nothing else, for other programs to
// read (APRS and KISS tools, jq, a database). Lines collect in one block,
// written when it is full and, for a live link, after every frame; nothing
// is allocated per line. A closed
// pipe ends the run as a normal end; any other failed write is kept for the
// program's exit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/run_options.h"
#include "decoders/ax25_raw.h"
#include "decoders/json_line.h"
#include "decoders/tnc2_line.h"
#include "platform/platform.h"

class FrameLines {
public:
    FrameLines(int fd, const RunOptions& run, bool liveLink);
    ~FrameLines() { flush(); }
    FrameLines(const FrameLines&) = delete;
    FrameLines& operator=(const FrameLines&) = delete;

    // The line of one frame, as the frame reader read it, that arrived then.
    void frame(const Ax25Frame& frame, const Moment& arrival);
    // After a frame: a live link's line goes out at once.
    void frameDone() {
        if (live_) flush();
    }
    void flush();
    // False once standard output is gone.
    bool ok() const { return ok_; }
    // The errno of a failed write other than a closed pipe; 0 for none.
    int error() const { return error_; }

private:
    void append(std::string_view bytes);
    void appendJson(const Ax25Frame& frame, const JsonLineOptions& options);

    int fd_;
    OutputFormat format_;
    bool timestamps_, showPort_, aprs_, live_;
    bool ok_ = true;
    int error_ = 0;
    Tnc2Line tnc2_;
    std::size_t used_ = 0;
    char block_[64 * 1024];
};

// Minutes east of UTC of a moment's local time.
int utcOffsetMinutes(const Moment& m);
