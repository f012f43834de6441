#include "serve/web_site.h"

#include <chrono>

#include "serve/web_assets.h"
#include "serve/web_pages.h"
#include "serve/web_text.h"

namespace {

constexpr std::string_view Html = "text/html; charset=utf-8";

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string_view queryValue(const WebRequest& r, std::string_view name) {
    for (const auto& [k, v] : r.query)
        if (k == name) return v;
    return {};
}

// A decimal number of at most 19 digits; false for anything else.
bool readCount(std::string_view text, uint64_t& out) {
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    out = v;
    return true;
}

StationOrder orderOf(std::string_view key) {
    if (key == "call") return StationOrder::Call;
    if (key == "first") return StationOrder::First;
    if (key == "frames") return StationOrder::Frames;
    if (key == "bytes") return StationOrder::Bytes;
    if (key == "port") return StationOrder::Port;
    if (key == "dist") return StationOrder::Distance;
    return StationOrder::Last;
}

StationColumn columnOf(StationOrder order) {
    switch (order) {
        case StationOrder::Call:
            return StationColumn::Call;
        case StationOrder::First:
            return StationColumn::First;
        case StationOrder::Frames:
            return StationColumn::Frames;
        case StationOrder::Bytes:
            return StationColumn::Bytes;
        case StationOrder::Port:
            return StationColumn::Port;
        case StationOrder::Distance:
            return StationColumn::Distance;
        case StationOrder::Last:
            break;
    }
    return StationColumn::Last;
}

int64_t systemNowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void errorPage(int status, WebResponse& response) {
    std::string_view title;
    switch (status) {
        case 404:
            title = "Nicht gefunden";
            break;
        case 405:
            title = "Nur Lesen: GET und HEAD";
            break;
        case 413:
            title = "Anfragen tragen hier keinen Inhalt";
            break;
        case 421:
            title = "Dieser Rechnername wird nicht bedient";
            break;
        case 503:
            title = "Zu viele Verbindungen, bitte sp\xC3\xA4ter";
            break;
        default:
            title = "Fehler";
            break;
    }
    response = WebResponse{};
    response.status = status;
    response.contentType = Html;
    response.body = "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\"><title>";
    appendNumber(response.body, status);
    response.body += "</title></head><body><h1>";
    appendNumber(response.body, status);
    response.body += ' ';
    response.body += title;
    response.body += "</h1><p><a href=\"/\">veskterm</a></p></body></html>\n";
    if (status == 405) response.headers.emplace_back("Allow", "GET, HEAD");
}

WebSite::WebSite(WebConfig config, const WebPublisher& publisher, HostCheck& hosts)
    : config_(std::move(config)),
      publisher_(publisher),
      hosts_(hosts),
      snapshot_(std::make_unique<WebSnapshot>()) {
    policy_ = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'";
    const std::string tiles = tileOrigin(config_.options.mapTiles);
    if (!tiles.empty()) policy_ += " " + tiles;
    policy_ += "; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

void WebSite::refresh() { publisher_.copySnapshot(*snapshot_); }

void WebSite::handle(const WebRequest& request, WebResponse& response) {
    response = WebResponse{};
    if (request.method != "GET" && request.method != "HEAD") {
        errorPage(405, response);
        return;
    }
    if (!hosts_.allowed(request.host)) {
        errorPage(421, response);
        return;
    }
    route(request, response);
}

void WebSite::stationsFromDatabase(const WebRequest& request, StationOrder order, bool descending,
                                   std::string& out) {
    StationQuery query;
    query.order = columnOf(order);
    query.descending = descending;
    query.fromLatitude = config_.options.qthLatitude;
    query.fromLongitude = config_.options.qthLongitude;
    // Without the QTH no station has a distance: they come by call.
    if (order == StationOrder::Distance && !config_.options.qthGiven) {
        query.order = StationColumn::Call;
        query.descending = false;
    }
    uint64_t page = 0;
    // Pages count from 1 in the address.
    if (readCount(queryValue(request, "page"), page) && page > 0)
        query.page = static_cast<int>(std::min<uint64_t>(page - 1, 1'000'000));
    StationPage read;
    StationRows rows;
    if (DatabaseReader(config_.databasePath).stations(query, read, rows.error)) {
        rows.fromDatabase = true;
        rows.total = read.total;
        rows.page = query.page;
        for (const HeardStation& st : read.stations) rows.rows.push_back(&st);
        return stationsPage(*snapshot_, config_, order, descending, rows, out);
    }
    StationRows heard = heardRows(*snapshot_, config_, order, descending);
    heard.error = rows.error;
    stationsPage(*snapshot_, config_, order, descending, heard, out);
}

void WebSite::route(const WebRequest& request, WebResponse& response) {
    const std::string_view path = request.path;
    response.contentType = Html;
    std::string& out = response.body;
    if (path == "/events") {
        const LineRing& ring = publisher_.ring();
        const uint64_t next = ring.next();
        uint64_t from = next > LiveBacklog ? next - LiveBacklog : 0;
        uint64_t given = 0;
        if (readCount(request.lastEventId, given) && given < next)
            from = given + 1;
        else if (readCount(queryValue(request, "from"), given))
            from = given < next ? given : next;
        response.kind = WebResponse::Body::Events;
        response.contentType = "text/event-stream; charset=utf-8";
        response.eventsFrom = from;
        return;
    }
    if (startsWith(path, "/static/") || path == "/favicon.ico") {
        // Browsers ask for the icon of pages without a head (the stored files).
        const WebAsset* asset = findWebAsset(path == "/favicon.ico" ? "icon.svg" : path.substr(8));
        if (!asset) return errorPage(404, response);
        response.contentType = webAssetType(asset->name);
        response.persistent = asset->data;
        response.immutable = true;
        return;
    }
    if (startsWith(path, "/files/")) {
        ServedKind kind = ServedKind::Text;
        const std::string name = servedFileName(path.substr(7), kind);
        const int fd = name.empty() ? -1 : openServedFile(config_.dataDirFd, name);
        if (fd < 0) return errorPage(404, response);
        response.kind = WebResponse::Body::File;
        response.fd = fd;
        response.fileKind = kind;
        response.contentType = kind == ServedKind::Html ? Html : "text/plain; charset=utf-8";
        return;
    }

    refresh();
    const WebSnapshot& s = *snapshot_;
    WebServerCounts counts;
    if (stats_) {
        counts.clients = stats_->clients.load();
        counts.streams = stats_->streams.load();
        counts.refused = stats_->refused.load();
        counts.linesLost = stats_->linesLost.load();
    }
    if (path == "/") {
        livePage(s, publisher_.ring(), config_, out);
    } else if (path == "/stations") {
        const std::string_view sort = queryValue(request, "sort");
        const std::string_view order = queryValue(request, "order");
        const StationOrder by = orderOf(sort);
        const bool descending = order.empty() ? by != StationOrder::Call : order == "desc";
        if (config_.databasePath.empty()) return stationsPage(s, config_, by, descending, out);
        stationsFromDatabase(request, by, descending, out);
    } else if (path == "/connections") {
        connectionsPage(s, config_, out);
    } else if (path == "/plots") {
        const int64_t now = s.publishedAt != 0 ? s.publishedAt : systemNowMicros();
        if (config_.databasePath.empty()) return plotsPage(s, config_, now, out);
        WeekLoad week;
        week.endHour = plotEndMinute(s.tables.load, now) / 60;
        DatabaseReader(config_.databasePath)
            .loadByHour(week.endHour * 3'600'000'000LL, WeekHours, config_.options.airBaud.data(), week.hours,
                        week.error);
        plotsPage(s, config_, now, out, &week);
    } else if (path == "/map") {
        mapPage(s, config_, out);
    } else if (path == "/metrics") {
        response.contentType = "text/plain; version=0.0.4; charset=utf-8";
        metricsText(s, counts, out);
    } else if (path == "/api/status") {
        response.contentType = "application/json";
        apiStatus(s, counts, out);
    } else if (path == "/api/stations") {
        response.contentType = "application/json";
        apiStations(s, config_, out);
    } else if (path == "/api/connections") {
        response.contentType = "application/json";
        apiConnections(s, out);
    } else {
        errorPage(404, response);
    }
}
