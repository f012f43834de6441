// The wide channel: a mix drawn at random, independently of the sample
// channel's scripted rounds, with every kind of frame the monitor decodes.
// Each frame is drawn on its own from a table of kinds and weights:
//
//   connected sessions of 48 station pairs (I frames of text, RR, RNR, REJ,
//   SREJ, SABM, UA, DISC, DM, FRMR) and a few of modulo 128 (SABME, I and
//   S frames with two control bytes), UI beacons, APRS packets (positions,
//   Mic-E, objects, items, messages, status, weather, telemetry, third
//   party), XID and TEST, digipeater paths of up to eight, DAMA masters;
//   IP with ICMP (echo, unreachable quoting a datagram), TCP (flags,
//   options, text and convers data), UDP and DNS (queries and answers);
//   ARP; NET/ROM transport of every opcode and NODES broadcasts; AX.25
//   segments; broadcast frames (PID 0xBB) of random file numbers, offsets
//   and lengths, some starting a file with its header, and broadcast
//   directory frames (0xBD); FlexNet; binary and compressed bodies under
//   other PIDs; IP datagrams escaped in text frames; bare IP datagrams;
//   SMACK frames (some damaged), KISS parameter frames, frames of other
//   KISS ports, cut-off frames.
//
// Texts are words from a list with CR line ends, now and then a control
// character or a code page 437 umlaut. The same seed gives the same frames.
#include "wide_channel.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "channel_rng.h"
#include "support/broadcast_builder.h"
#include "support/ip_builder.h"
#include "support/net_builder.h"

using namespace ax25;

