#include "serve/web_pages.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

#include "decoders/aprs.h"
#include "decoders/protocol.h"
#include "platform/cp437.h"
#include "serve/web_text.h"
#include "util/json_writer.h"

namespace {

// --- pieces every page has ---------------------------------------------------

struct NavItem {
    std::string_view page;
    std::string_view href;
    std::string_view label;
};
constexpr NavItem Nav[] = {
    {"live", "/", "Verkehr"},
    {"stations", "/stations", "Stationen"},
    {"connections", "/connections", "Verbindungen"},
    {"plots", "/plots", "Kanalauslastung"},
    {"map", "/map", "Karte"},
};

void beginPage(std::string& out, const WebSnapshot& s, std::string_view title, std::string_view page,
               bool map = false) {
    out +=
        "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>veskterm - ";
    appendHtml(out, title);
    out += "</title>";
    out += "<link rel=\"icon\" href=\"/static/icon.svg\" type=\"image/svg+xml\">";
    if (map) out += "<link rel=\"stylesheet\" href=\"/static/leaflet.css\">";
    out += "<link rel=\"stylesheet\" href=\"/static/style.css\">";
    if (map) out += "<script src=\"/static/leaflet.js\" defer></script>";
    out += "<script src=\"/static/veskterm.js\" defer></script></head>\n<body data-page=\"";
    out += page;
    out += "\">\n<nav>";
    for (const NavItem& item : Nav) {
        out += "<a href=\"";
        out += item.href;
        out += item.page == page ? "\" class=\"here\">" : "\">";
        out += item.label;
        out += "</a>";
    }
    out +=
        s.idxHtml
            ? "<a href=\"/files/SPY_IDX.HTM\">Spy-Index</a><a href=\"/files/BBS/MAIL_IDX.HTM\">Mail-Index</a>"
            : "<a href=\"/files/SPY_IDX.TXT\">Spy-Index</a><a "
              "href=\"/files/BBS/MAIL_IDX.TXT\">Mail-Index</a>";
    out += "<a href=\"/metrics\">Metriken</a></nav>\n<main><h1>";
    appendHtml(out, title);
    out += "</h1>\n";
}

void endPage(std::string& out) { out += "</main>\n</body></html>\n"; }

// Cells of one attribute as spans (code page 437 shown as its glyphs).
template <class Run>
void appendRuns(std::string& out, std::string_view cells, const Run* runs, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t r = 0; r < count && at < cells.size(); ++r) {
        const std::size_t n = std::min<std::size_t>(runs[r].length, cells.size() - at);
        out += "<span class=\"";
        appendAttributeClasses(out, runs[r].attr);
        out += "\">";
        appendHtmlCp437(out, cells.substr(at, n));
        out += "</span>";
        at += n;
    }
}

// A status row as runs of one attribute.
struct CellRun {
    uint16_t length;
    uint8_t attr;
};
std::vector<CellRun> runsOf(const StatusRow& row) {
    std::vector<CellRun> runs;
    for (std::size_t c = 0; c < row.ch.size(); ++c) {
        if (runs.empty() || runs.back().attr != row.attr[c])
            runs.push_back(CellRun{1, row.attr[c]});
        else
            ++runs.back().length;
    }
    return runs;
}
std::string_view cellsOf(const StatusRow& row) {
    return std::string_view(reinterpret_cast<const char*>(row.ch.data()), row.ch.size());
}

void appendCallCell(std::string& out, std::string_view call) {
    out += "<td class=\"call\">";
    appendHtmlCp437(out, call);
    out += "</td>";
}

void appendNumberCell(std::string& out, uint64_t value) {
    out += "<td class=\"n\">";
    appendUnsigned(out, value);
    out += "</td>";
}

// "52°30,00' N" / "013°24,00' O" of 1/10000 minute.
void appendCoordinate(std::string& out, int32_t value, bool latitude) {
    const int64_t v = value < 0 ? -static_cast<int64_t>(value) : value;
    const int64_t degrees = v / 600000;
    const int64_t tenThousandths = v % 600000;
    char text[48];
    std::snprintf(text, sizeof text,
                  latitude ? "%02lld\xC2\xB0%02lld,%02lld' %s" : "%03lld\xC2\xB0%02lld,%02lld' %s",
                  static_cast<long long>(degrees), static_cast<long long>(tenThousandths / 10000),
                  static_cast<long long>(tenThousandths % 10000 / 100),
                  latitude ? (value < 0 ? "S" : "N") : (value < 0 ? "W" : "O"));
    out += text;
}

double degreesOf(int32_t tenThousandthsOfMinute) { return tenThousandthsOfMinute / 600000.0; }

void appendPath(std::string& out, const HeardStation& st) {
    if (st.pathCount == 0) {
        out += "direkt";
        return;
    }
    out += "via ";
    for (uint8_t d = 0; d < st.pathCount; ++d) {
        if (d) out += ',';
        appendHtmlCp437(out, st.path[d].view());
        if (st.repeated & (1u << d)) out += '*';
    }
}

std::string_view symbolName(const HeardStation& st) { return aprsSymbolName(st.symbolTable, st.symbolCode); }

// A symbol's table or code as text: nothing where the station gave none (a
// position the database holds without its symbol).
std::string_view symbolPart(const char& part) {
    return part ? std::string_view(&part, 1) : std::string_view();
}

// --- the live lines ------------------------------------------------------------

std::string_view lineText(const DisplayLine& line) { return line.view(); }

}  // namespace

void distanceAndBearing(double lat1, double lon1, double lat2, double lon2, double& km, double& bearing) {
    constexpr double Rad = M_PI / 180.0;
    const double p1 = lat1 * Rad, p2 = lat2 * Rad, dl = (lon2 - lon1) * Rad;
    const double a = std::sin((p2 - p1) / 2) * std::sin((p2 - p1) / 2) +
                     std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    km = 2 * 6371.0 * std::atan2(std::sqrt(a), std::sqrt(std::max(0.0, 1 - a)));
    const double y = std::sin(dl) * std::cos(p2);
    const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
    bearing = std::fmod(std::atan2(y, x) / Rad + 360.0, 360.0);
}

