// The web view's pages, from a request's method, path, query and Host to
// what is answered, without the HTTP server around it (so that tests and
// the fuzz target reach every page and file directly):
//
//   /                 the live traffic: the status rows and the last 500
//                     lines, then new ones over /events
//   /events           the live lines as Server-Sent Events
//   /stations         the stations heard, sortable (?sort=, ?order=); with
//                     --db the database's, 1,000 a page (?page=)
//   /connections      the connection table with each pair's statistics
//   /plots            the channel's load for the last 24 hours, as SVG;
//                     with --db also the last 7 days
//   /map              the APRS stations on a map (Leaflet)
//   /files/...        the spy index, spy files, mail indexes and mails
//   /metrics          Prometheus text exposition
//   /api/status, /api/stations, /api/connections   the same data as JSON
//   /static/...       the pages' style sheet, script and Leaflet
//
// Only GET and HEAD are answered (405 otherwise), only for a Host the
// HostCheck knows (421 otherwise); anything else is 404.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/charset.h"
#include "serve/host_check.h"
#include "serve/web_files.h"
#include "serve/web_options.h"
#include "serve/web_publisher.h"
#include "serve/web_snapshot.h"

enum class StationOrder : uint8_t { Call, First, Last, Frames, Bytes, Port, Distance };

struct WebRequest {
    std::string_view method;
    std::string_view path;  // decoded, without the query
    std::string_view host;  // the Host header ("" when there is none)
    std::vector<std::pair<std::string_view, std::string_view>> query;
    std::string_view lastEventId;  // the Last-Event-ID header of a reconnecting stream
};

struct WebResponse {
    enum class Body : uint8_t { Text, File, Events };
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // beyond the ones every answer gets
    Body kind = Body::Text;
    // Body::File: an open stored file (the caller streams it and closes it).
    int fd = -1;
    ServedKind fileKind = ServedKind::Text;
    // Body::Events: the first line to send.
    uint64_t eventsFrom = 0;
    // An asset that never changes while the program runs, its bytes built
    // into the program (no copy is made; body stays empty).
    bool immutable = false;
    std::string_view persistent;
};

struct WebConfig {
    WebOptions options;
    Charset charset = Charset::Cp437;
    int dataDirFd = -1;  // the data directory (--dir), read only
    // The frame database (--db; empty without): /stations reads its
    // stations table, /plots its last 7 days.
    std::string databasePath;
};

// What the HTTP server counts, read by /metrics and /api/status.
struct WebServerStats {
    std::atomic<uint64_t> clients{0};    // connections open now
    std::atomic<uint64_t> streams{0};    // live streams open now
    std::atomic<uint64_t> refused{0};    // answered 503: too many clients
    std::atomic<uint64_t> linesLost{0};  // live lines slow streams missed
};

// Lines a new live page starts with.
constexpr uint64_t LiveBacklog = 500;

class WebSite {
public:
    WebSite(WebConfig config, const WebPublisher& publisher, HostCheck& hosts);

    void handle(const WebRequest& request, WebResponse& response);
    // The server's counts for the metrics (none: zeros).
    void setServerStats(const WebServerStats* stats) { stats_ = stats; }

    // The Content-Security-Policy every answer carries: scripts, styles and
    // data only from the program itself, images from it and the tile server.
    const std::string& securityPolicy() const { return policy_; }
    const WebConfig& config() const { return config_; }
    // The snapshot the pages are made from, as last copied.
    const WebSnapshot& snapshot() const { return *snapshot_; }

private:
    void route(const WebRequest& request, WebResponse& response);
    void stationsFromDatabase(const WebRequest& request, StationOrder order, bool descending,
                              std::string& out);
    void refresh();

    WebConfig config_;
    const WebPublisher& publisher_;
    HostCheck& hosts_;
    const WebServerStats* stats_ = nullptr;
    std::string policy_;
    std::unique_ptr<WebSnapshot> snapshot_;
};

// The answer for a status without a page of its own (404, 405, 421, 503):
// a short page in the program's German.
void errorPage(int status, WebResponse& response);
