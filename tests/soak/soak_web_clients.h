// The web view's clients during the soak: live streams of /events, each
// read as fast as it comes for the whole run, and one client that asks for
// the other pages in turn (the live page, the stations, the connections,
// the plots, the map, the metrics, the API, both indexes and a spy file
// linked from the connections), one request after another (20 ms apart). With 15 streams
// the program keeps its 16 places for clients taken all the time.
//
// Everything runs in a thread of its own. At a measurement the page client
// is held between two requests, so that no request's connection comes or
// goes while the descriptors are counted; the streams are read on.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace soak {

class WebClients {
public:
    // Streams to 127.0.0.1:port; the files asked for are looked for in data.
    WebClients(uint16_t port, int streams, std::filesystem::path data);
    ~WebClients();
    WebClients(const WebClients&) = delete;
    WebClients& operator=(const WebClients&) = delete;

    // True once every stream has had its answer's head.
    bool started() const { return started_; }
    // Holds the page client between two requests (returns once it waits
    // there), or lets it go on.
    void hold();
    void release() { held_ = false; }
    // The program has no more input: a stream that ends from now on ends
    // with the program, and the page client asks for nothing more (held
    // for good, so that no request meets the program's exit).
    void inputDone() {
        inputDone_ = true;
        hold();
    }
    // Waits until every stream has ended (the program closes them at its
    // exit) or the time is up, then ends the thread.
    void finish(int timeoutMs);

    // What went wrong, one a line (empty when nothing did).
    std::vector<std::string> problems() const;
    // A line of what was read and asked.
    std::string report() const;

private:
    struct Stream {
        int fd = -1;
        bool head = false;   // the answer's head has come
        bool ended = false;  // the connection has ended
        std::string start;   // the first bytes, up to the head's end
        uint64_t bytes = 0;
    };
    void run();
    bool readStreams(int timeoutMs);
    void askNextPage();
    std::string firstSpyFile() const;

    std::filesystem::path data_;
    uint16_t port_;
    std::vector<Stream> streams_;
    std::atomic<bool> started_{false}, held_{false}, inputDone_{false}, stop_{false};
    std::atomic<int> holdAsked_{0}, heldAt_{0};  // holds asked for, and the last the page client took
    std::thread thread_;
    mutable std::mutex mutex_;  // guards what follows
    std::vector<std::string> problems_;
    std::map<std::string, uint64_t> answered_;  // path (a spy file as /files/SPY/…): answers of 200
    uint64_t requests_ = 0;
    std::string lostLines_ = "?";  // veskterm_web_lost_lines_total, as last read
    std::string spyFile_;          // a spy file linked from /connections
    bool clientsCounted_ = false;  // the last metrics counted every client
    std::size_t next_ = 0;
};

}  // namespace soak
