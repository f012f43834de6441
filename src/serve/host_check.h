// Which Host a request may name: "localhost", the address the server is
// bound to, the machine's own names and addresses, and the names given with
// --http-host (a reverse proxy's). Anything else is refused (421), so that a
// page elsewhere cannot read the station's view through a name it rebinds
// to this machine. Names are compared without regard to case, without the
// port and without a trailing dot.
//
// The machine's addresses are read once at the start; a Host that matches
// none of them has them read again, at most every 30 seconds (an address
// given by DHCP later).
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class HostCheck {
public:
    // boundAddress: the address as given to --http ("0.0.0.0", "::",
    // "192.168.1.5"); extra: the --http-host names.
    HostCheck(std::string_view boundAddress, const std::vector<std::string>& extra);

    bool allowed(std::string_view hostHeader);

    // The name part of a Host header ("[::1]:80" -> "::1", "Name.:8080" ->
    // "name"), lower case; "" when it is malformed.
    static std::string hostName(std::string_view hostHeader);

private:
    void readMachine();
    bool known(const std::string& name) const;

    std::mutex mutex_;
    std::vector<std::string> fixed_;    // localhost, the bound address, --http-host
    std::vector<std::string> machine_;  // the host name and the interfaces' addresses
    std::chrono::steady_clock::time_point readAt_{};
};
