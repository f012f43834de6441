#include "serve/host_check.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool nameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == ':';
}

constexpr auto RereadInterval = std::chrono::seconds(30);

}  // namespace

std::string HostCheck::hostName(std::string_view header) {
    std::string_view name = header;
    const bool bracketed = !name.empty() && name[0] == '[';
    if (bracketed) {
        const std::size_t close = name.find(']');
        if (close == std::string_view::npos) return "";
        const std::string_view rest = name.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') return "";
        name = name.substr(1, close - 1);
    } else if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
        if (name.find(':', colon + 1) != std::string_view::npos) return "";  // an IPv6 address needs brackets
        name = name.substr(0, colon);
    }
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    std::string out = lower(name);
    if (out.empty() || out.size() > 253) return "";
    for (char c : out)
        if (!nameCharacter(c)) return "";
    if (bracketed != (out.find(':') != std::string::npos)) return "";  // brackets hold an IPv6 address
    if (bracketed) {
        // An IPv6 address in its one canonical spelling.
        in6_addr a6{};
        char text[INET6_ADDRSTRLEN] = {};
        if (::inet_pton(AF_INET6, out.c_str(), &a6) != 1 || !::inet_ntop(AF_INET6, &a6, text, sizeof text))
            return "";
        out = text;
    }
    return out;
}

HostCheck::HostCheck(std::string_view boundAddress, const std::vector<std::string>& extra) {
    fixed_.push_back("localhost");
    fixed_.push_back(hostName(boundAddress.find(':') != std::string_view::npos
                                  ? "[" + std::string(boundAddress) + "]"
                                  : std::string(boundAddress)));
    for (const std::string& name : extra) fixed_.push_back(hostName(name));
    std::lock_guard<std::mutex> lock(mutex_);
    readMachine();
}

void HostCheck::readMachine() {
    machine_.clear();
    readAt_ = std::chrono::steady_clock::now();
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
        machine_.push_back(hostName(name));
        // The short name of a fully qualified one.
        const std::string full = hostName(name);
        if (const std::size_t dot = full.find('.'); dot != std::string::npos)
            machine_.push_back(full.substr(0, dot));
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) machine_.push_back(text);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) machine_.push_back(lower(text));
        }
    }
    ::freeifaddrs(list);
}

bool HostCheck::known(const std::string& name) const {
    return std::find(fixed_.begin(), fixed_.end(), name) != fixed_.end() ||
           std::find(machine_.begin(), machine_.end(), name) != machine_.end();
}

bool HostCheck::allowed(std::string_view header) {
    const std::string name = hostName(header);
    if (name.empty()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (known(name)) return true;
    if (std::chrono::steady_clock::now() - readAt_ < RereadInterval) return false;
    readMachine();
    return known(name);
}
