#include "serve/mqtt_options.h"

#include <unistd.h>

#include <climits>

std::string checkTopicPart(std::string_view option, std::string_view value, bool oneLevel) {
    const std::string what = std::string(option) + " " + std::string(value) + ": ";
    if (value.empty()) return what + "empty";
    if (value.find_first_of("+#") != std::string_view::npos)
        return what + "'+' and '#' are wildcards of subscribers, not part of a topic";
    if (oneLevel && value.find('/') != std::string_view::npos) return what + "one topic level, without '/'";
    if (value.front() == '/' || value.back() == '/' || value.find("//") != std::string_view::npos)
        return what + "an empty topic level";
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return what + "a control character";
    return "";
}

std::string readMqttOption(std::string_view value, MqttOptions& mqtt) {
    const std::string what = "--mqtt " + std::string(value) + ": ";
    const std::string expected = "expected mqtt://[NAME@]HOST[:PORT]/PREFIX or mqtts://...";
    std::string_view rest = value;
    if (rest.substr(0, 7) == "mqtt://") {
        mqtt.tls = false;
        rest.remove_prefix(7);
    } else if (rest.substr(0, 8) == "mqtts://") {
        mqtt.tls = true;
        rest.remove_prefix(8);
    } else {
        return what + expected;
    }
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return what + "no topic prefix (" + expected + ")";
    std::string_view authority = rest.substr(0, slash);
    const std::string_view prefix = rest.substr(slash + 1);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        if (user.find(':') != std::string_view::npos)
            return what +
                   "a password on the command line can be read by every user of the machine; give it in " +
                   MqttPasswordVariable + " or with --mqtt-password-file";
        if (user.empty()) return what + "an empty user name";
        mqtt.user = user;
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority, port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return what + expected;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return what + expected;
            port = after.substr(1);
        }
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return what + "no host";
    for (char c : host)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return what + "a host name without blanks";
    mqtt.port = 0;
    if (authority.find(':') != std::string_view::npos && (authority.front() != '[' || !port.empty())) {
        unsigned n = 0;
        if (port.empty() || port.size() > 5) return what + "a port 1 to 65535";
        for (char c : port) {
            if (c < '0' || c > '9') return what + "a port 1 to 65535";
            n = n * 10 + static_cast<unsigned>(c - '0');
        }
        if (n < 1 || n > 65535) return what + "a port 1 to 65535";
        mqtt.port = static_cast<uint16_t>(n);
    }
    if (std::string why = checkTopicPart("--mqtt", prefix, false); !why.empty())
        return what + "the topic prefix " + why.substr(why.find(": ") + 2);
    mqtt.host = host;
    mqtt.prefix = prefix;
    mqtt.enabled = true;
    return "";
}

std::string defaultStationName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    const std::string station = name;
    return checkTopicPart("", station, true).empty() ? station : "";
}
