#include "support/net_builder.h"

#include <utility>

namespace net {

using ax25::appendBe16;

Bytes callField(std::string_view callAndSsid) {
    return ax25::encodeAddress(ax25::address(callAndSsid), false);
}

Bytes text(std::string_view s) { return ax25::toBytes(s); }

Bytes arp(const Arp& a) {
    Bytes out;
    appendBe16(out, a.hardware);
    appendBe16(out, a.protocol);
    out.push_back(a.hardwareLength);
    out.push_back(a.protocolLength);
    appendBe16(out, a.operation);
    if (a.hardware == 3) {
        append(out, callField(a.sender));
        out.insert(out.end(), a.senderIp, a.senderIp + 4);
        append(out, callField(a.target));
        out.insert(out.end(), a.targetIp, a.targetIp + 4);
    } else {
        const uint8_t mac[6] = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};
        out.insert(out.end(), mac, mac + 6);
        out.insert(out.end(), a.senderIp, a.senderIp + 4);
        out.insert(out.end(), 6, 0);
        out.insert(out.end(), a.targetIp, a.targetIp + 4);
    }
    return out;
}

Bytes netrom(const NetRom& n) {
    Bytes out = callField(n.source);
    append(out, callField(n.destination));
    out.push_back(n.ttl);
    out.push_back(n.circuitIndex);
    out.push_back(n.circuitId);
    out.push_back(n.txSequence);
    out.push_back(n.rxSequence);
    out.push_back(n.opcode);
    append(out, n.payload);
    return out;
}

Bytes connectRequestPayload(uint8_t window, std::string_view user, std::string_view node) {
    Bytes out{window};
    append(out, callField(user));
    append(out, callField(node));
    return out;
}

Bytes nodes(std::string_view alias, const std::vector<NodesEntry>& entries) {
    auto six = [](std::string_view s) {
        std::string t(s.substr(0, 6));
        t.resize(6, ' ');
        return t;
    };
    Bytes out{0xFF};
    append(out, six(alias));
    for (const NodesEntry& e : entries) {
        append(out, callField(e.destination));
        append(out, six(e.alias));
        append(out, callField(e.neighbour));
        out.push_back(e.quality);
    }
    return out;
}

Bytes firstSegment(uint8_t remaining, uint8_t pid, const Bytes& content) {
    Bytes out{static_cast<uint8_t>(0x80 | (remaining & 0x7F)), pid};
    append(out, content);
    return out;
}

Bytes laterSegment(uint8_t remaining, const Bytes& content) {
    Bytes out{static_cast<uint8_t>(remaining & 0x7F)};
    append(out, content);
    return out;
}

Bytes escapeEncode(const Bytes& decoded) {
    // Values that may not travel as they are, and the code byte each is sent as.
    struct Code {
        uint8_t value, code;
    };
    static constexpr Code codes[] = {
        {0x0A, 0x01}, {0x0D, 0x02}, {0x11, 0x03}, {0x13, 0x04}, {0x0B, 0x40}, {0x0C, 0x41},
        {0x0E, 0x42}, {0x0F, 0x43}, {0x10, 0x44}, {0x12, 0x45}, {0x14, 0x46}, {0x9F, 0x9F},
    };
    Bytes out;
    for (uint8_t b : decoded) {
        const uint8_t v = static_cast<uint8_t>(b ^ 0xAF);
        bool escaped = false;
        for (const Code& c : codes) {
            if (c.value == v) {
                out.push_back(0x9F);
                out.push_back(c.code);
                escaped = true;
                break;
            }
        }
        if (!escaped) out.push_back(v);
    }
    return out;
}

Bytes ipv4(uint8_t protocol, const uint8_t src[4], const uint8_t dst[4], const Bytes& payload, uint8_t ttl,
           uint16_t id) {
    Bytes out{0x45, 0x00};
    appendBe16(out, static_cast<uint16_t>(20 + payload.size()));
    appendBe16(out, id);
    appendBe16(out, 0);
    out.push_back(ttl);
    out.push_back(protocol);
    appendBe16(out, 0);
    out.insert(out.end(), src, src + 4);
    out.insert(out.end(), dst, dst + 4);
    append(out, payload);
    return out;
}

