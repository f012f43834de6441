// The host links the emulated UART sits on: a serial device or pty, a KISS
// TCP client, or a file / standard input holding a raw KISS byte stream.
//
// A link never blocks. The UART asks it for the descriptor to wait on, waits
// in poll() itself, and then takes what has arrived in blocks. Links that can
// go away (a USB TNC unplugged, a modem on TCP restarted) reopen themselves
// with a back-off of 1 s doubling to 10 s; each time they come up their
// generation() grows, so that the receive loop can reset its KISS state and
// send the TNC set-up again. What they have to tell the user they queue as
// message lines, which the receive loop writes into the traffic window.
#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/str255.h"

// Milliseconds of a monotonic clock, for pacing and back-off.
int64_t linkNowMs();

// Sends all bytes on a non-blocking descriptor (send(2) with MSG_NOSIGNAL on
// a socket, write(2) otherwise), waiting at most 1 s for room whenever the
// output queue is full (flow control held by the other side), so the program
// never hangs on it. SendDone when all went out, SendNoRoom when the queue
// stayed full, SendNothing when the call wrote nothing, else the errno.
constexpr int SendDone = 0, SendNoRoom = -1, SendNothing = -2;
int sendAll(int fd, const uint8_t* bytes, std::size_t n, bool socket);

class HostLink {
public:
    virtual ~HostLink() = default;

    // Descriptor to wait on in poll() and the events to wait for; -1 while
    // there is none (closed, waiting to retry, pacing).
    virtual int pollFd() const = 0;
    virtual short pollEvents() const;
    // Longest wait before the link wants to be serviced (retry, pacing);
    // -1 when it only waits for its descriptor.
    virtual int wakeAfterMs() const { return -1; }
    // Pending work after a wait: finishing a connect, reopening.
    virtual void service() {}
    // Reads what has arrived, without waiting: the number of bytes, 0 when
    // nothing is there now (or the link is down or has ended).
    virtual std::size_t read(uint8_t* buf, std::size_t n) = 0;
    // Sends bytes; false when they could not be sent (link down).
    virtual bool write(const uint8_t* bytes, std::size_t n) = 0;

    // The link is open and can carry bytes.
    virtual bool up() const = 0;
    // A file input has been read to its end (never true for the others).
    virtual bool ended() const { return false; }
    // Why a file input ended before its end (a damaged capture): one line
    // for standard error; empty when it ended normally or has not ended.
    virtual std::string_view endReason() const { return {}; }
    // The recorded time of the frame whose bytes read() delivered last, for
    // links that replay a capture (read() then never returns bytes of two
    // frames at once); false for the others and before the first frame.
    virtual bool recordedTime(timeval& /*time*/) const { return false; }
    // Counts the times the link came up (1 after the first open).
    uint32_t generation() const { return generation_; }

    // Line speed and framing from the UART's divisor and line control
    // value; kept and applied again on every reopen. Only serial devices
    // have a line to set.
    virtual void setLine(uint16_t /*divisor*/, uint8_t /*lineControl*/) {}
    // DTR and RTS from the UART's modem control value (serial devices).
    virtual void setModemControl(uint8_t /*value*/) {}

    // Serial device or pty.
    virtual bool serial() const { return false; }
    // A pty: the other side is a program (a software modem), never a
    // hardware TNC, so it gets no TNC set-up by default.
    virtual bool pty() const { return false; }
    // Bytes come as they arrive (everything but a regular file).
    virtual bool live() const { return true; }
    // Whether reading on in the background while the program waits keeps
    // bytes from being lost (not so for a regular file, which waits).
    virtual bool readInBackground() const { return live(); }
    // What the link is, for messages: "/dev/ttyUSB0", "localhost:8001".
    const std::string& name() const { return name_; }

    // The next message line for the user, if any.
    bool takeMessage(Str255& line);

protected:
    explicit HostLink(std::string name) : name_(std::move(name)) {}
    void cameUp() { ++generation_; }
    void message(std::string_view text);

private:
    std::string name_;
    uint32_t generation_ = 0;
    static constexpr int MaxMessages = 8;
    Str255 messages_[MaxMessages];
    int messageHead_ = 0;
    int messageCount_ = 0;
};

// Back-off between attempts to reopen: 1 s, doubling to 10 s.
class Backoff {
public:
    static constexpr int64_t FirstMs = 1000, LongestMs = 10000;
    void reset() { delayMs_ = FirstMs; }
    // Schedules the next attempt from now and returns its delay.
    int64_t schedule(int64_t nowMs);
    bool due(int64_t nowMs) const { return nowMs >= nextMs_; }
    int64_t msUntilDue(int64_t nowMs) const { return nextMs_ > nowMs ? nextMs_ - nowMs : 0; }

private:
    int64_t delayMs_ = FirstMs;
    int64_t nextMs_ = 0;
};

// The lines of a link that keeps failing to open: the first failure and a
// changed reason at once, then each further attempt, at most one line
// every 10 s, so that a modem not up yet is seen to be tried all along.
class RetryNotice {
public:
    static constexpr int64_t QuietMs = 10000;
    // An attempt failed with err (an errno) at nowMs: true when it gets a line.
    bool failed(int err, int64_t nowMs);
    // Attempts that failed since the link was last up, this one included.
    int attempts() const { return attempts_; }
    // The link came up, or went away after it was up: the next failure is news.
    void reset() {
        attempts_ = 0;
        lastError_ = 0;
    }

private:
    int attempts_ = 0;
    int lastError_ = 0;
    int64_t lastLineMs_ = 0;
};

// Why opening failed, for the one line on standard error and the exit code.
struct LinkOpenError {
    int exitCode = 0;  // 0: opened
    std::string text;
};

// A Unix98 pty slave (/dev/pts/N): character device majors 136-143.
bool isPtySlave(dev_t device);

// Serial device or pty. Fails at start (exit 69) when it cannot be opened;
// "Permission denied" names the group serial devices belong to.
std::unique_ptr<HostLink> openSerialLink(const std::string& path, LinkOpenError& error);

// HOST:PORT or [IPv6]:PORT with a decimal port 1-65535; false for anything else.
bool parseHostPort(std::string_view text, std::string& host, uint16_t& port);

// KISS TCP client. A text that is no HOST:PORT is refused with exit 64; the
// host is resolved here (exit 69 when it cannot be);
// the connection is made in the background and retried while it fails.
std::unique_ptr<HostLink> openTcpLink(const std::string& hostPort, LinkOpenError& error);

// A file, or standard input for "-". A regular file read in the full-screen
// UI is paced at bytesPerSecond (0: as fast as it can be read); pipes and
// FIFOs are live links and are never paced. Fails with exit 66.
std::unique_ptr<HostLink> openFileLink(const std::string& path, int64_t bytesPerSecond, LinkOpenError& error);
