// The pages of the web view, made on the server from the snapshot: HTML in
// the program's German with every received byte escaped, the plots as SVG,
// the metrics as Prometheus text, the API as JSON.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "serve/frame_database.h"
#include "serve/line_ring.h"
#include "serve/web_site.h"
#include "serve/web_snapshot.h"
#include "util/json_writer.h"

// What the server itself counts, for /metrics and /api/status.
struct WebServerCounts {
    uint64_t clients = 0;    // connections open now
    uint64_t streams = 0;    // live streams open now
    uint64_t refused = 0;    // answered 503: too many clients
    uint64_t linesLost = 0;  // live lines a slow stream missed
};

// A display line as HTML: a div of spans, one per run.
void appendLineHtml(std::string& out, const DisplayLine& line);
// A JSON text written by `write` with the shared writer, appended to out
// (its room found by trying, from `guess` bytes on).
void appendJson(std::string& out, std::size_t guess, const std::function<void(JsonWriter&)>& write);

// A display line as JSON: {"seq":..,"f":frame,"r":[[attr,"text"],...]}.
void appendLineJson(std::string& out, const DisplayLine& line);
// The status rows as JSON: [[[attr,"text"],...],...].
void appendStatusJson(std::string& out, const std::array<StatusRow, WebStatusRows>& rows);

void livePage(const WebSnapshot& s, const LineRing& ring, const WebConfig& config, std::string& out);
// The rows of /stations in the order shown: the in-memory list, or a page
// of the frame database's stations table (--db).
struct StationRows {
    std::vector<const HeardStation*> rows;
    bool fromDatabase = false;
    int64_t total = 0;  // stations of the table
    int page = 0;       // from 0
    std::string error;  // the table could not be read: the in-memory list is shown
};
// The in-memory list in the order asked.
StationRows heardRows(const WebSnapshot& s, const WebConfig& config, StationOrder order, bool descending);
void stationsPage(const WebSnapshot& s, const WebConfig& config, StationOrder order, bool descending,
                  const StationRows& rows, std::string& out);
void stationsPage(const WebSnapshot& s, const WebConfig& config, StationOrder order, bool descending,
                  std::string& out);
void connectionsPage(const WebSnapshot& s, const WebConfig& config, std::string& out);
// The load of the last 7 days hour by hour, from the frame database.
struct WeekLoad {
    int64_t endHour = 0;  // hours since 1970 (UTC), the last one shown
    std::vector<LoadHour> hours;
    std::string error;  // the frames could not be read
};
constexpr int WeekHours = 7 * 24;
// week: with --db, else null.
void plotsPage(const WebSnapshot& s, const WebConfig& config, int64_t nowMicros, std::string& out,
               const WeekLoad* week = nullptr);
void mapPage(const WebSnapshot& s, const WebConfig& config, std::string& out);

void metricsText(const WebSnapshot& s, const WebServerCounts& server, std::string& out);
void apiStatus(const WebSnapshot& s, const WebServerCounts& server, std::string& out);
void apiStations(const WebSnapshot& s, const WebConfig& config, std::string& out);
void apiConnections(const WebSnapshot& s, std::string& out);

// Great-circle distance in kilometres and initial bearing in degrees
// (0 north, 90 east) from the first point to the second, in degrees.
void distanceAndBearing(double lat1, double lon1, double lat2, double lon2, double& km, double& bearing);

// The minute the plots end with: now, unless the newest minute counted is
// more than a day before it (a capture replayed with its recorded times),
// then that minute.
int64_t plotEndMinute(const ChannelLoad& load, int64_t nowMicros);
