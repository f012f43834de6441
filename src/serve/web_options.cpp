#include "serve/web_options.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

std::string quoted(std::string_view option, std::string_view value) {
    return std::string(option) + " " + std::string(value) + ": ";
}

// Decimal digits only, at most `max`.
bool readNumber(std::string_view text, uint32_t max, uint32_t& out) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > max) return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

// A decimal number with an optional sign and fraction ("52.5", "-13.25").
bool readDegrees(std::string_view text, double& out) {
    if (text.empty() || text.size() > 32) return false;
    std::size_t i = 0;
    if (text[0] == '-' || text[0] == '+') ++i;
    bool digits = false, point = false;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] >= '0' && text[k] <= '9') {
            digits = true;
        } else if (text[k] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!digits) return false;
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    out = std::strtod(s.c_str(), &end);
    return errno == 0 && end == s.c_str() + s.size() && std::isfinite(out);
}

bool hostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

std::string readHttpOption(std::string_view value, WebOptions& web) {
    const std::string bad = quoted("--http", value) + "expected [ADDR:]PORT with a port 0 to 65535";
    std::string_view address, digits = value;
    if (!value.empty() && value[0] == '[') {
        const std::size_t close = value.find(']');
        if (close == std::string_view::npos || close + 1 >= value.size() || value[close + 1] != ':')
            return bad;
        address = value.substr(1, close - 1);
        digits = value.substr(close + 2);
        in6_addr a6{};
        if (address.empty() || ::inet_pton(AF_INET6, std::string(address).c_str(), &a6) != 1)
            return quoted("--http", value) + "not an IPv6 address in brackets";
    } else if (const std::size_t colon = value.rfind(':'); colon != std::string_view::npos) {
        address = value.substr(0, colon);
        digits = value.substr(colon + 1);
        if (address.empty()) return bad;
        for (char c : address)
            if (!hostCharacter(c)) return quoted("--http", value) + "an IPv6 address is written [ADDR]:PORT";
    }
    uint32_t port = 0;
    if (!readNumber(digits, 65535, port)) return bad;
    web.enabled = true;
    web.port = static_cast<uint16_t>(port);
    web.address = address.empty() ? "127.0.0.1" : std::string(address);
    return "";
}

std::string readQthOption(std::string_view value, WebOptions& web) {
    const std::size_t comma = value.find(',');
    double lat = 0, lon = 0;
    if (comma == std::string_view::npos || !readDegrees(value.substr(0, comma), lat) ||
        !readDegrees(value.substr(comma + 1), lon))
        return quoted("--qth", value) + "expected LAT,LON in degrees (52.52,13.40)";
    if (lat < -90 || lat > 90 || lon < -180 || lon > 180)
        return quoted("--qth", value) + "latitude -90 to 90, longitude -180 to 180";
    web.qthGiven = true;
    web.qthLatitude = lat;
    web.qthLongitude = lon;
    return "";
}

std::string readAirBaudOption(std::string_view value, WebOptions& web,
                              std::array<bool, KissPorts>& portGiven) {
    const std::string bad =
        quoted("--air-baud", value) + "expected N or PORT:N (a KISS port 0 to 15, 1 to 1000000 baud)";
    const std::size_t colon = value.find(':');
    uint32_t baud = 0;
    if (colon == std::string_view::npos) {
        if (!readNumber(value, 1'000'000, baud) || baud == 0) return bad;
        for (int p = 0; p < KissPorts; ++p)
            if (!portGiven[static_cast<std::size_t>(p)]) web.airBaud[static_cast<std::size_t>(p)] = baud;
        return "";
    }
    uint32_t port = 0;
    if (!readNumber(value.substr(0, colon), KissPorts - 1, port) ||
        !readNumber(value.substr(colon + 1), 1'000'000, baud) || baud == 0)
        return bad;
    web.airBaud[port] = baud;
    portGiven[port] = true;
    return "";
}

std::string tileOrigin(std::string_view url) {
    std::size_t start = 0;
    if (url.substr(0, 8) == "https://") {
        start = 8;
    } else if (url.substr(0, 7) == "http://") {
        start = 7;
    } else {
        return "";
    }
    const std::size_t end = url.find('/', start);
    if (end == std::string_view::npos || end == start) return "";
    std::string_view host = url.substr(start, end - start);
    // Leaflet's subdomain placeholder: any subdomain of the rest.
    std::string origin(url.substr(0, start));
    if (host.substr(0, 4) == "{s}.") {
        origin += "*.";
        host.remove_prefix(4);
    }
    if (host.empty()) return "";
    for (char c : host)
        if (!hostCharacter(c) && c != ':' && c != '[' && c != ']') return "";
    return origin + std::string(host);
}

std::string readMapTilesOption(std::string_view value, WebOptions& web) {
    const std::string origin = tileOrigin(value);
    const bool placeholders = value.find("{z}") != std::string_view::npos &&
                              value.find("{x}") != std::string_view::npos &&
                              value.find("{y}") != std::string_view::npos;
    bool printable = true;
    for (char c : value)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == '"' ||
            c == '\'' || c == '<' || c == '>' || c == '\\')
            printable = false;
    if (origin.empty() || !placeholders || !printable)
        return quoted("--map-tiles", value) +
               "expected an http or https URL template with {z}, {x} and {y} "
               "(https://tile.openstreetmap.org/{z}/{x}/{y}.png)";
    web.mapTiles = std::string(value);
    return "";
}

bool isLoopbackAddress(std::string_view address) {
    if (address == "localhost" || address == "::1") return true;
    in_addr a4{};
    if (::inet_pton(AF_INET, std::string(address).c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    return false;
}
