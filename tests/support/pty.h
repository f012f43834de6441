// A pseudo-terminal whose slave stands in for a serial device: the test
// plays the TNC on the master side.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

struct Pty {
    int master = -1;
    std::string slave;  // the slave's path; empty when no pty could be made
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        slave = ::ptsname(master);
    }
    ~Pty() { close(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    void close() {
        if (master >= 0) ::close(master);
        master = -1;
    }
};