namespace {

using Rng = ChannelRng;

constexpr std::array<const char*, 48> Calls = {
    "DL1ABC", "DK5QM",  "DO7PR",  "DG8TCP", "DB0HHB", "DB0FHN", "DB0RGB", "DB0SAX", "DL4AAA", "DG5NEB",
    "DB0ZDF", "DG3XYZ", "OE1XUU", "OE3KLU", "HB9ABC", "HB9W",   "PA3GRM", "PI1ANH", "ON4AVJ", "F6BVP",
    "G4APL",  "GB7BPQ", "SM5ABC", "SK0MT",  "OZ1HH",  "OK2PVE", "SP9KAT", "DF2UU",  "DJ7RI",  "DM2AXE",
    "DH3XTF", "DC9DJ",  "DB0WGS", "DB0BOX", "DB0ERF", "DB0LPZ", "DB0NOS", "DB0ULM", "IW2OHX", "IR3UHU",
    "EA5URV", "CT1DRB", "LX0PAC", "OH2BNS", "ES1ABC", "YL2GP",  "LY2BBF", "S55TCP"};

constexpr std::array<const char*, 40> Words = {
    "Hallo",       "Runde", "heute",   "Abend",   "auf",    "dem",    "Relais",     "QRV",
    "73",          "de",    "Gruss",   "Mailbox", "Knoten", "Digi",   "Rundspruch", "Bake",
    "Linkstrecke", "9600",  "Baud",    "mit",     "Packet", "Radio",  "Wetter",     "sonnig",
    "Temperatur",  "Grad",  "Antenne", "Yagi",    "Mast",   "Kabel",  "Funkturm",   "Sked",
    "morgen",      "frueh", "um",      "Uhr",     "bitte",  "melden", "danke",      "tschuess"};

constexpr std::array<const char*, 12> Aprs = {
    "!4903.50N/07201.75W-PHG5132 Digi",
    "=4903.50N/07201.75W#PHG5132",
    "@092345z4903.50N/07201.75W_225/000g000t050r000p001...h00b10138dU2k",
    "/092345z4903.50N/07201.75W>088/036/A=001234",
    "`(_fn\"Oj/]Hello=",
    ";LEADER   *092345z4903.50N/07201.75W>088/036",
    ")AB!4903.50N/07201.75WA",
    ":DL1ABC-7 :Wie ist das Wetter?{003",
    ":BLNQ     :Digi ist am Wochenende QRT",
    ">092345zNet Control Center",
    "T#005,199,000,255,073,123,01101001",
    "}DL1ABC>APRS,TCPIP*:!4903.50N/07201.75W-Gate"};

constexpr std::array<const char*, 6> MicEDestinations = {"S32U6T", "S3RU6T", "33RU6T",
                                                         "T2SP0W", "SUSUR1", "PPPPPP"};

constexpr std::array<uint8_t, 6> OtherPids = {0x01, 0x06, 0x07, 0xC3, 0xC4, 0xCA};

// The frames of the mix and their weights (per mille, adding up to 1,000).
enum class Kind {
    SessionText,
    SessionSupervisory,
    SessionUnnumbered,
    Modulo128,
    Beacon,
    AprsPacket,
    XidTest,
    Ip,
    Arp,
    NetRom,
    Nodes,
    Segment,
    Broadcast,
    BroadcastDirectory,
    FlexNet,
    OtherPid,
    EscapedIp,
    BareIp,
    Smack,
    KissOddities,
};

struct Weight {
    Kind kind;
    int perMille;
};

constexpr std::array<Weight, 20> Weights = {{{Kind::SessionText, 200},
                                             {Kind::SessionSupervisory, 130},
                                             {Kind::SessionUnnumbered, 40},
                                             {Kind::Modulo128, 30},
                                             {Kind::Beacon, 80},
                                             {Kind::AprsPacket, 90},
                                             {Kind::XidTest, 10},
                                             {Kind::Ip, 110},
                                             {Kind::Arp, 30},
                                             {Kind::NetRom, 60},
                                             {Kind::Nodes, 20},
                                             {Kind::Segment, 30},
                                             {Kind::Broadcast, 60},
                                             {Kind::BroadcastDirectory, 10},
                                             {Kind::FlexNet, 20},
                                             {Kind::OtherPid, 30},
                                             {Kind::EscapedIp, 15},
                                             {Kind::BareIp, 10},
                                             {Kind::Smack, 15},
                                             {Kind::KissOddities, 10}}};

std::string call(Rng& rng) {
    std::string c = rng.pick(Calls);
    if (rng.chance(40)) c += "-" + std::to_string(rng.range(1, 15));
    return c;
}

std::vector<std::string> path(Rng& rng) {
    std::vector<std::string> via;
    const int n = rng.chance(45) ? 0 : rng.chance(70) ? rng.range(1, 2) : rng.range(3, 8);
    for (int i = 0; i < n; ++i) via.push_back(call(rng) + (rng.chance(40) ? "*" : ""));
    return via;
}

// At most 200 characters, so that no frame grows beyond what a TNC sends.
std::string words(Rng& rng, int count) {
    std::string s;
    for (int i = 0; i < count && s.size() < 190; ++i) {
        if (!s.empty()) s += rng.chance(12) ? "\r" : " ";
        s += rng.pick(Words);
        if (rng.chance(3)) s += static_cast<char>(rng.pick(std::array<uint8_t, 4>{0x84, 0x94, 0x81, 0xE1}));
        if (rng.chance(2)) s += static_cast<char>(rng.range(1, 31));
    }
    return s + "\r";
}

Bytes randomBytes(Rng& rng, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(rng.byte());
    return b;
}

uint32_t ipAddress(Rng& rng) {
    return ipb::address(44, static_cast<uint8_t>(rng.range(128, 140)),
                        static_cast<uint8_t>(rng.range(0, 255)), static_cast<uint8_t>(rng.range(1, 254)));
}

std::string dnsName(Rng& rng) {
    std::string n = rng.pick(Calls);
    for (char& c : n) c = static_cast<char>(c | 0x20);
    return n + ".ampr.org";
}

Bytes datagram(Rng& rng) {
    ipb::Ipv4 h;
    h.source = ipAddress(rng);
    h.destination = ipAddress(rng);
    h.id = static_cast<uint16_t>(rng.next());
    h.ttl = static_cast<uint8_t>(rng.range(1, 255));
    h.tos = rng.chance(20) ? 0x10 : 0;
    h.df = rng.chance(30);
    const int kind = rng.range(0, 9);
    if (kind <= 1) {
        h.protocol = 1;
        if (kind == 0)
            return ipb::ipv4(h, ipb::icmpEcho(rng.chance(50) ? 8 : 0, static_cast<uint16_t>(rng.next()),
                                              static_cast<uint16_t>(rng.range(0, 999)),
                                              randomBytes(rng, rng.range(0, 56))));
        ipb::Ipv4 quoted = h;
        quoted.protocol = 17;
        ipb::Udp u;
        u.sourcePort = static_cast<uint16_t>(rng.range(1024, 65535));
        u.destinationPort = 520;
        return ipb::ipv4(h, ipb::icmpQuote(3, static_cast<uint8_t>(rng.range(0, 5)),
                                           ipb::ipv4(quoted, ipb::udp(u, toBytes("rip")))));
    }
    if (kind <= 5) {
        h.protocol = 6;
        ipb::Tcp t;
        const std::array<uint16_t, 8> ports = {23, 25, 79, 80, 119, 513, 3600, 4719};
        t.sourcePort = static_cast<uint16_t>(rng.range(1024, 65535));
        t.destinationPort = rng.pick(ports);
        if (rng.chance(50)) std::swap(t.sourcePort, t.destinationPort);
        t.sequence = rng.next();
        t.acknowledgement = rng.next();
        t.flags = static_cast<uint8_t>(rng.range(0, 0x3F) | ipb::tcpflag::ACK);
        t.window = static_cast<uint16_t>(rng.range(0, 8192));
        if (rng.chance(20)) t.options = Bytes{0x02, 0x04, 0x00, 0xD8};
        Bytes data;
        if (rng.chance(15)) {
            data = ipb::conversMarker();
            append(data, words(rng, rng.range(3, 12)));
        } else if (rng.chance(60)) {
            data = toBytes(words(rng, rng.range(1, 25)));
        }
        return ipb::ipv4(h, ipb::tcp(t, data));
    }
    h.protocol = 17;
    ipb::Udp u;
    u.sourcePort = static_cast<uint16_t>(rng.range(1024, 65535));
    if (kind <= 8) {
        u.destinationPort = 53;
        ipb::Dns d;
        d.id = static_cast<uint16_t>(rng.next());
        if (kind == 7) return ipb::ipv4(h, ipb::udp(u, ipb::dnsQuery(d, dnsName(rng))));
        std::swap(u.sourcePort, u.destinationPort);
        d.flags = ipb::dnsflag::Response | ipb::dnsflag::AA | ipb::dnsflag::RD | ipb::dnsflag::RA;
        d.answers = 1;
        Bytes body = ipb::dnsName(dnsName(rng));
        append(body, Bytes{0x00, 0x01, 0x00, 0x01, 0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01,
                           0x00, 0x00, 0x0E, 0x10, 0x00, 0x04, 44,   130,  0,    53});
        return ipb::ipv4(h, ipb::udp(u, ipb::dns(d, body)));
    }
    u.destinationPort = static_cast<uint16_t>(rng.range(1, 1023));
    return ipb::ipv4(h, ipb::udp(u, randomBytes(rng, rng.range(0, 80))));
}

Bytes netromPacket(Rng& rng) {
    net::NetRom n;
    n.source = call(rng);
    n.destination = call(rng);
    n.ttl = static_cast<uint8_t>(rng.range(1, 25));
    n.circuitIndex = rng.byte();
    n.circuitId = rng.byte();
    n.txSequence = rng.byte();
    n.rxSequence = rng.byte();
    n.opcode = static_cast<uint8_t>(rng.range(0, 7) | (rng.chance(20) ? rng.range(1, 7) << 5 : 0));
    switch (n.opcode & 0x0F) {
        case net::op::ConReq:
            n.payload =
                net::connectRequestPayload(static_cast<uint8_t>(rng.range(1, 8)), call(rng), call(rng));
            break;
        case net::op::ConAck:
            n.payload = Bytes{static_cast<uint8_t>(rng.range(1, 8))};
            break;
        case net::op::Info:
            n.payload = toBytes(words(rng, rng.range(1, 30)));
            break;
        default:
            break;
    }
    return net::netrom(n);
}

Bytes nodesBroadcast(Rng& rng) {
    std::vector<net::NodesEntry> entries;
    const int n = rng.range(1, 11);
    for (int i = 0; i < n; ++i) {
        std::string alias = rng.pick(Calls);
        alias = alias.substr(alias.size() - 3);
        entries.push_back({call(rng), alias, call(rng), static_cast<uint8_t>(rng.range(0, 255))});
    }
    return net::nodes(rng.pick(Calls), entries);
}

Bytes broadcastFrame(Rng& rng) {
    uint32_t number = 0;
    while (number == 0) number = rng.next();
    if (rng.chance(25)) {
        pacsat::Bulletin b;
        b.fileNumber = number;
        b.title = words(rng, rng.range(1, 5));
        b.title.pop_back();
        b.bulletinId = std::to_string(rng.range(1000, 99999)) + rng.pick(Calls);
        b.body = words(rng, rng.range(5, 40));
        const Bytes file = pacsat::bulletinFile(b);
        const std::size_t size =
            std::min<std::size_t>(file.size(), static_cast<std::size_t>(rng.range(60, 230)));
        return pacsat::frame(number, 0, prefix(file, size), size == file.size());
    }
    return pacsat::frame(number, static_cast<uint32_t>(rng.range(1, 40000)),
                         randomBytes(rng, rng.range(1, 230)), rng.chance(10));
}

Bytes aprsPacket(Rng& rng, std::string& destination) {
    std::string text = rng.pick(Aprs);
    if (text[0] == '`') {
        destination = rng.pick(MicEDestinations);
    } else {
        destination = rng.chance(70) ? "APRS" : "APDW16";
        // Other digits in the position, so that not every packet is the same.
        for (char& c : text)
            if (c >= '0' && c <= '9' && rng.chance(30)) c = static_cast<char>('0' + rng.range(0, 5));
    }
    return toBytes(text);
}

// A station pair in a connected session.
struct Pair {
    std::string a, b;
    std::vector<std::string> via;
    int ns[2] = {0, 0};
    bool modulo128 = false;
};

class Channel {
public:
    explicit Channel(uint64_t seed, const std::function<void(const Bytes&)>& sink)
        : rng_{seed ? seed : 1}, sink_(sink) {
        for (int i = 0; i < 48; ++i) {
            Pair p;
            p.a = call(rng_);
            p.b = call(rng_);
            p.via = path(rng_);
            p.modulo128 = i >= 44;
            pairs_.push_back(p);
        }
    }

