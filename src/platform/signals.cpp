#include "platform/signals.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>

namespace {
volatile std::sig_atomic_t gStop = 0;
// When the grace for output after a stop ends (milliseconds of the steady
// clock); 0 until a write has been held back after a stop.
int64_t gOutputDeadlineMs = 0;

void onStopSignal(int sig) { gStop = sig; }

int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void installStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking poll() returns at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows as EPIPE on write
}

bool stopSignalled() { return gStop != 0; }
void resetStopSignal() {
    gStop = 0;
    gOutputDeadlineMs = 0;
}
void requestStop() { gStop = -1; }

bool outputMayWrite(int fd) {
    if (!gStop) return true;
    if (gOutputDeadlineMs == 0) gOutputDeadlineMs = steadyMs() + StopOutputGraceMs;
    for (;;) {
        const int64_t left = gOutputDeadlineMs - steadyMs();
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (r > 0) return true;  // room, or an error the write will report
        if (r == 0 || left <= 0) return false;
        // Interrupted by another signal: wait on for what is left.
    }
}

std::size_t outputWriteSize(std::size_t n) { return gStop && n > PIPE_BUF ? PIPE_BUF : n; }
