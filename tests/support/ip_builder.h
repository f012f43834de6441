// Builders for IPv4 datagrams and the ICMP, TCP, UDP and DNS messages they
// carry, for decoder tests, fuzz seeds and generated sample captures.
//
// Each builder fills every length and checksum field itself unless the
// caller overrides it, so that well-formed packets are the default and lying
// lengths are one field away.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/ax25_builder.h"

namespace ipb {

using Bytes = std::vector<uint8_t>;
using ax25::prefix;  // the first n bytes (all when shorter)

constexpr uint32_t address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}

Bytes bytes(std::string_view text);
Bytes bytes(std::initializer_list<int> values);
Bytes concat(const Bytes& a, const Bytes& b);
// The RFC 1071 ones'-complement sum over the bytes, folded and inverted.
uint16_t internetChecksum(const uint8_t* data, std::size_t n, uint32_t initial = 0);

struct Ipv4 {
    uint8_t version = 4;
    std::optional<uint8_t> headerWords;  // default: 5 + options padded to words
    uint8_t tos = 0;
    std::optional<uint16_t> totalLength;  // default: header + payload
    uint16_t id = 0x1A2B;
    bool df = false;
    bool mf = false;
    uint16_t fragmentOffset = 0;  // in bytes; stored / 8
    uint8_t ttl = 64;
    uint8_t protocol = 6;
    uint32_t source = address(44, 130, 1, 2);
    uint32_t destination = address(44, 130, 1, 3);
    Bytes options;  // padded with zeros to whole words
    // Fill the header checksum, and the TCP/UDP/ICMP checksum of an
    // unfragmented payload.
    bool checksums = true;
};

Bytes ipv4(const Ipv4& header, const Bytes& payload);

struct Tcp {
    uint16_t sourcePort = 1029;
    uint16_t destinationPort = 23;
    uint32_t sequence = 0x01020304;
    uint32_t acknowledgement = 0;
    std::optional<uint8_t> dataOffsetWords;  // default: 5 + options padded
    uint8_t flags = 0;
    uint16_t window = 0x0800;
    uint16_t urgent = 0;
    Bytes options;
};

namespace tcpflag {
constexpr uint8_t FIN = 0x01, SYN = 0x02, RST = 0x04, PSH = 0x08, ACK = 0x10, URG = 0x20;
}

// Checksum 0: ipv4() fills it in from the pseudo header.
Bytes tcp(const Tcp& header, const Bytes& payload = {});

struct Udp {
    uint16_t sourcePort = 1025;
    uint16_t destinationPort = 53;
    std::optional<uint16_t> length;  // default: 8 + payload
};

Bytes udp(const Udp& header, const Bytes& payload = {});

// Echo request (type 8) or reply (type 0).
Bytes icmpEcho(uint8_t type, uint16_t id, uint16_t sequence, const Bytes& data);
// Any type and code with the four bytes after the checksum and a body; the
// checksum is computed unless given.
Bytes icmp(uint8_t type, uint8_t code, const Bytes& body, uint32_t rest = 0,
           std::optional<uint16_t> checksum = std::nullopt);
// Destination Unreachable (3) or Source Quench (4) quoting the header and the
// first 8 payload bytes of a datagram.
Bytes icmpQuote(uint8_t type, uint8_t code, const Bytes& datagram);

struct Dns {
    uint16_t id = 0x1234;
    uint16_t flags = 0x0100;
    uint16_t questions = 1;
    uint16_t answers = 0;
    uint16_t authorities = 0;
    uint16_t additionals = 0;
};

namespace dnsflag {
constexpr uint16_t Response = 0x8000, AA = 0x0400, TC = 0x0200, RD = 0x0100, RA = 0x0080;
}

// A name in label form, "example.org" -> 7 example 3 org 0.
Bytes dnsName(std::string_view dotted);
// Header followed by the body (question names, types, classes ...).
Bytes dns(const Dns& header, const Bytes& body);
// A query for one name of type A, class IN.
Bytes dnsQuery(const Dns& header, std::string_view name);

// The convers host-to-host marker "/" 0xFF 0x80 "CMSG".
Bytes conversMarker();

// Named sample datagrams: the fixtures of the decoder tests, the seeds of the
// IP fuzz target and material for generated captures. Well-formed ones and
// ones whose lengths lie.
struct Sample {
    std::string name;
    Bytes bytes;
};
const std::vector<Sample>& samples();
// The sample of that name; throws std::out_of_range when there is none.
const Bytes& sample(std::string_view name);

}  // namespace ipb