    void frame() {
        int draw = rng_.range(0, 999);
        for (const Weight& w : Weights) {
            if (draw < w.perMille) return frameOf(w.kind);
            draw -= w.perMille;
        }
    }

private:
    void send(const Frame& f, bool smack = false, uint8_t command = 0x00) {
        sink_(kissPayload(frameBytes(f), smack, command));
    }
    Pair& pair(int from, int to) { return pairs_[static_cast<std::size_t>(rng_.range(from, to))]; }

    void session(Pair& p, int kind) {
        const int side = rng_.range(0, 1);
        const std::string& from = side ? p.b : p.a;
        const std::string& to = side ? p.a : p.b;
        std::vector<std::string> via = p.via;
        if (side) via.assign(p.via.rbegin(), p.via.rend());
        for (std::string& v : via)
            if (v.back() == '*') v.pop_back();
        const int nr = p.ns[1 - side];
        if (kind == 0) {
            Frame f = command(from, to, ctlI(nr, p.ns[side], rng_.chance(10)), via);
            f.pid = 0xF0;
            f.info = toBytes(words(rng_, rng_.range(1, 40)));
            if (rng_.chance(5)) f.info = randomBytes(rng_, rng_.range(10, 200));
            // Now and then the same frame again (a repeat the spy spots).
            if (!rng_.chance(8)) p.ns[side] = (p.ns[side] + 1) & 7;
            if (!side && rng_.chance(10)) f.source.reserved = 0x40;  // a DAMA master
            return send(f);
        }
        if (kind == 1) {
            const std::array<uint8_t, 8> s = {ctlRR(nr),  ctlRR(nr, true), ctlRR(nr), ctlRNR(nr),
                                              ctlREJ(nr), ctlSREJ(nr),     ctlRR(nr), ctlRR(nr)};
            const uint8_t c = rng_.pick(s);
            return send(rng_.chance(50) ? command(from, to, c, via) : response(from, to, c, via));
        }
        const int u = rng_.range(0, 5);
        if (u == 0) {
            p.ns[0] = p.ns[1] = 0;
            return send(command(from, to, ctlSABM(), via));
        }
        if (u == 1) return send(command(from, to, ctlDISC(), via));
        if (u == 2) return send(response(from, to, ctlDM(), via));
        if (u == 3) return send(response(from, to, ctlFRMR(), via));
        return send(response(from, to, ctlUA(), via));
    }

