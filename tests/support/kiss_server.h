// A KISS TCP server on 127.0.0.1 standing in for a soundcard modem: the
// program under test connects to it, and the test writes the modem's bytes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

struct KissServer {
    int fd = -1;
    uint16_t port = 0;  // 0 when no port could be had
    explicit KissServer(uint16_t wanted = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(wanted);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~KissServer() { close(); }
    KissServer(const KissServer&) = delete;
    KissServer& operator=(const KissServer&) = delete;
    // The modem stops listening.
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // The program's connection, or -1 when none came within the time.
    int accept(int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};
