// What the command line chose for the web view: where it listens, which
// further host names it answers to, the station's own position, the bit
// rate of each radio, and the map's tile server. They hold for one run and
// are never part of Settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int KissPorts = 16;

struct WebOptions {
    bool enabled = false;
    // The address to bind as given (a bare port binds the loopback address
    // only), and the port; 0 takes any free port (the start line names it).
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    // Names a request's Host may carry beside the machine's own (a
    // reverse proxy's name).
    std::vector<std::string> hosts;
    // The station's position in degrees (north and east positive).
    bool qthGiven = false;
    double qthLatitude = 0, qthLongitude = 0;
    // The radio's bit rate on each KISS port, for the share of airtime.
    std::array<uint32_t, KissPorts> airBaud = filledAirBaud(1200);
    // The tile server's URL template ("https://tile.example/{z}/{x}/{y}.png")
    // and the attribution the map shows for it; empty: no tiles.
    std::string mapTiles;
    std::string mapAttribution;

    static constexpr std::array<uint32_t, KissPorts> filledAirBaud(uint32_t baud) {
        std::array<uint32_t, KissPorts> a{};
        for (uint32_t& b : a) b = baud;
        return a;
    }
};

// Each reader takes the option's value and returns "" when it is good, else
// the line for standard error (exit 64).

// --http [ADDR:]PORT: a bare port (0-65535) binds 127.0.0.1; ADDR is an IPv4
// address, a name, or an IPv6 address in brackets ("[::]:8080").
std::string readHttpOption(std::string_view value, WebOptions& web);
// --qth LAT,LON in degrees, -90..90 and -180..180.
std::string readQthOption(std::string_view value, WebOptions& web);
// --air-baud N (every port) or P:N (KISS port P); N is 1..1000000. A later
// bare N does not undo an earlier P:N.
std::string readAirBaudOption(std::string_view value, WebOptions& web,
                              std::array<bool, KissPorts>& portGiven);
// --map-tiles URL-TEMPLATE: http or https, a host, and {z}, {x} and {y}.
std::string readMapTilesOption(std::string_view value, WebOptions& web);

// The tile server's origin ("https://tile.example:8443") for the pages'
// Content-Security-Policy; "" without tiles.
std::string tileOrigin(std::string_view urlTemplate);

// The address is one of the loopback addresses (127.0.0.0/8, ::1, localhost).
bool isLoopbackAddress(std::string_view address);