    void modulo128(Pair& p) {
        const int side = rng_.range(0, 1);
        const std::string& from = side ? p.b : p.a;
        const std::string& to = side ? p.a : p.b;
        const int roll = rng_.range(0, 19);
        if (roll == 0) {
            p.ns[0] = p.ns[1] = 0;
            return send(command(from, to, ctlSABME()));
        }
        const int nr = p.ns[1 - side];
        if (roll < 12) {
            Frame f = iFrame128(from, to, nr, p.ns[side], 0xF0, words(rng_, rng_.range(1, 30)));
            p.ns[side] = (p.ns[side] + 1) & 127;
            return send(f);
        }
        const ExtendedControl c = roll < 17 ? ctlRR128(nr) : roll < 19 ? ctlRNR128(nr) : ctlSREJ128(nr);
        return send(response(from, to, c));
    }

    void frameOf(Kind kind) {
        switch (kind) {
            case Kind::SessionText:
                return session(pair(0, 43), 0);
            case Kind::SessionSupervisory:
                return session(pair(0, 43), 1);
            case Kind::SessionUnnumbered:
                return session(pair(0, 43), 2);
            case Kind::Modulo128:
                return modulo128(pair(44, 47));
            case Kind::Beacon:
                return send(ui(call(rng_), rng_.chance(50) ? "BEACON" : "ID", 0xF0,
                               words(rng_, rng_.range(2, 30)), path(rng_)));
            case Kind::AprsPacket: {
                std::string destination;
                const Bytes info = aprsPacket(rng_, destination);
                return send(
                    ui(call(rng_), destination, 0xF0, info,
                       rng_.chance(60) ? std::vector<std::string>{"WIDE1-1", "WIDE2-1"} : path(rng_)));
            }
            case Kind::XidTest: {
                Frame f = rng_.chance(50) ? command(call(rng_), call(rng_), ctlXID())
                                          : command(call(rng_), call(rng_), ctlTEST());
                f.info = randomBytes(rng_, rng_.range(0, 20));
                return send(f);
            }
            case Kind::Ip: {
                Pair& p = pair(0, 43);
                if (rng_.chance(50)) return send(ui(p.a, p.b, 0xCC, datagram(rng_), p.via));
                Frame f = command(p.a, p.b, ctlI(p.ns[1], p.ns[0]), p.via);
                p.ns[0] = (p.ns[0] + 1) & 7;
                f.pid = 0xCC;
                f.info = datagram(rng_);
                return send(f);
            }
            case Kind::Arp: {
                net::Arp a;
                a.operation = static_cast<uint16_t>(rng_.range(1, 2));
                a.sender = call(rng_);
                a.target = a.operation == 1 ? "" : call(rng_);
                const uint32_t s = ipAddress(rng_), t = ipAddress(rng_);
                for (int i = 0; i < 4; ++i) {
                    a.senderIp[i] = static_cast<uint8_t>(s >> (24 - 8 * i));
                    a.targetIp[i] = static_cast<uint8_t>(t >> (24 - 8 * i));
                }
                if (rng_.chance(10)) a.hardware = 1;
                return send(ui(a.sender, "QST", 0xCD, net::arp(a)));
            }
            case Kind::NetRom: {
                Pair& p = pair(0, 43);
                Frame f = command(p.a, p.b, ctlI(p.ns[1], p.ns[0]), p.via);
                p.ns[0] = (p.ns[0] + 1) & 7;
                f.pid = 0xCF;
                f.info = netromPacket(rng_);
                return send(f);
            }
            case Kind::Nodes:
                return send(ui(call(rng_), "NODES", 0xCF, nodesBroadcast(rng_)));
            case Kind::Segment: {
                const int remaining = rng_.range(0, 3);
                const Bytes content = toBytes(words(rng_, rng_.range(3, 30)));
                const Bytes body = rng_.chance(40)
                                       ? net::firstSegment(static_cast<uint8_t>(remaining), 0xF0, content)
                                       : net::laterSegment(static_cast<uint8_t>(remaining), content);
                return send(ui(call(rng_), call(rng_), 0x08, body, path(rng_)));
            }
            case Kind::Broadcast:
                return send(ui(call(rng_), rng_.chance(50) ? "QST-1" : "QST", 0xBB, broadcastFrame(rng_)));
            case Kind::BroadcastDirectory:
                return send(ui(call(rng_), "QST", 0xBD, broadcastFrame(rng_)));
            case Kind::FlexNet: {
                Frame f = command(call(rng_), call(rng_), ctlI(rng_.range(0, 7), rng_.range(0, 7)));
                f.pid = 0xCE;
                f.info = toBytes(std::to_string(rng_.range(0, 9)) + "+\x01" + rng_.pick(Calls) + " 8 " +
                                 rng_.pick(Calls) + " 12\r");
                return send(f);
            }
            case Kind::OtherPid:
                return send(ui(call(rng_), call(rng_), rng_.pick(OtherPids),
                               randomBytes(rng_, rng_.range(1, 200)), path(rng_)));
            case Kind::EscapedIp: {
                Bytes framed{0xC0};
                append(framed, datagram(rng_));
                return send(ui(call(rng_), call(rng_), 0xF0, net::escapeEncode(framed)));
            }
            case Kind::BareIp:
                return sink_(datagram(rng_));
            case Kind::Smack: {
                Bytes p = kissPayload(
                    frameBytes(ui(call(rng_), "BEACON", 0xF0, words(rng_, rng_.range(2, 15)))), true);
                if (rng_.chance(20)) p[p.size() / 2] ^= 0x10;  // damaged on the line
                return sink_(p);
            }
            case Kind::KissOddities: {
                const int roll = rng_.range(0, 2);
                if (roll == 0) return sink_(Bytes{static_cast<uint8_t>(rng_.range(1, 6)), rng_.byte()});
                if (roll == 1) {  // a frame of another KISS port
                    return send(ui(call(rng_), "BEACON", 0xF0, words(rng_, rng_.range(2, 15))), false,
                                static_cast<uint8_t>(rng_.range(1, 3) << 4));
                }
                Bytes p = kissPayload(frameBytes(command(call(rng_), call(rng_), ctlRR(1), path(rng_))));
                p.resize(static_cast<std::size_t>(rng_.range(2, static_cast<int>(p.size()) - 1)));  // cut off
                return sink_(p);
            }
        }
    }

    Rng rng_;
    const std::function<void(const Bytes&)>& sink_;
    std::vector<Pair> pairs_;
};

}  // namespace

void wideChannel(long frames, uint64_t seed, const std::function<void(const Bytes&)>& onPayload) {
    long sent = 0;
    const std::function<void(const Bytes&)> counted = [&](const Bytes& p) {
        onPayload(p);
        ++sent;
    };
    Channel channel(seed, counted);
    while (sent < frames) channel.frame();
}
