#include "platform/terminal_mode.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int CrashSignalCount = sizeof CrashSignals / sizeof CrashSignals[0];

struct SavedTerminal {
    int fd = -1;
    bool have = false;
    int users = 0;
    termios settings{};
    char reset[128] = {};
    volatile std::size_t resetLength = 0;
    bool handlersInstalled = false;
    bool atexitRegistered = false;
    struct sigaction previous[CrashSignalCount] = {};
};

SavedTerminal gSaved;

void restoreAtExit() { terminalRestoreNow(); }

void onCrash(int sig) {
    if (gSaved.users > 0 && gSaved.have && gSaved.resetLength > 0) {
        if (::write(gSaved.fd, gSaved.reset, gSaved.resetLength) < 0) {
            // The program is going down with a fatal signal: a terminal that
            // takes no reset cannot be helped, the settings are restored below.
        }
    }
    terminalRestoreNow();
    for (int i = 0; i < CrashSignalCount; ++i) {
        if (CrashSignals[i] == sig) ::sigaction(sig, &gSaved.previous[i], nullptr);
    }
    ::raise(sig);  // delivered with the previous handling once this returns
}

}  // namespace

void terminalAcquire(int fd) {
    if (gSaved.users++ > 0) return;
    gSaved.fd = fd;
    gSaved.have = ::tcgetattr(fd, &gSaved.settings) == 0;
    if (!gSaved.atexitRegistered) {
        gSaved.atexitRegistered = true;
        std::atexit(restoreAtExit);
    }
    if (!gSaved.handlersInstalled) {
        gSaved.handlersInstalled = true;
        struct sigaction sa {};
        sa.sa_handler = onCrash;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        for (int i = 0; i < CrashSignalCount; ++i) ::sigaction(CrashSignals[i], &sa, &gSaved.previous[i]);
    }
}

void terminalRelease() {
    if (gSaved.users == 0) return;
    if (--gSaved.users > 0) return;
    if (gSaved.have) ::tcsetattr(gSaved.fd, TCSADRAIN, &gSaved.settings);
    gSaved.have = false;
    gSaved.resetLength = 0;
}

void terminalSetCrashReset(const char* bytes, std::size_t n) {
    if (n >= sizeof gSaved.reset) n = sizeof gSaved.reset - 1;
    gSaved.resetLength = 0;
    std::memcpy(gSaved.reset, bytes, n);
    gSaved.resetLength = n;
}

void terminalRestoreNow() {
    if (gSaved.users > 0 && gSaved.have) ::tcsetattr(gSaved.fd, TCSANOW, &gSaved.settings);
}
