// What the command line chose for MQTT publishing (--mqtt and what goes
// with it): the broker, the topic prefix, the station's name, the user, where
// the password comes from, TLS and the QoS. They hold for one run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct MqttOptions {
    bool enabled = false;
    bool tls = false;  // mqtts://
    std::string host;
    uint16_t port = 0;  // 0: 1883, or 8883 with TLS
    std::string user;   // from the URL (mqtt://NAME@HOST/...)
    std::string prefix;
    std::string station;  // --station; "" takes the host name
    std::string caFile;   // --mqtt-ca: the CA the broker's certificate is checked against
    std::string passwordFile;
    int qos = 0;

    uint16_t brokerPort() const { return port ? port : tls ? 8883 : 1883; }
};

// The variable that may hold the broker's password.
constexpr const char* MqttPasswordVariable = "VESKTERM_MQTT_PASSWORD";

// Each reader takes the option's value and returns "" when it is good, else
// the line for standard error (exit 64).

// --mqtt mqtt://[NAME@]HOST[:PORT]/PREFIX or mqtts://...: HOST a name, an
// IPv4 address or an IPv6 address in brackets; PREFIX one or more topic
// levels. A URL holding a password is refused: the command line is there for
// every user of the machine to read.
std::string readMqttOption(std::string_view value, MqttOptions& mqtt);
// A topic part (the prefix, the station): no empty level, no '+' or '#';
// the station is one level (no '/').
std::string checkTopicPart(std::string_view option, std::string_view value, bool oneLevel);

// The station's name for the topics when --station is not given: the host
// name, as far as it is a topic level; "" when there is none.
std::string defaultStationName();