void appendLineHtml(std::string& out, const DisplayLine& line) {
    out += "<div class=\"line\">";
    appendRuns(out, lineText(line), line.runs.data(), line.runCount);
    out += "</div>";
}

// --- / ---------------------------------------------------------------------------

void livePage(const WebSnapshot& s, const LineRing& ring, const WebConfig&, std::string& out) {
    beginPage(out, s, "Live-Verkehr", "live");
    out += "<div id=\"status\" class=\"screen\">";
    for (const StatusRow& row : s.status) {
        const std::vector<CellRun> runs = runsOf(row);
        out += "<div class=\"row\">";
        appendRuns(out, cellsOf(row), runs.data(), runs.size());
        out += "</div>";
    }
    out +=
        "</div>\n<div class=\"controls\"><button id=\"pause\" type=\"button\">Pause</button> "
        "<label for=\"filter\">Rufzeichen:</label> <input id=\"filter\" type=\"search\" autocomplete=\"off\" "
        "spellcheck=\"false\"><span id=\"state\"></span></div>\n";

    const uint64_t next = ring.next();
    const uint64_t from = next > LiveBacklog ? next - LiveBacklog : 0;
    std::vector<DisplayLine> lines(LiveBacklog);
    uint64_t first = 0;
    lines.resize(ring.read(from, lines.data(), lines.size(), first));
    const uint64_t after = lines.empty() ? first : lines.back().seq + 1;
    out += "<div id=\"traffic\" class=\"screen\" data-next=\"";
    appendUnsigned(out, after);
    out += "\">";
    uint64_t openFrame = 0;
    for (const DisplayLine& line : lines) {
        if (line.frame != openFrame) {
            if (openFrame) out += "</div>";
            openFrame = line.frame;
            if (openFrame) {
                out += "<div class=\"frame\" data-frame=\"";
                appendUnsigned(out, openFrame);
                out += "\">";
            }
        }
        appendLineHtml(out, line);
    }
    if (openFrame) out += "</div>";
    out +=
        "</div>\n<noscript><p class=\"note\">Ohne Script zeigt die Seite die Zeilen beim Laden; neu laden "
        "zeigt neue.</p></noscript>\n";
    endPage(out);
}

// --- /stations ------------------------------------------------------------------

namespace {

struct Column {
    StationOrder order;
    std::string_view key;
    std::string_view label;
};
constexpr Column SortColumns[] = {
    {StationOrder::Call, "call", "Rufzeichen"},
    {StationOrder::First, "first", "Zuerst geh\xC3\xB6rt"},
    {StationOrder::Last, "last", "Zuletzt geh\xC3\xB6rt"},
    {StationOrder::Frames, "frames", "Frames"},
    {StationOrder::Bytes, "bytes", "Bytes"},
    {StationOrder::Port, "port", "Port"},
    {StationOrder::Distance, "dist", "Entfernung"},
};

void sortHeader(std::string& out, const Column& c, StationOrder order, bool descending) {
    out += "<th><a href=\"/stations?sort=";
    out += c.key;
    // The column sorted by is sorted the other way by its link.
    const bool nextDescending = c.order == order ? !descending : c.order != StationOrder::Call;
    out += nextDescending ? "&amp;order=desc\">" : "&amp;order=asc\">";
    out += c.label;
    if (c.order == order) out += descending ? " \xE2\x96\xBC" : " \xE2\x96\xB2";
    out += "</a></th>";
}

const Column& columnOf(StationOrder order) {
    for (const Column& c : SortColumns)
        if (c.order == order) return c;
    return SortColumns[0];
}

struct StationDistance {
    bool known = false;
    double km = 0, bearing = 0;
};

StationDistance distanceOf(const HeardStation& st, const WebConfig& config) {
    StationDistance d;
    if (!config.options.qthGiven || !st.hasPosition) return d;
    d.known = true;
    distanceAndBearing(config.options.qthLatitude, config.options.qthLongitude, degreesOf(st.latitude),
                       degreesOf(st.longitude), d.km, d.bearing);
    return d;
}

std::vector<int> sortedStations(const WebSnapshot& s, const WebConfig& config, StationOrder order,
                                bool descending) {
    const HeardStations& heard = s.tables.stations;
    std::vector<int> index(static_cast<std::size_t>(heard.count()));
    std::iota(index.begin(), index.end(), 0);
    std::vector<StationDistance> distance(index.size());
    for (int i : index) distance[static_cast<std::size_t>(i)] = distanceOf(heard.at(i), config);
    auto key = [&](int i, int j) -> int {  // <0, 0, >0 as station i sorts before j
        const HeardStation& a = heard.at(i);
        const HeardStation& b = heard.at(j);
        auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
        switch (order) {
            case StationOrder::First:
                return cmp(a.firstHeard, b.firstHeard);
            case StationOrder::Last:
                return cmp(a.lastHeard, b.lastHeard);
            case StationOrder::Frames:
                return cmp(a.frames, b.frames);
            case StationOrder::Bytes:
                return cmp(a.bytes, b.bytes);
            case StationOrder::Port:
                return cmp(a.port, b.port);
            case StationOrder::Distance: {
                // Stations without a distance come last either way.
                const StationDistance& da = distance[static_cast<std::size_t>(i)];
                const StationDistance& db = distance[static_cast<std::size_t>(j)];
                if (da.known != db.known) return da.known ? (descending ? 1 : -1) : (descending ? -1 : 1);
                return cmp(da.km, db.km);
            }
            case StationOrder::Call:
                break;
        }
        return 0;
    };
    std::stable_sort(index.begin(), index.end(), [&](int i, int j) {
        const int k = key(i, j);
        if (k != 0) return descending ? k > 0 : k < 0;
        return heard.at(i).call.view() < heard.at(j).call.view();
    });
    return index;
}

void appendPageLink(std::string& out, StationOrder order, bool descending, int page, std::string_view text) {
    out += "<a href=\"/stations?sort=";
    out += columnOf(order).key;
    out += descending ? "&amp;order=desc" : "&amp;order=asc";
    out += "&amp;page=";
    appendNumber(out, page + 1);
    out += "\">";
    out += text;
    out += "</a>";
}

}  // namespace

