#include "soak/soak_web_clients.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <regex>

#include "support/http_client.h"

namespace soak {

namespace {

// The pages asked for in turn; the files among them once they exist.
const char* const Pages[] = {"/",
                             "/stations",
                             "/connections",
                             "/plots",
                             "/map",
                             "/metrics",
                             "/api/status",
                             "/api/stations",
                             "/api/connections",
                             "/static/veskterm.js",
                             "/files/SPY_IDX.HTM",
                             "/files/BBS/MAIL_IDX.HTM",
                             "spy file"};
constexpr std::size_t PageCount = sizeof Pages / sizeof Pages[0];
constexpr std::size_t MaxProblems = 20;

}  // namespace

WebClients::WebClients(uint16_t port, int streams, std::filesystem::path data)
    : data_(std::move(data)), port_(port), streams_(static_cast<std::size_t>(streams)) {
    for (Stream& s : streams_) {
        s.fd = httpConnect(port_);
        if (s.fd < 0 || !httpSend(s.fd, "GET /events HTTP/1.0\r\nHost: localhost\r\n\r\n")) {
            problems_.push_back("a stream could not connect");
            s.ended = true;
        }
    }
    started_ = streams_.empty();
    thread_ = std::thread([this] { run(); });
}

WebClients::~WebClients() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (Stream& s : streams_)
        if (s.fd >= 0) ::close(s.fd);
}

void WebClients::hold() {
    held_ = true;
    const int asked = ++holdAsked_;
    while (heldAt_ < asked && thread_.joinable() && !stop_)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void WebClients::finish(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto allEnded = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Stream& s : streams_)
            if (!s.ended) return false;
        return true;
    };
    while (!allEnded() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < streams_.size(); ++i)
        if (!streams_[i].ended) problems_.push_back("stream " + std::to_string(i) + " still open at the end");
}

// The streams are read in this thread, the pages asked for in another, so
// that a long page never keeps a stream waiting.
void WebClients::run() {
    std::thread pages([this] {
        while (!stop_) {
            if (held_ || !started_) {
                if (held_) heldAt_ = holdAsked_.load();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            askNextPage();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    while (!stop_)
        if (!readStreams(50)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pages.join();
}

// One round over the open streams; false when none is open.
bool WebClients::readStreams(int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        if (streams_[i].ended) continue;
        fds.push_back(pollfd{streams_[i].fd, POLLIN, 0});
        which.push_back(i);
    }
    if (fds.empty()) return false;
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return true;
    bool allStarted = true;
    for (std::size_t k = 0; k < fds.size(); ++k) {
        Stream& s = streams_[which[k]];
        if (fds[k].revents) {
            char buf[64 * 1024];
            const ssize_t n = ::recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                s.bytes += static_cast<uint64_t>(n);
                if (!s.head) {
                    s.start.append(buf, static_cast<std::size_t>(std::min<ssize_t>(n, 4096)));
                    // The head and the stream's first field, or what came instead.
                    s.head = s.start.find("retry: 3000\n\n") != std::string::npos || s.start.size() >= 4096;
                    if (s.head &&
                        ((s.start.rfind("HTTP/1.1 200 ", 0) != 0 && s.start.rfind("HTTP/1.0 200 ", 0) != 0) ||
                         s.start.find("retry: 3000\n\n") == std::string::npos)) {
                        std::lock_guard<std::mutex> lock(mutex_);
                        problems_.push_back("stream " + std::to_string(which[k]) +
                                            " answered: " + s.start.substr(0, s.start.find('\r')));
                    }
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                std::lock_guard<std::mutex> lock(mutex_);
                s.ended = true;
                if (!inputDone_)
                    problems_.push_back("stream " + std::to_string(which[k]) + " ended before the run did");
            }
        }
        allStarted = allStarted && s.head;
    }
    if (allStarted) started_ = true;
    return true;
}

// A spy file on the disk, for as long as the connections link none.
std::string WebClients::firstSpyFile() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(data_ / "SPY", ec))
        if (e.path().extension() == ".TXT") return "/files/SPY/" + e.path().filename().string();
    return "";
}

void WebClients::askNextPage() {
    std::string path = Pages[next_++ % PageCount];
    if (path == "spy file") {
        std::lock_guard<std::mutex> lock(mutex_);
        path = spyFile_.empty() ? firstSpyFile() : spyFile_;
    }
    if (path.empty()) return;
    if (path.rfind("/files/", 0) == 0 && !std::filesystem::exists(data_ / path.substr(7))) return;
    const HttpReply r = httpGet(port_, path);
    std::lock_guard<std::mutex> lock(mutex_);
    ++requests_;
    if (r.status != 200 || r.body.empty()) {
        if (problems_.size() < MaxProblems)
            problems_.push_back(path + " answered " + std::to_string(r.status) + " with " +
                                std::to_string(r.body.size()) + " bytes");
        return;
    }
    ++answered_[path.rfind("/files/SPY/", 0) == 0 ? "/files/SPY/…" : path];
    std::smatch m;
    if (path == "/connections" && std::regex_search(r.body, m, std::regex("href=\"(/files/SPY/[^\"]+)\"")))
        spyFile_ = m[1].str();
    if (path == "/metrics") {
        if (std::regex_search(r.body, m, std::regex("\nveskterm_web_lost_lines_total ([0-9]+)\n")))
            lostLines_ = m[1].str();
        const std::string clients = "\nveskterm_web_clients " + std::to_string(streams_.size() + 1) + "\n";
        clientsCounted_ = r.body.find(clients) != std::string::npos;
    }
}

std::vector<std::string> WebClients::problems() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> all = problems_;
    for (const char* page : Pages) {
        const std::string p = std::string(page) == "spy file" ? "/files/SPY/…" : page;
        if (!answered_.count(p)) all.push_back(p + " was never answered");
    }
    if (!clientsCounted_)
        all.push_back("the last metrics did not count " + std::to_string(streams_.size() + 1) +
                      " web clients");
    return all;
}

std::string WebClients::report() const {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t bytes = 0, least = streams_.empty() ? 0 : UINT64_MAX;
    for (const Stream& s : streams_) {
        bytes += s.bytes;
        least = std::min(least, s.bytes);
    }
    uint64_t answered = 0;
    for (const auto& [path, n] : answered_) answered += n;
    return std::to_string(streams_.size()) + " streams read " + std::to_string(bytes >> 20) +
           " MB (the least " + std::to_string(least >> 20) +
           " MB), lines lost to slow reading: " + lostLines_ + "; " + std::to_string(requests_) +
           " page requests, " + std::to_string(answered) + " answered 200\n";
}

}  // namespace soak
