#include "platform/signals.h"

#include <csignal>

namespace {
volatile std::sig_atomic_t gStop = 0;

void onStopSignal(int sig) { gStop = sig; }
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
void resetStopSignal() { gStop = 0; }
void requestStop() { gStop = -1; }