namespace samples {

namespace {
const uint8_t IpA[4] = {44, 130, 1, 1}, IpB[4] = {44, 130, 1, 2};

Bytes udpDatagram() {
    Bytes udp{0x04, 0x00, 0x00, 0x35, 0x00, 0x0D, 0x00, 0x00};
    append(udp, "hello");
    return ipv4(17, IpA, IpB, udp);
}
}  // namespace

std::vector<Bytes> arp() {
    Arp request;
    request.sender = "DB0ABC-3";
    request.target = "DL1AB";
    Arp reply = request;
    reply.operation = 2;
    Arp ethernet;
    ethernet.hardware = 1;
    ethernet.operation = 2;
    return {net::arp(request), net::arp(reply), net::arp(ethernet)};
}

NetRom circuitPacket(uint8_t opcode, Bytes payload) {
    NetRom n;
    n.source = "DB0AAA-5";
    n.destination = "DB0BBB-7";
    n.ttl = 25;
    n.circuitIndex = 3;
    n.circuitId = 17;
    n.txSequence = 5;
    n.rxSequence = 4;
    n.opcode = opcode;
    n.payload = std::move(payload);
    return n;
}

std::vector<Bytes> netrom() {
    std::vector<Bytes> out;
    NetRom n = circuitPacket(op::Info | op::More, text("Hello from the node\r\nsecond line\r"));
    out.push_back(netrom(n));
    n.opcode = op::ConReq;
    n.payload = connectRequestPayload(4, "DL1USR-3", "DB0ORG-2");
    out.push_back(netrom(n));
    n.opcode = op::ConAck | op::Choke;
    n.payload = {7};
    out.push_back(netrom(n));
    n.opcode = op::InfoAck;
    n.payload.clear();
    out.push_back(netrom(n));
    n.opcode = 0x8B;
    out.push_back(netrom(n));
    NetRom probe = n;
    probe.destination = "L3RTT";
    probe.opcode = op::Info;
    probe.payload = text("L3RTT: 123 456 LEVEL3_V2.1 $M10 $N\r");
    out.push_back(netrom(probe));
    NetRom ext = n;
    ext.opcode = op::Ext;
    ext.circuitIndex = 8;
    ext.payload = firstSegment(1, 0xF0, text("segmented text"));
    out.push_back(netrom(ext));
    ext.circuitIndex = 16;
    ext.payload = nodes("INNER", {{"DB0CCC-1", "CCC", "DB0DDD", 99}});
    out.push_back(netrom(ext));
    ext.circuitIndex = 12;
    ext.payload = udpDatagram();
    out.push_back(netrom(ext));
    out.push_back(nodes("DAVID1", {{"DB0AAA-1", "AAA", "DB0NB", 200},
                                   {"DB0BBB", "BBBBBB", "ABCDEF-12", 7},
                                   {"ABCDEF-12", "CCC", "DB0NB-3", 255}}));
    out.push_back(nodes("RPI", {}));
    return out;
}

std::vector<Bytes> segment() {
    NetRom carried;
    carried.opcode = op::Ext;
    carried.circuitIndex = 8;
    carried.payload = laterSegment(0, text("inner"));
    return {
        firstSegment(2, 0xCC, udpDatagram()),
        firstSegment(0, 0xF0, text("first part\r")),
        laterSegment(1, text("middle part\r\n")),
        laterSegment(0, text("end")),
        firstSegment(1, 0x08, firstSegment(0, 0xCD, net::arp(Arp{}))),
        firstSegment(0, 0xCF, netrom(carried)),
    };
}

std::vector<Bytes> escaped() {
    Bytes framed{0xC0};
    append(framed, udpDatagram());
    Bytes controls{0xC0};
    for (int v = 0; v < 256; ++v) controls.push_back(static_cast<uint8_t>(v));
    Bytes withLineFeeds = escapeEncode(framed);
    withLineFeeds.insert(withLineFeeds.begin() + 5, 0x0A);
    withLineFeeds.push_back(0x0A);
    return {escapeEncode(framed), escapeEncode(udpDatagram()), escapeEncode(controls), withLineFeeds};
}

}  // namespace samples

std::vector<Bytes> bodiesWithPid(const std::vector<Bytes>& kissPayloads, uint8_t pid) {
    std::vector<Bytes> bodies;
    for (const Bytes& f : kissPayloads) {
        if (f.size() < 2 || f[0] != 0x00) continue;  // KISS data frames on port 0 only
        std::size_t i = 1;
        while (i + 7 <= f.size() && !(f[i + 6] & 1)) i += 7;  // address field
        i += 7;
        if (i + 2 > f.size()) continue;
        const uint8_t control = f[i];
        const bool hasPid = (control & 1) == 0 || (control & 0xEF) == 0x03;  // I or UI
        if (!hasPid || f[i + 1] != pid) continue;
        bodies.emplace_back(f.begin() + static_cast<std::ptrdiff_t>(i + 2), f.end());
    }
    return bodies;
}

}  // namespace net
