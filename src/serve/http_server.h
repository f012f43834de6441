// The web view's HTTP server: libmicrohttpd with one internal thread that
// polls every connection (epoll), and one thread of our own that wakes the
// live streams waiting for lines. The receive loop never meets either: they
// read only what it published.
//
// Limits: at most 16 clients at once (a 17th to 24th is answered 503, more
// are not accepted), 16 KB of memory per connection for the request and its
// headers (a larger request is refused by the library), 30 seconds without
// progress end a connection (a live stream sends a keep-alive every 15 s,
// and one whose client stops reading is closed by that timeout). Only GET
// and HEAD, no request bodies.
//
// A live stream with nothing to send is suspended; the waker looks every
// 100 ms for streams with something new and resumes them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serve/event_stream.h"
#include "serve/web_options.h"
#include "serve/web_publisher.h"
#include "serve/web_site.h"
#include "util/str255.h"

struct MHD_Daemon;
struct MHD_Connection;

class WebServer {
public:
    static constexpr unsigned MaxClients = 16;
    static constexpr unsigned AcceptedConnections = MaxClients + 8;
    static constexpr std::size_t ConnectionMemory = 16 * 1024;
    static constexpr unsigned TimeoutSeconds = 30;
    static constexpr int WakeIntervalMs = 100;

    // The listening socket for --http, bound and listening, and the library
    // loaded; -1 with the line for standard error (the option and the
    // reason) when either cannot be.
    // port: the port bound (the one asked for, or the one found for 0).
    static int listenOn(const WebOptions& options, std::string& error, uint16_t& port);

    WebServer(WebSite& site, const WebPublisher& publisher);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Serves on the socket (which the server then owns); false with the
    // reason when the library cannot start.
    bool start(int listenFd, std::string& error);
    // Ends every stream and connection and the threads; safe to call twice.
    void stop();

    const WebServerStats& stats() const { return stats_; }

    // --- for the library's callbacks ------------------------------------------
    struct Stream;
    int answer(MHD_Connection* connection, const char* url, const char* method);
    long readStream(Stream& stream, char* buf, std::size_t max);
    void streamDone(Stream* stream);
    void connectionStarted(void** context);
    void connectionClosed();

private:
    void wakeStreams();
    void resumeWaiting(bool all);

    WebSite& site_;
    const WebPublisher& publisher_;
    WebServerStats stats_;
    MHD_Daemon* daemon_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<int> inReader_{0};

    // The live lines as events, formatted once for every stream (the
    // library's thread only).
    EventCache events_;
    std::mutex mutex_;  // the streams and their waiting state
    std::vector<Stream*> streams_;
    std::condition_variable wake_;
    std::thread waker_;
};

// How the server decodes a request's path and query, in place: percent
// escapes once, as the library would, except "%00" - a zero byte would end
// the path the pages see early ("1.TXT%00.HTM" read as "1.TXT"), so it stays
// as it came and names nothing. Returns the new length.
std::size_t decodePercentEscapes(char* s);

// The line the start shows for the web view: " Web-Ansicht: http://ADDR:PORT/"
// and whether it is reachable from the network; read-only either way.
Str255 webStartLine(const WebOptions& options, uint16_t port);
