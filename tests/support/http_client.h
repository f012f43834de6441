// Requests to the program's web view from a test: one HTTP/1.0 request per
// connection (the answer then ends with the connection, never chunked), the
// request line and headers written as given, so that a test can send what
// a browser would not.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

struct HttpReply {
    int status = 0;                              // 0: no answer
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    // A header's value ("" when it is not there); name in lower case.
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

// A connection to 127.0.0.1:port; -1 when there is none. A receive buffer
// of the size given (bytes, 0: the system's) makes a client that reads
// slowly fall behind soon.
inline int httpConnect(uint16_t port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool httpSend(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the connection ends, `until` is found, or the time is up.
inline std::string httpReadSome(int fd, int timeoutMs, const std::string& until = "") {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!until.empty() && got.find(until) != std::string::npos) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[8192];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

inline HttpReply httpParse(const std::string& raw) {
    HttpReply r;
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (raw.compare(0, 5, "HTTP/") != 0 || headEnd == std::string::npos) return r;
    r.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
    std::size_t at = raw.find("\r\n") + 2;
    while (at < headEnd) {
        const std::size_t lineEnd = raw.find("\r\n", at);
        const std::string line = raw.substr(at, lineEnd - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ') ++v;
            r.headers[name] = line.substr(v);
        }
        at = lineEnd + 2;
    }
    r.body = raw.substr(headEnd + 4);
    return r;
}

// One request: "GET /path", a Host header unless host is "-", and any
// further header lines (each ending in CR LF).
inline HttpReply httpRequest(uint16_t port, const std::string& method, const std::string& path,
                             const std::string& host = "localhost", const std::string& extra = "",
                             int timeoutMs = 5000) {
    const int fd = httpConnect(port);
    if (fd < 0) return HttpReply{};
    std::string request = method + " " + path + " HTTP/1.0\r\n";
    if (host != "-") request += "Host: " + host + "\r\n";
    request += extra + "\r\n";
    HttpReply r;
    if (httpSend(fd, request)) r = httpParse(httpReadSome(fd, timeoutMs));
    ::close(fd);
    return r;
}

inline HttpReply httpGet(uint16_t port, const std::string& path, const std::string& host = "localhost") {
    return httpRequest(port, "GET", path, host);
}
