#include "support/ip_builder.h"

#include <stdexcept>

namespace ipb {
namespace {

using ax25::appendBe16;
using ax25::appendBe32;

void set16(Bytes& b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
Bytes padded(const Bytes& options) {
    Bytes o = options;
    while (o.size() % 4) o.push_back(0);
    return o;
}

// Sum of the pseudo header of TCP and UDP.
uint32_t pseudoSum(uint32_t source, uint32_t destination, uint8_t protocol, std::size_t length) {
    uint32_t sum = 0;
    sum += source >> 16;
    sum += source & 0xFFFF;
    sum += destination >> 16;
    sum += destination & 0xFFFF;
    sum += protocol;
    sum += static_cast<uint32_t>(length & 0xFFFF);
    return sum;
}

}  // namespace

Bytes bytes(std::string_view text) { return ax25::toBytes(text); }

Bytes bytes(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) b.push_back(static_cast<uint8_t>(v));
    return b;
}

Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes r = a;
    ax25::append(r, b);
    return r;
}

uint16_t internetChecksum(const uint8_t* data, std::size_t n, uint32_t initial) {
    uint32_t sum = initial;
    for (std::size_t i = 0; i + 1 < n; i += 2) sum += (uint32_t(data[i]) << 8) | data[i + 1];
    if (n % 2) sum += uint32_t(data[n - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

Bytes ipv4(const Ipv4& h, const Bytes& payload) {
    const Bytes options = padded(h.options);
    const uint8_t words = h.headerWords ? *h.headerWords : static_cast<uint8_t>(5 + options.size() / 4);
    const std::size_t headerBytes = 20 + options.size();
    Bytes b;
    b.push_back(static_cast<uint8_t>((h.version << 4) | (words & 0x0F)));
    b.push_back(h.tos);
    appendBe16(b, h.totalLength ? *h.totalLength : static_cast<uint16_t>(headerBytes + payload.size()));
    appendBe16(b, h.id);
    appendBe16(b, static_cast<uint16_t>((h.df ? 0x4000 : 0) | (h.mf ? 0x2000 : 0) |
                                        ((h.fragmentOffset / 8) & 0x1FFF)));
    b.push_back(h.ttl);
    b.push_back(h.protocol);
    appendBe16(b, 0);
    appendBe32(b, h.source);
    appendBe32(b, h.destination);
    b.insert(b.end(), options.begin(), options.end());
    if (h.checksums) set16(b, 10, internetChecksum(b.data(), b.size()));

    Bytes body = payload;
    const bool whole = !h.mf && h.fragmentOffset == 0;
    if (h.checksums && whole) {
        if (h.protocol == 6 && body.size() >= 20 && body[16] == 0 && body[17] == 0) {
            set16(body, 16,
                  internetChecksum(body.data(), body.size(),
                                   pseudoSum(h.source, h.destination, 6, body.size())));
        } else if (h.protocol == 17 && body.size() >= 8 && body[6] == 0 && body[7] == 0) {
            uint16_t c = internetChecksum(body.data(), body.size(),
                                          pseudoSum(h.source, h.destination, 17, body.size()));
            set16(body, 6, c == 0 ? 0xFFFF : c);
        }
    }
    return concat(b, body);
}

Bytes tcp(const Tcp& h, const Bytes& payload) {
    const Bytes options = padded(h.options);
    const uint8_t words =
        h.dataOffsetWords ? *h.dataOffsetWords : static_cast<uint8_t>(5 + options.size() / 4);
    Bytes b;
    appendBe16(b, h.sourcePort);
    appendBe16(b, h.destinationPort);
    appendBe32(b, h.sequence);
    appendBe32(b, h.acknowledgement);
    b.push_back(static_cast<uint8_t>(words << 4));
    b.push_back(h.flags);
    appendBe16(b, h.window);
    appendBe16(b, 0);
    appendBe16(b, h.urgent);
    b.insert(b.end(), options.begin(), options.end());
    return concat(b, payload);
}

Bytes udp(const Udp& h, const Bytes& payload) {
    Bytes b;
    appendBe16(b, h.sourcePort);
    appendBe16(b, h.destinationPort);
    appendBe16(b, h.length ? *h.length : static_cast<uint16_t>(8 + payload.size()));
    appendBe16(b, 0);
    return concat(b, payload);
}

Bytes icmp(uint8_t type, uint8_t code, const Bytes& body, uint32_t rest, std::optional<uint16_t> checksum) {
    Bytes b;
    b.push_back(type);
    b.push_back(code);
    appendBe16(b, 0);
    appendBe32(b, rest);
    b = concat(b, body);
    set16(b, 2, checksum ? *checksum : internetChecksum(b.data(), b.size()));
    return b;
}

Bytes icmpEcho(uint8_t type, uint16_t id, uint16_t sequence, const Bytes& data) {
    return icmp(type, 0, data, (uint32_t(id) << 16) | sequence);
}

Bytes icmpQuote(uint8_t type, uint8_t code, const Bytes& datagram) {
    std::size_t headerBytes = datagram.empty() ? 0 : std::size_t(datagram[0] & 0x0F) * 4;
    return icmp(type, code, prefix(datagram, headerBytes + 8));
}

Bytes dnsName(std::string_view dotted) {
    Bytes b;
    while (!dotted.empty()) {
        std::size_t dot = dotted.find('.');
        std::string_view label = dotted.substr(0, dot);
        b.push_back(static_cast<uint8_t>(label.size()));
        b.insert(b.end(), label.begin(), label.end());
        if (dot == std::string_view::npos) break;
        dotted.remove_prefix(dot + 1);
    }
    b.push_back(0);
    return b;
}

Bytes dns(const Dns& h, const Bytes& body) {
    Bytes b;
    appendBe16(b, h.id);
    appendBe16(b, h.flags);
    appendBe16(b, h.questions);
    appendBe16(b, h.answers);
    appendBe16(b, h.authorities);
    appendBe16(b, h.additionals);
    return concat(b, body);
}

Bytes dnsQuery(const Dns& h, std::string_view name) {
    Bytes body = dnsName(name);
    appendBe16(body, 1);  // type A
    appendBe16(body, 1);  // class IN
    return dns(h, body);
}

Bytes conversMarker() { return bytes({0x2F, 0xFF, 0x80, 'C', 'M', 'S', 'G'}); }

}  // namespace ipb

namespace ipb {
namespace {

Ipv4 toward(uint8_t protocol) {
    Ipv4 h;
    h.protocol = protocol;
    return h;
}

Ipv4 back(uint8_t protocol) {
    Ipv4 h = toward(protocol);
    h.source = address(44, 130, 1, 3);
    h.destination = address(44, 130, 1, 2);
    return h;
}

Bytes counting(std::size_t n) {
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i));
    return b;
}

Bytes dnsQueryDatagram() {
    Udp u;
    return ipv4(back(17), udp(u, dnsQuery(Dns{}, "example.org")));
}

// A Port Unreachable that quotes the whole of the datagram in it, `levels`
// times over.
Bytes nestedUnreachable(int levels) {
    Bytes inner = ipv4(toward(17), udp(Udp{1025, 4000}, bytes("x")));
    for (int i = 0; i < levels; ++i) inner = ipv4(toward(1), icmp(3, 3, inner));
    return inner;
}

std::vector<Sample> makeSamples() {
    std::vector<Sample> s;
    auto add = [&](std::string name, Bytes b) { s.push_back({std::move(name), std::move(b)}); };

    // --- IP header ----------------------------------------------------------
    {
        Ipv4 h = toward(6);
        h.version = 6;
        add("ip-version6", ipv4(h, tcp(Tcp{})));
    }
    {
        Ipv4 h = toward(17);
        h.options = bytes({0x94, 0x04, 0x00, 0x00});
        h.tos = 0x10;
        h.mf = true;
        h.totalLength = 1500;
        add("ip-options-first-fragment", ipv4(h, udp(Udp{1025, 4000}, bytes("abcd"))));
    }
    {
        Ipv4 h = toward(47);
        h.tos = 0xA8;
        add("ip-tos-a8-protocol47", ipv4(h, bytes("xyz")));
    }
    {
        Ipv4 h = toward(63);
        h.tos = 0x01;
        add("ip-tos-01-lan", ipv4(h, bytes("hi\r\nyo")));
    }
    {
        Ipv4 h = toward(6);
        h.mf = true;
        h.fragmentOffset = 1480;
        add("ip-middle-fragment", ipv4(h, bytes("Hello\r\nWorld")));
    }
    {
        Ipv4 h = toward(17);
        h.fragmentOffset = 1480;
        add("ip-last-fragment", ipv4(h, udp(Udp{1025, 4000}, bytes("ab"))));
    }
    {
        Ipv4 h = toward(17);
        h.totalLength = 576;
        Bytes d = ipv4(h, udp(Udp{1025, 4000, 556}, counting(548)));
        add("ip-split", prefix(d, 256));
    }
    add("ip-rspf", ipv4(toward(73), bytes({21, 44, 3})));
    {
        Ipv4 h = toward(6);
        h.checksums = false;
        add("ip-short-header", prefix(ipv4(h, tcp(Tcp{})), 12));
    }
    {
        Ipv4 h = toward(6);
        h.headerWords = 15;  // claims 60 header bytes; 30 are there
        add("ip-header-past-end", ipv4(h, counting(10)));
    }
    {
        Ipv4 h = toward(6);
        h.totalLength = 8;  // less than the header
        add("ip-total-below-header", ipv4(h, tcp(Tcp{})));
    }
    {
        Ipv4 h = toward(1);
        h.headerWords = 2;  // payload starts inside the fixed header
        h.checksums = false;
        add("ip-header-below-20", ipv4(h, icmpEcho(8, 1, 1, {})));
    }
    {
        Ipv4 h = toward(6);
        h.totalLength = 0xFFFF;
        h.headerWords = 15;
        add("ip-all-lengths-lie", ipv4(h, counting(3)));
    }

    // --- ICMP ---------------------------------------------------------------
    {
        Ipv4 h = toward(1);
        h.df = true;
        add("icmp-echo-request", ipv4(h, icmpEcho(8, 0x0001, 0x0005, counting(56))));
    }
    add("icmp-echo-reply", ipv4(back(1), icmpEcho(0, 0x1234, 0xABCD, bytes("ping"))));
    add("icmp-port-unreachable", ipv4(toward(1), icmpQuote(3, 3, dnsQueryDatagram())));
    add("icmp-unreachable-code13",
        ipv4(toward(1), icmpQuote(3, 13, ipv4(back(6), tcp(Tcp{23, 1029}, bytes("data"))))));
    add("icmp-source-quench", ipv4(toward(1), icmpQuote(4, 0, ipv4(back(6), tcp(Tcp{})))));
    add("icmp-unknown-type", ipv4(toward(1), icmp(30, 0, {}, 0, 0x1234)));
    add("icmp-time-exceeded", ipv4(toward(1), icmpQuote(11, 0, dnsQueryDatagram())));
    add("icmp-short", ipv4(toward(1), bytes({8, 0, 0, 0})));
    add("icmp-unreachable-empty-quote", ipv4(toward(1), icmp(3, 1, {})));
    add("icmp-nested-deep", nestedUnreachable(6));

    // --- TCP ----------------------------------------------------------------
    {
        Tcp t;
        t.flags = tcpflag::ACK;
        t.acknowledgement = 0x0A0B0C0D;
        add("tcp-bare-ack", ipv4(toward(6), tcp(t)));
    }
    {
        Tcp t;
        t.flags = tcpflag::SYN;
        t.options = bytes({0x02, 0x04, 0x01, 0x00});
        add("tcp-syn-options", ipv4(toward(6), tcp(t)));
    }
    {
        Tcp t;
        t.flags = tcpflag::ACK | tcpflag::PSH;
        t.acknowledgement = 0x0A0B0C0D;
        add("tcp-telnet", ipv4(toward(6), tcp(t, bytes("hello"))));
    }
    {
        Tcp t{23, 3600};
        add("tcp-telnet-to-convers",
            ipv4(toward(6), tcp(t, concat(conversMarker(), bytes("dk0xyz oe1abc hi")))));
    }
    {
        Tcp t{1030, 3600};
        t.flags = tcpflag::ACK | tcpflag::PSH;
        add("tcp-convers",
            ipv4(toward(6), tcp(t, concat(conversMarker(), bytes("dk0xyz oe1abc Hallo Welt\r")))));
    }
    {
        Tcp t{1030, 6810};
        add("tcp-convers-plain-text", ipv4(toward(6), tcp(t, bytes("/who\r"))));
    }
    {
        Tcp t;
        t.flags = 0x3F;
        t.acknowledgement = 0x0A0B0C0D;
        t.window = 0xFFFF;
        t.urgent = 0x0042;
        add("tcp-all-flags", ipv4(toward(6), tcp(t)));
    }
    add("tcp-short", ipv4(toward(6), prefix(tcp(Tcp{}), 12)));
    add("tcp-ports-only", ipv4(toward(6), prefix(tcp(Tcp{}), 3)));
    {
        Tcp t;
        t.dataOffsetWords = 15;  // claims 60 header bytes; 30 are there
        add("tcp-offset-past-end", ipv4(toward(6), tcp(t, counting(10))));
    }
    {
        Tcp t;
        t.dataOffsetWords = 4;
        Ipv4 h = toward(6);
        h.checksums = false;
        add("tcp-offset-below-20", ipv4(h, tcp(t, bytes("hello"))));
    }

    // --- UDP and DNS --------------------------------------------------------
    add("dns-query", ipv4(toward(17), udp(Udp{}, dnsQuery(Dns{}, "example.org"))));
    {
        Dns d;
        d.flags = dnsflag::Response | dnsflag::RD | dnsflag::RA;
        d.answers = 1;
        Bytes body = dnsName("example.org");
        body =
            concat(body, bytes({0, 1, 0, 1, 0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0x0E, 0x10, 0, 4, 44, 130, 1, 9}));
        add("dns-reply", ipv4(back(17), udp(Udp{53, 1025}, dns(d, body))));
    }
    {
        Dns d;
        d.flags = dnsflag::AA | dnsflag::TC | dnsflag::RD | dnsflag::RA;
        d.questions = 2;
        d.answers = 3;
        add("dns-all-flags", ipv4(toward(17), udp(Udp{}, dnsQuery(d, "a.b"))));
    }
    add("dns-pointer", ipv4(toward(17), udp(Udp{}, dns(Dns{}, bytes({0xC0, 0x0C, 0, 1, 0, 1})))));
    add("dns-name-past-end",
        ipv4(toward(17), udp(Udp{}, dns(Dns{}, bytes({3, 'w', 'w', 'w', 10, 'a', 'b', 'c'})))));
    add("dns-name-unended", ipv4(toward(17), udp(Udp{}, dns(Dns{}, bytes({3, 'w', 'w', 'w'})))));
    add("dns-control-label", ipv4(toward(17), udp(Udp{}, dns(Dns{}, bytes({4, 'a', '\r', '\n', 'b', 0})))));
    add("dns-short", ipv4(toward(17), udp(Udp{}, bytes({0x12, 0x34, 0x01, 0x00, 0, 1}))));
    add("udp-fsp", ipv4(toward(17), udp(Udp{21, 2000}, bytes("ab\r\ncd"))));
    add("udp-empty", ipv4(toward(17), udp(Udp{1025, 4000})));
    add("udp-short", ipv4(toward(17), prefix(udp(Udp{}), 6)));
    add("udp-length-lies", ipv4(toward(17), udp(Udp{1025, 4000, 1000}, bytes("wxyz"))));
    return s;
}

}  // namespace

const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = makeSamples();
    return all;
}

const Bytes& sample(std::string_view name) {
    for (const Sample& s : samples())
        if (s.name == name) return s.bytes;
    throw std::out_of_range("no sample datagram " + std::string(name));
}

}  // namespace ipb