StationRows heardRows(const WebSnapshot& s, const WebConfig& config, StationOrder order, bool descending) {
    StationRows rows;
    for (int i : sortedStations(s, config, order, descending)) rows.rows.push_back(&s.tables.stations.at(i));
    rows.total = static_cast<int64_t>(rows.rows.size());
    return rows;
}

void stationsPage(const WebSnapshot& s, const WebConfig& config, StationOrder order, bool descending,
                  std::string& out) {
    stationsPage(s, config, order, descending, heardRows(s, config, order, descending), out);
}

void stationsPage(const WebSnapshot& s, const WebConfig& config, StationOrder order, bool descending,
                  const StationRows& rows, std::string& out) {
    // Room for the rows at once: a list of 1,000 stations is the largest page.
    out.reserve(out.size() + 4096 + 480 * rows.rows.size());
    beginPage(out, s, "Geh\xC3\xB6rte Stationen", "stations");
    out += "<p class=\"note\">";
    const int64_t pages = (rows.total + StationsPerPage - 1) / StationsPerPage;
    if (rows.fromDatabase) {
        appendNumber(out, rows.total);
        out += " Stationen in der Datenbank";
        if (pages > 1) {
            out += ", Seite ";
            appendNumber(out, rows.page + 1);
            out += " von ";
            appendNumber(out, pages);
            out += " (je ";
            appendNumber(out, StationsPerPage);
            out += ")";
        }
        out += ". Weg: * hat wiederholt (H-Bit).";
    } else {
        if (!rows.error.empty()) {
            out += "Die Datenbank ist nicht lesbar (";
            appendHtml(out, rows.error);
            out += "); hier die Stationen dieses Laufs. ";
        }
        appendNumber(out, s.tables.stations.count());
        out +=
            " Stationen (h\xC3\xB6"
            "chstens ";
        appendNumber(out, MaxHeardStations);
        out +=
            "; die am l\xC3\xA4ngsten nicht geh\xC3\xB6rte f\xC3\xA4llt heraus). Weg: * hat wiederholt "
            "(H-Bit).";
    }
    if (config.options.qthGiven) {
        out += " Entfernung und Richtung vom QTH ";
        appendFixed(out, config.options.qthLatitude, 5);
        out += ", ";
        appendFixed(out, config.options.qthLongitude, 5);
        out += '.';
    }
    out += "</p>\n<table class=\"list\" id=\"stations\"><thead><tr>";
    for (const Column& c : SortColumns) {
        if (c.order == StationOrder::Distance) continue;
        sortHeader(out, c, order, descending);
        if (c.order == StationOrder::Bytes) out += "<th>Weg</th><th>Ziel</th>";
    }
    out += "<th>Position</th><th>Symbol</th><th>Kommentar</th>";
    if (config.options.qthGiven) {
        sortHeader(out, columnOf(StationOrder::Distance), order, descending);
        out += "<th>Richtung</th>";
    }
    out += "</tr></thead><tbody>\n";
    for (const HeardStation* row : rows.rows) {
        const HeardStation& st = *row;
        out += "<tr>";
        appendCallCell(out, st.call.view());
        out += "<td>";
        appendLocalTime(out, st.firstHeard);
        out += "</td><td>";
        appendLocalTime(out, st.lastHeard);
        out += "</td>";
        appendNumberCell(out, st.frames);
        appendNumberCell(out, st.bytes);
        out += "<td class=\"mono\">";
        appendPath(out, st);
        out += "</td>";
        appendCallCell(out, st.destination.view());
        appendNumberCell(out, st.port);
        out += "<td class=\"mono\">";
        if (st.hasPosition) {
            appendCoordinate(out, st.latitude, true);
            out += ' ';
            appendCoordinate(out, st.longitude, false);
        }
        out += "</td><td class=\"mono\">";
        if (st.hasPosition) {
            appendHtmlCp437(out, symbolPart(st.symbolTable));
            appendHtmlCp437(out, symbolPart(st.symbolCode));
            if (!symbolName(st).empty()) {
                out += ' ';
                appendHtmlCp437(out, symbolName(st));
            }
        }
        out += "</td><td>";
        appendHtmlReceived(out, st.commentView(), config.charset);
        out += "</td>";
        if (config.options.qthGiven) {
            const StationDistance d = distanceOf(st, config);
            out += "<td class=\"n\">";
            if (d.known) {
                appendFixed(out, d.km, 1);
                out += " km";
            }
            out += "</td><td class=\"n\">";
            if (d.known) {
                appendFixed(out, d.bearing, 0);
                out += "\xC2\xB0";
            }
            out += "</td>";
        }
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
    if (rows.fromDatabase && pages > 1) {
        out += "<p class=\"pages\">";
        if (rows.page > 0) appendPageLink(out, order, descending, rows.page - 1, "\xC2\xAB vorige Seite");
        if (rows.page > 0 && rows.page + 1 < pages) out += " ";
        if (rows.page + 1 < pages)
            appendPageLink(out, order, descending, rows.page + 1,
                           "n\xC3\xA4"
                           "chste Seite \xC2\xBB");
        out += "</p>\n";
    }
    endPage(out);
}

// --- /connections --------------------------------------------------------------

void connectionsPage(const WebSnapshot& s, const WebConfig&, std::string& out) {
    beginPage(out, s, "Verbindungen", "connections");
    out += "<p class=\"note\">Die Verbindungstabelle (Statusseite 4): ";
    appendNumber(out, s.openSpyCount);
    out +=
        " von 20 Pl\xC3\xA4tzen belegt. Je Richtung netto/brutto Bytes und netto/Brutto/Verlust "
        "Pakete.</p>\n<table class=\"list\" id=\"connections\"><thead><tr><th>Nr.</th><th>Calls</th>"
        "<th>Richtung</th><th>netto/brutto</th><th>netto/Brutto/Verlust</th><th>ID</th><th>Spy-Datei</th>"
        "</tr></thead><tbody>\n";
    for (std::size_t i = 0; i < s.connectionCount; ++i) {
        const ConnectionRow& c = s.connections[i];
        for (int d = 1; d >= 0; --d) {
            const ConnectionRow::Direction& dir = c.directions[static_cast<std::size_t>(d)];
            if (d == 0 && dir.grossFrames == 0) continue;
            out += "<tr><td class=\"n\">";
            if (d == 1) appendNumber(out, c.slot);
            out += "</td><td class=\"call\">";
            if (d == 1) {
                appendHtmlCp437(out, c.firstSource.view());
                out += "\xC2\xBB";
                appendHtmlCp437(out, c.firstDestination.view());
            }
            out += "</td><td class=\"call\">";
            appendHtmlCp437(out, d == 1 ? c.firstSource.view() : c.firstDestination.view());
            out += " \xE2\x86\x92 ";
            appendHtmlCp437(out, d == 1 ? c.firstDestination.view() : c.firstSource.view());
            out += "</td><td class=\"n\">";
            appendNumber(out, dir.netBytes);
            out += '/';
            appendNumber(out, dir.grossBytes);
            out += "</td><td class=\"n\">";
            appendNumber(out, dir.netFrames);
            out += '/';
            appendNumber(out, dir.grossFrames);
            out += '/';
            appendNumber(out, dir.lost);
            out += "</td><td class=\"n\">";
            if (d == 1) appendNumber(out, c.id);
            out += "</td><td>";
            if (d == 1 && c.fileWritten && !c.spyFileName.empty()) {
                // The name is the spy's own ("SPY/" and the identifier).
                out += "<a href=\"/files/";
                appendHtmlCp437(out, c.spyFileName.view());
                out += "\">";
                appendHtmlCp437(out, c.spyFileName.view());
                out += "</a>";
            }
            out += "</td></tr>\n";
        }
    }
    out += "</tbody></table>\n";
    endPage(out);
}

// --- /plots ------------------------------------------------------------------------

int64_t plotEndMinute(const ChannelLoad& load, int64_t nowMicros) {
    const int64_t now = nowMicros / 60'000'000;
    if (load.newest >= 0 && load.newest < now - LoadMinutes) return load.newest;
    if (load.newest > now) return load.newest;
    return now;
}

namespace {

struct Series {
    std::string_view title;
    std::string_view unit;
    std::string_view barClass;
    // The value of a place `span` microseconds long.
    double (*value)(const LoadMinute&, double span);
};

// The bars of a plot: one value each, `unitMinutes` minutes apart from
// `firstMinute` on; the time below the axis at the minutes `marked` says.
struct PlotBars {
    const std::vector<double>& values;
    int64_t firstMinute;
    int64_t unitMinutes;
    bool daily;  // a date under each local midnight, else the time every three hours
};

void appendPlot(std::string& out, const PlotBars& bars, std::string_view title, std::string_view barClass) {
    constexpr int Left = 60, Top = 12, Height = 160, Width = LoadMinutes;
    const std::size_t count = bars.values.size();
    const double step = static_cast<double>(Width) / static_cast<double>(count);
    double max = 0;
    for (double v : bars.values) max = std::max(max, v);
    // A round top for the scale.
    double top = 1;
    while (top < max) top *= top < 10 ? 2 : 10;
    if (max > 0 && top / 5 >= max) top /= 5;
    if (max > 0 && top / 2 >= max) top /= 2;

    out +=
        "<svg class=\"plot\" viewBox=\"0 0 1520 200\" xmlns=\"http://www.w3.org/2000/svg\" "
        "role=\"img\"><title>";
    appendHtml(out, title);
    out += "</title>";
    // Grid and scale.
    for (int k = 0; k <= 4; ++k) {
        const int y = Top + Height - Height * k / 4;
        out += "<line class=\"grid\" x1=\"";
        appendNumber(out, Left);
        out += "\" y1=\"";
        appendNumber(out, y);
        out += "\" x2=\"";
        appendNumber(out, Left + Width);
        out += "\" y2=\"";
        appendNumber(out, y);
        out += "\"/><text x=\"";
        appendNumber(out, Left - 6);
        out += "\" y=\"";
        appendNumber(out, y + 4);
        out += "\" text-anchor=\"end\">";
        appendFixed(out, top * k / 4, top < 4 ? 2 : 0);
        out += "</text>";
    }
    // Times below the axis.
    for (std::size_t i = 0; i < count; ++i) {
        const int64_t minute = bars.firstMinute + static_cast<int64_t>(i) * bars.unitMinutes;
        std::string stamp;
        appendLocalTime(stamp, minute * 60'000'000);
        if (stamp.size() < 16) continue;
        if (bars.daily ? stamp.compare(11, 5, "00:00") != 0 : minute % 180 != 0) continue;
        const int x = Left + static_cast<int>(static_cast<double>(i) * step);
        out += "<line class=\"axis\" x1=\"";
        appendNumber(out, x);
        out += "\" y1=\"";
        appendNumber(out, Top + Height);
        out += "\" x2=\"";
        appendNumber(out, x);
        out += "\" y2=\"";
        appendNumber(out, Top + Height + 5);
        out += "\"/><text x=\"";
        appendNumber(out, x);
        out += "\" y=\"";
        appendNumber(out, Top + Height + 20);
        out += "\" text-anchor=\"middle\">";
        out += bars.daily ? stamp.substr(0, 6) : stamp.substr(11, 5);
        out += "</text>";
    }
    // One bar per value, at the middle of its place.
    out += bars.unitMinutes > 1 ? "<path class=\"bars hours " : "<path class=\"bars ";
    out += barClass;
    out += "\" d=\"";
    for (std::size_t i = 0; i < count; ++i) {
        const double v = bars.values[i];
        if (v <= 0) continue;
        const double h = std::max(1.0, v / top * Height);
        out += 'M';
        if (bars.unitMinutes > 1)
            appendFixed(out, Left + (static_cast<double>(i) + 0.5) * step, 1);
        else
            appendNumber(out, Left + static_cast<int64_t>(i));
        out += ' ';
        appendNumber(out, Top + Height);
        out += 'v';
        appendFixed(out, -h, 1);
    }
    out += "\"/><line class=\"axis\" x1=\"";
    appendNumber(out, Left);
    out += "\" y1=\"";
    appendNumber(out, Top + Height);
    out += "\" x2=\"";
    appendNumber(out, Left + Width);
    out += "\" y2=\"";
    appendNumber(out, Top + Height);
    out += "\"/></svg>\n";
}

double framesOf(const LoadMinute& m, double) { return m.frames; }
double bytesOf(const LoadMinute& m, double) { return static_cast<double>(m.bytes); }
double damagedOf(const LoadMinute& m, double) { return m.damaged; }
double airShareOf(const LoadMinute& m, double span) {
    return static_cast<double>(m.airMicros) / span * 100.0;
}

constexpr Series LoadSeries[] = {
    {"Frames pro Minute", "Frames", "", framesOf},
    {"Bytes pro Minute", "Bytes", "", bytesOf},
    {"Besch\xC3\xA4"
     "digte Frames pro Minute",
     "Frames", "damaged", damagedOf},
    {"Belegung des Kanals in Prozent", "%", "air", airShareOf},
};
constexpr std::string_view WeekTitles[] = {
    "Frames pro Stunde",
    "Bytes pro Stunde",
    "Besch\xC3\xA4"
    "digte Frames pro Stunde",
    "Belegung des Kanals in Prozent",
};

// The last 7 days: an hour's counts as a minute's, the share of the air of
// an hour.
void appendWeek(std::string& out, const WeekLoad& week) {
    out += "<h2 id=\"week\">Die letzten 7 Tage</h2>\n<p class=\"note\">";
    if (!week.error.empty()) {
        out += "Die Datenbank ist nicht lesbar (";
        appendHtml(out, week.error);
        out += ").</p>\n";
        return;
    }
    out += "Je Stunde bis ";
    appendLocalTime(out, (week.endHour + 1) * 3'600'000'000LL - 1'000'000);
    out += ", aus der Datenbank.</p>\n";
    const int64_t firstHour = week.endHour - WeekHours + 1;
    std::vector<LoadMinute> hours(WeekHours);
    for (const LoadHour& h : week.hours) {
        if (h.hour < firstHour || h.hour > week.endHour) continue;
        LoadMinute& m = hours[static_cast<std::size_t>(h.hour - firstHour)];
        m.frames = h.frames;
        m.damaged = h.damaged;
        m.bytes = h.bytes;
        m.airMicros = h.airMicros;
    }
    std::vector<double> values(WeekHours);
    for (std::size_t k = 0; k < std::size(LoadSeries); ++k) {
        for (std::size_t i = 0; i < hours.size(); ++i) values[i] = LoadSeries[k].value(hours[i], 3600e6);
        out += "<h2>";
        appendHtml(out, WeekTitles[k]);
        out += "</h2>\n";
        appendPlot(out, PlotBars{values, firstHour * 60, 60, true}, WeekTitles[k], LoadSeries[k].barClass);
    }
}

}  // namespace

void plotsPage(const WebSnapshot& s, const WebConfig& config, int64_t nowMicros, std::string& out,
               const WeekLoad* week) {
    beginPage(out, s, "Kanalauslastung der letzten 24 Stunden", "plots");
    const ChannelLoad& load = s.tables.load;
    const int64_t end = plotEndMinute(load, nowMicros);
    out += "<p class=\"note\">Je Minute bis ";
    appendLocalTime(out, end * 60'000'000);
    out +=
        ". Belegung: AX.25-Bytes mit Pr\xC3\xBC"
        "fsumme und Flags bei ";
    // The bit rates in use: one for all ports, or each port's own.
    bool same = true;
    for (uint32_t b : config.options.airBaud) same = same && b == config.options.airBaud[0];
    if (same) {
        appendNumber(out, config.options.airBaud[0]);
        out += " Baud";
    } else {
        bool firstPort = true;
        for (std::size_t p = 0; p < config.options.airBaud.size(); ++p) {
            if (config.options.airBaud[p] == 1200 && p != 0) continue;
            if (!firstPort) out += ", ";
            firstPort = false;
            out += "Port ";
            appendNumber(out, static_cast<int64_t>(p));
            out += ": ";
            appendNumber(out, config.options.airBaud[p]);
            out += " Baud";
        }
        out += " (sonst 1200 Baud; mehrere Ports zusammengez\xC3\xA4hlt)";
    }
    out += ", ohne Bitstopfen und Sendervorlauf.";
    if (week) out += " <a href=\"#week\">Die letzten 7 Tage</a> stehen darunter.";
    out += "</p>\n";
    std::vector<double> values(LoadMinutes);
    for (const Series& one : LoadSeries) {
        for (int i = 0; i < LoadMinutes; ++i)
            values[static_cast<std::size_t>(i)] = one.value(load.at(end - LoadMinutes + 1 + i), 60e6);
        out += "<h2>";
        appendHtml(out, one.title);
        out += "</h2>\n";
        appendPlot(out, PlotBars{values, end - LoadMinutes + 1, 1, false}, one.title, one.barClass);
    }
    if (week) appendWeek(out, *week);
    endPage(out);
}

// --- /map ------------------------------------------------------------------------

void mapPage(const WebSnapshot& s, const WebConfig& config, std::string& out) {
    beginPage(out, s, "Karte der APRS-Stationen", "map", true);
    out += "<div id=\"map\"";
    if (config.options.qthGiven) {
        out += " data-qth=\"";
        appendFixed(out, config.options.qthLatitude, 6);
        out += ',';
        appendFixed(out, config.options.qthLongitude, 6);
        out += '"';
    }
    if (!config.options.mapTiles.empty()) {
        out += " data-tiles=\"";
        appendHtml(out, config.options.mapTiles);
        out += "\" data-attribution=\"";
        appendHtml(out, config.options.mapAttribution);
        out += '"';
    }
    out +=
        "></div>\n<noscript><p class=\"note\">Die Karte braucht Script; die Positionen stehen auch unter "
        "<a href=\"/stations\">Stationen</a>.</p></noscript>\n";
    endPage(out);
}

// --- /metrics -----------------------------------------------------------------------

namespace {

constexpr std::string_view ClassLabels[FrameClasses] = {"I", "UI", "S", "U", "damaged"};

void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void sample(std::string& out, std::string_view name, std::string_view labels, uint64_t value) {
    out += name;
    if (!labels.empty()) {
        out += '{';
        out += labels;
        out += '}';
    }
    out += ' ';
    appendUnsigned(out, value);
    out += '\n';
}

void single(std::string& out, std::string_view name, std::string_view type, std::string_view help,
            uint64_t value) {
    family(out, name, type, help);
    sample(out, name, "", value);
}

uint64_t positive(int64_t v) { return v < 0 ? 0 : static_cast<uint64_t>(v); }

// The four metrics of the frame database or MQTT, when the run has it:
// their names and help texts.
struct OutputMetrics {
    std::string_view working, workingHelp, done, doneHelp, dropped, droppedHelp, queued, queuedHelp;
};

void outputMetrics(std::string& out, const WebSnapshot::OutputCounters& c, const OutputMetrics& m) {
    if (!c.on) return;
    single(out, m.working, "gauge", m.workingHelp, c.working ? 1 : 0);
    single(out, m.done, "counter", m.doneHelp, c.done);
    single(out, m.dropped, "counter", m.droppedHelp, c.dropped);
    single(out, m.queued, "gauge", m.queuedHelp, c.queued);
}

}  // namespace

void metricsText(const WebSnapshot& s, const WebServerCounts& server, std::string& out) {
    const auto& ports = s.tables.ports;
    auto byPortAndKind = [&](std::string_view name, std::string_view help, bool bytes) {
        family(out, name, "counter", help);
        for (std::size_t p = 0; p < ports.size(); ++p) {
            uint64_t any = 0;
            for (uint64_t v : ports[p].frames) any += v;
            if (any == 0 && p != 0) continue;  // ports never heard
            for (std::size_t k = 0; k < FrameClasses; ++k) {
                std::string labels = "port=\"";
                appendUnsigned(labels, p);
                labels += "\",kind=\"";
                labels += ClassLabels[k];
                labels += '"';
                sample(out, name, labels, bytes ? ports[p].bytes[k] : ports[p].frames[k]);
            }
        }
    };
    byPortAndKind("veskterm_frames_received_total",
                  "Frames received from the link, by KISS port and kind (I, UI, S, U, damaged).", false);
    byPortAndKind("veskterm_received_bytes_total",
                  "AX.25 bytes of the frames received, by KISS port and kind.", true);

    family(out, "veskterm_protocol_frames_total", "counter",
           "Frames counted by protocol (the counters of status page 3).");
    for (int code = 0; code < 256; ++code) {
        const int32_t n = s.protocolCounters[static_cast<std::size_t>(code)];
        if (n == 0) continue;
        std::string labels = "pid=\"";
        const char hex[] = "0123456789ABCDEF";
        labels += hex[code >> 4];
        labels += hex[code & 15];
        labels += "\",protocol=";
        std::string name;
        appendCp437AsUtf8(name, protocolName(code).view());
        // The name without the blanks some names start with.
        const std::size_t start = name.find_first_not_of(' ');
        appendLabelValue(labels, start == std::string::npos ? name : name.substr(start));
        sample(out, "veskterm_protocol_frames_total", labels, positive(n));
    }

    single(out, "veskterm_link_up", "gauge", "1 while the link to the TNC or modem is up.", s.linkUp ? 1 : 0);
    single(out, "veskterm_link_reconnects_total", "counter",
           "Times the link was opened again after it went away.", s.linkReconnects);
    single(out, "veskterm_spy_connections_open", "gauge", "Connections followed by the spy (of 20).",
           positive(s.openSpyCount));
    family(out, "veskterm_mails_stored_total", "counter",
           "Mails stored in the mail store, by where they came from.");
    sample(out, "veskterm_mails_stored_total", "source=\"broadcast\"", positive(s.broadcastMails));
    sample(out, "veskterm_mails_stored_total", "source=\"session\"", positive(s.bulletinsMailed));
    single(out, "veskterm_bulletins_started_total", "counter",
           "Bulletin captures begun in followed sessions.", positive(s.bulletinsStarted));
    single(out, "veskterm_broadcast_frames_total", "counter", "Broadcast frames taken with a good checksum.",
           positive(s.broadcastFrames));
    single(out, "veskterm_broadcast_files_completed_total", "counter", "Broadcast files stored as mail.",
           positive(s.broadcastMails));
    single(out, "veskterm_broadcast_files_given_up_total", "counter",
           "Broadcast files given up unfinished for another file.", positive(s.broadcastGivenUp));
    family(out, "veskterm_write_errors_total", "counter",
           "Stores that could not be written: mails not stored whole (kept to try again).");
    sample(out, "veskterm_write_errors_total", "store=\"mail\"", positive(s.mailsNotStored));
    single(out, "veskterm_spy_lost_bytes_total", "counter",
           "Spy text lost because its file could not be written.", s.spyBytesLost);
    single(out, "veskterm_stations_heard", "gauge", "Stations in the list of stations heard (at most 1000).",
           positive(s.tables.stations.count()));
    single(out, "veskterm_web_clients", "gauge", "Web clients connected now.", server.clients);
    single(out, "veskterm_web_streams", "gauge", "Live streams open now.", server.streams);
    single(out, "veskterm_web_refused_total", "counter", "Web clients refused because 16 were connected.",
           server.refused);
    single(out, "veskterm_web_lost_lines_total", "counter", "Live lines a slow stream missed.",
           server.linesLost);
    outputMetrics(
        out, s.database,
        {"veskterm_db_writing", "1 while the frame database is written.", "veskterm_db_frames_written_total",
         "Frames written to the frame database.", "veskterm_db_frames_dropped_total",
         "Frames the frame database missed: dropped beyond its queue's bound.", "veskterm_db_frames_queued",
         "Frames waiting to be written (at most 10000)."});
    outputMetrics(
        out, s.mqtt,
        {"veskterm_mqtt_connected", "1 while connected to the MQTT broker.",
         "veskterm_mqtt_frames_published_total", "Frames published over MQTT.",
         "veskterm_mqtt_frames_dropped_total", "Frames not published: dropped beyond the queue's bound.",
         "veskterm_mqtt_frames_queued", "Frames waiting to be published (at most 10000)."});
    family(out, "veskterm_start_time_seconds", "gauge", "When the program started, in seconds since 1970.");
    sample(out, "veskterm_start_time_seconds", "", positive(s.startedAt / 1'000'000));
}

// --- /api -----------------------------------------------------------------------------

namespace {

// Code page 437 text as a JSON string (its glyphs in UTF-8).
void cp437Value(JsonWriter& w, std::string_view cp437) {
    std::string utf8;
    appendCp437AsUtf8(utf8, cp437);
    w.value(utf8);
}

void receivedValue(JsonWriter& w, std::string_view bytes, Charset charset) {
    std::string utf8;
    appendReceivedUtf8(utf8, bytes, charset);
    w.value(utf8);
}

void timeValue(JsonWriter& w, int64_t micros) {
    if (micros == 0) {
        w.value(nullptr);
        return;
    }
    std::string t;
    appendIsoTime(t, micros);
    w.value(t);
}

// A protocol's name without the blanks some names start with (" Typ:153").
std::string protocolLabel(int code) {
    std::string name;
    appendCp437AsUtf8(name, protocolName(code).view());
    const std::size_t start = name.find_first_not_of(' ');
    return start == std::string::npos ? name : name.substr(start);
}

}  // namespace

void appendJson(std::string& out, std::size_t guess, const std::function<void(JsonWriter&)>& write) {
    const std::size_t start = out.size();
    for (std::size_t room = guess < 256 ? 256 : guess;; room *= 2) {
        out.resize(start + room);
        JsonWriter w(out.data() + start, room);
        write(w);
        if (!w.overflowed()) {
            out.resize(start + w.size());
            return;
        }
    }
}

void appendLineJson(std::string& out, const DisplayLine& line) {
    appendJson(out, line.textLength * 3u + line.runCount * 12u + 64, [&](JsonWriter& w) {
        w.beginObject();
        w.member("seq", line.seq);
        w.member("f", line.frame);
        w.key("r");
        w.beginArray();
        const std::string_view text = lineText(line);
        std::size_t at = 0;
        for (std::size_t r = 0; r < line.runCount && at < text.size(); ++r) {
            const std::size_t n = std::min<std::size_t>(line.runs[r].length, text.size() - at);
            w.beginArray();
            w.value(line.runs[r].attr);
            cp437Value(w, text.substr(at, n));
            w.endArray();
            at += n;
        }
        w.endArray();
        w.endObject();
    });
}

void appendStatusJson(std::string& out, const std::array<StatusRow, WebStatusRows>& rows) {
    appendJson(out, 2048, [&](JsonWriter& w) {
        w.beginArray();
        for (const StatusRow& row : rows) {
            w.beginArray();
            std::size_t at = 0;
            for (const CellRun& run : runsOf(row)) {
                w.beginArray();
                w.value(run.attr);
                cp437Value(w, cellsOf(row).substr(at, run.length));
                w.endArray();
                at += run.length;
            }
            w.endArray();
        }
        w.endArray();
    });
}

void apiStatus(const WebSnapshot& s, const WebServerCounts& server, std::string& out) {
    appendJson(out, 8192, [&](JsonWriter& w) {
        w.beginObject();
        w.member("v", 1);
        w.key("published");
        timeValue(w, s.publishedAt);
        w.key("started");
        timeValue(w, s.startedAt);
        w.key("link");
        w.beginObject();
        w.member("up", s.linkUp);
        w.member("reconnects", s.linkReconnects);
        w.endObject();
        w.key("frames");
        w.beginObject();
        w.member("total", s.tables.frames);
        w.key("ports");
        w.beginArray();
        for (std::size_t p = 0; p < s.tables.ports.size(); ++p) {
            const PortCounts& c = s.tables.ports[p];
            uint64_t any = 0;
            for (uint64_t v : c.frames) any += v;
            if (any == 0) continue;
            w.beginObject();
            w.member("port", p);
            for (std::size_t k = 0; k < FrameClasses; ++k) {
                w.member(std::string(ClassLabels[k]) + "_frames", c.frames[k]);
                w.member(std::string(ClassLabels[k]) + "_bytes", c.bytes[k]);
            }
            w.endObject();
        }
        w.endArray();
        w.endObject();
        w.key("protocols");
        w.beginArray();
        for (int code = 0; code < 256; ++code) {
            const int32_t n = s.protocolCounters[static_cast<std::size_t>(code)];
            if (n == 0) continue;
            w.beginObject();
            w.member("pid", code);
            w.member("name", protocolLabel(code));
            w.member("frames", n);
            w.endObject();
        }
        w.endArray();
        w.key("spy");
        w.beginObject();
        w.member("connections_open", s.openSpyCount);
        w.member("bulletins_started", s.bulletinsStarted);
        w.member("bulletins_stored", s.bulletinsMailed);
        w.member("lost_bytes", s.spyBytesLost);
        w.endObject();
        w.key("broadcast");
        w.beginObject();
        w.member("frames", s.broadcastFrames);
        w.member("files_completed", s.broadcastMails);
        w.member("files_given_up", s.broadcastGivenUp);
        w.endObject();
        w.key("mail");
        w.beginObject();
        w.member("not_stored", s.mailsNotStored);
        w.endObject();
        w.member("stations_heard", s.tables.stations.count());
        w.key("web");
        w.beginObject();
        w.member("clients", server.clients);
        w.member("streams", server.streams);
        w.member("refused", server.refused);
        w.member("lost_lines", server.linesLost);
        w.endObject();
        w.key("status_rows");
        w.beginArray();
        for (const StatusRow& row : s.status) cp437Value(w, cellsOf(row));
        w.endArray();
        w.endObject();
    });
    out += '\n';
}

void apiStations(const WebSnapshot& s, const WebConfig& config, std::string& out) {
    const HeardStations& heard = s.tables.stations;
    const std::vector<int> order = sortedStations(s, config, StationOrder::Last, true);
    appendJson(out, 600 * order.size() + 64, [&](JsonWriter& w) {
        w.beginObject();
        w.member("v", 1);
        w.key("stations");
        w.beginArray();
        for (int i : order) {
            const HeardStation& st = heard.at(i);
            w.beginObject();
            w.key("call");
            cp437Value(w, st.call.view());
            w.key("first_heard");
            timeValue(w, st.firstHeard);
            w.key("last_heard");
            timeValue(w, st.lastHeard);
            w.member("frames", st.frames);
            w.member("bytes", st.bytes);
            w.key("path");
            w.beginArray();
            for (uint8_t d = 0; d < st.pathCount; ++d) {
                w.beginObject();
                w.key("call");
                cp437Value(w, st.path[d].view());
                w.member("repeated", (st.repeated & (1u << d)) != 0);
                w.endObject();
            }
            w.endArray();
            w.key("destination");
            cp437Value(w, st.destination.view());
            w.member("port", st.port);
            w.key("packet");
            if (st.packetLength == 0)
                w.value(nullptr);
            else
                receivedValue(w, st.packetView(), config.charset);
            w.key("position");
            if (!st.hasPosition) {
                w.value(nullptr);
            } else {
                w.beginObject();
                // Six places: a ten-thousandth of a minute is 0.0000017 degrees.
                w.member("lat", std::round(degreesOf(st.latitude) * 1e6) / 1e6);
                w.member("lon", std::round(degreesOf(st.longitude) * 1e6) / 1e6);
                w.key("symbol_table");
                cp437Value(w, symbolPart(st.symbolTable));
                w.key("symbol_code");
                cp437Value(w, symbolPart(st.symbolCode));
                w.key("symbol_name");
                cp437Value(w, symbolName(st));
                w.key("comment");
                receivedValue(w, st.commentView(), config.charset);
                w.key("heard");
                timeValue(w, st.positionHeard);
                const StationDistance d = distanceOf(st, config);
                if (d.known) {
                    w.member("distance_km", std::round(d.km * 100) / 100);
                    w.member("bearing", std::round(d.bearing * 10) / 10);
                }
                w.endObject();
            }
            w.endObject();
        }
        w.endArray();
        w.endObject();
    });
    out += '\n';
}

void apiConnections(const WebSnapshot& s, std::string& out) {
    appendJson(out, 1024 + 512 * s.connectionCount, [&](JsonWriter& w) {
        w.beginObject();
        w.member("v", 1);
        w.key("connections");
        w.beginArray();
        for (std::size_t i = 0; i < s.connectionCount; ++i) {
            const ConnectionRow& c = s.connections[i];
            w.beginObject();
            w.member("slot", c.slot);
            w.member("id", c.id);
            w.key("first_source");
            cp437Value(w, c.firstSource.view());
            w.key("first_destination");
            cp437Value(w, c.firstDestination.view());
            w.key("spy_file");
            if (c.fileWritten && !c.spyFileName.empty())
                cp437Value(w, c.spyFileName.view());
            else
                w.value(nullptr);
            w.key("directions");
            w.beginArray();
            for (int d = 1; d >= 0; --d) {
                const ConnectionRow::Direction& dir = c.directions[static_cast<std::size_t>(d)];
                w.beginObject();
                w.key("from");
                cp437Value(w, d == 1 ? c.firstSource.view() : c.firstDestination.view());
                w.member("net_bytes", dir.netBytes);
                w.member("gross_bytes", dir.grossBytes);
                w.member("net_frames", dir.netFrames);
                w.member("gross_frames", dir.grossFrames);
                w.member("lost", dir.lost);
                w.endObject();
            }
            w.endArray();
            w.endObject();
        }
        w.endArray();
        w.endObject();
    });
    out += '\n';
}
