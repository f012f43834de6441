// The sample channel: the frames of a busy 2 m packet channel, for
// make_sample (the bundled sample, the end-to-end tests) and
// make_bench_frames (the whole-program benchmark).
//
// Several stations and digipeater paths, connected sessions (SABM, UA, I,
// RR, RNR, REJ, DISC, DM), UI beacons, DAMA, SMACK frames (one damaged),
// a KISS parameter frame and a cut-off frame, and bodies of every protocol
// the monitor decodes: NET/ROM transport and NODES, IP with ICMP, TCP, UDP
// and DNS, ARP, AX.25 segments, broadcast chunks with a PACSAT file header,
// FlexNet, a bare IP datagram and an IP datagram escaped in a text frame.
//
// Every round is one pass of the channel's traffic. Its bulletins are new in
// each round (their numbers, bulletin IDs and texts count up with it): a
// complete broadcast file in three chunks, a bulletin read from a DieBox
// mailbox (the "de:" start-line form, with its "*** Bulletin-ID:" line) and
// one read from an FBB mailbox (the "> ... Lines ... Bytes" form, with its
// "Subj:" header line), so that a monitor left on the channel stores three
// new mails a round and its spy writes new text.
//
// The output is the same on every run: the mix comes from a fixed seed and
// a generator of our own.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sample_channel.h"

#include "channel_rng.h"
#include "support/ax25_builder.h"
#include "support/ip_builder.h"
#include "support/net_builder.h"

using namespace ax25;

namespace {

using Rng = ChannelRng;

// --- protocol payloads ------------------------------------------------------------
using Ip = std::array<uint8_t, 4>;

uint32_t ipOf(const Ip& a) { return ipb::address(a[0], a[1], a[2], a[3]); }

ipb::Ipv4 ipHeader(uint8_t protocol, const Ip& src, const Ip& dst, uint16_t id, uint8_t ttl) {
    ipb::Ipv4 h;
    h.protocol = protocol;
    h.source = ipOf(src);
    h.destination = ipOf(dst);
    h.id = id;
    h.ttl = ttl;
    return h;
}

using namespace ipb::tcpflag;

Bytes tcp(const Ip& src, const Ip& dst, uint16_t sport, uint16_t dport, uint32_t seq, uint32_t ack,
          uint8_t flags, const Bytes& data, bool mssOption = false) {
    ipb::Tcp t;
    t.sourcePort = sport;
    t.destinationPort = dport;
    t.sequence = seq;
    t.acknowledgement = ack;
    t.flags = flags;
    if (mssOption) t.options = Bytes{0x02, 0x04, 0x00, 0xD8};  // MSS 216
    ipb::Ipv4 h = ipHeader(6, src, dst, static_cast<uint16_t>(seq & 0xFFFF), 30);
    h.tos = 0x10;
    h.df = true;
    return ipb::ipv4(h, ipb::tcp(t, data));
}

Bytes udp(const Ip& src, const Ip& dst, uint16_t sport, uint16_t dport, const Bytes& data, uint16_t id) {
    ipb::Udp u;
    u.sourcePort = sport;
    u.destinationPort = dport;
    return ipb::ipv4(ipHeader(17, src, dst, id, 64), ipb::udp(u, data));
}

Bytes dnsQuery(uint16_t id, const std::string& name) {
    ipb::Dns d;
    d.id = id;
    return ipb::dnsQuery(d, name);
}

Bytes dnsAnswer(uint16_t id, const std::string& name, const Ip& address) {
    using namespace ipb::dnsflag;
    ipb::Dns d;
    d.id = id;
    d.flags = Response | AA | RD | RA;
    d.answers = 1;
    Bytes body = ipb::dnsName(name);
    append(body, Bytes{0x00, 0x01, 0x00, 0x01});  // A, IN
    append(body, Bytes{0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x0E, 0x10, 0x00, 0x04});
    body.insert(body.end(), address.begin(), address.end());
    return ipb::dns(d, body);
}

Bytes icmpEcho(const Ip& src, const Ip& dst, bool reply, uint16_t ident, uint16_t seq) {
    Bytes data;
    for (int i = 0; i < 24; ++i) data.push_back(static_cast<uint8_t>(0x20 + i));
    return ipb::ipv4(ipHeader(1, src, dst, static_cast<uint16_t>(0x2000 + seq), 64),
                     ipb::icmpEcho(reply ? 0 : 8, ident, seq, data));
}

Bytes icmpUnreachable(const Ip& src, const Ip& dst, const Bytes& quoted) {
    return ipb::ipv4(ipHeader(1, src, dst, 0x0777, 64), ipb::icmpQuote(3, 3, quoted));
}

Bytes arp(uint16_t op, const std::string& senderCall, const Ip& senderIp, const std::string& targetCall,
          const Ip& targetIp) {
    net::Arp a;
    a.operation = op;
    a.sender = senderCall;
    std::copy(senderIp.begin(), senderIp.end(), a.senderIp);
    a.target = targetCall;
    std::copy(targetIp.begin(), targetIp.end(), a.targetIp);
    return net::arp(a);
}

uint16_t crcXmodemBits(const Bytes& b) {
    uint16_t crc = 0;
    for (uint8_t byte : b) {
        crc = static_cast<uint16_t>(crc ^ (byte << 8));
        for (int i = 0; i < 8; ++i)
            crc =
                (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

// One chunk of a broadcast file: flags, file ID, type, 24-bit offset, data,
// CRC-16 (XMODEM) high byte first.
Bytes broadcastChunk(uint8_t flags, uint32_t fileId, uint8_t type, uint32_t offset, const Bytes& data,
                     bool damageCrc = false) {
    Bytes c{flags};
    appendLe32(c, fileId);
    c.push_back(type);
    c.push_back(static_cast<uint8_t>(offset));
    c.push_back(static_cast<uint8_t>(offset >> 8));
    c.push_back(static_cast<uint8_t>(offset >> 16));
    append(c, data);
    uint16_t crc = crcXmodemBits(c);
    if (damageCrc) crc ^= 0x0101;
    appendBe16(c, crc);
    return c;
}

void headerItem(Bytes& h, uint16_t id, const Bytes& value) {
    appendLe16(h, id);
    h.push_back(static_cast<uint8_t>(value.size()));
    append(h, value);
}
Bytes le(uint32_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

// A PACSAT file header followed by the body of a bulletin.
Bytes pacsatFile(uint32_t fileNumber, const std::string& bulletinId, const std::string& title,
                 const std::string& body) {
    Bytes h{0xAA, 0x55};
    headerItem(h, 0x01, le(fileNumber, 4));
    headerItem(h, 0x02, toBytes("BUL1234 "));
    headerItem(h, 0x03, toBytes("   "));
    headerItem(h, 0x04, le(0, 4));  // patched below
    headerItem(h, 0x05, le(851166000, 4));
    headerItem(h, 0x06, le(851166000, 4));
    headerItem(h, 0x08, le(0, 1));
    headerItem(h, 0x0A, le(0, 2));
    headerItem(h, 0x0B, le(0, 2));  // patched below
    headerItem(h, 0x10, toBytes("DL1ABC"));
    headerItem(h, 0x11, toBytes("DL1ABC"));
    headerItem(h, 0x12, le(851166300, 4));
    headerItem(h, 0x14, toBytes("ALL @DL"));
    headerItem(h, 0x20, toBytes("B"));
    headerItem(h, 0x21, toBytes(bulletinId));
    headerItem(h, 0x22, toBytes(title));
    headerItem(h, 0x23, toBytes("AMSAT"));
    headerItem(h, 0x00, {});
    const std::size_t headerLength = h.size();
    const uint32_t size = static_cast<uint32_t>(headerLength + body.size());
    // file size: item 0x04 value at offset 2 + 7 + 3 + 8 + 3 + 3 + 3 = 29
    std::size_t pos = 2;
    while (pos + 3 <= h.size()) {
        const uint16_t id = static_cast<uint16_t>(h[pos] | (h[pos + 1] << 8));
        const uint8_t len = h[pos + 2];
        if (id == 0x04) std::memcpy(&h[pos + 3], le(size, 4).data(), 4);
        if (id == 0x0B) std::memcpy(&h[pos + 3], le(static_cast<uint32_t>(headerLength), 2).data(), 2);
        if (id == 0x00) break;
        pos += 3u + len;
    }
    append(h, body);
    return h;
}

// An IP datagram carried in a text frame: the FEND that starts it and the
// datagram, encoded as the sending stations do.
Bytes escapeInText(const Bytes& datagram) {
    Bytes framed{0xC0};
    append(framed, datagram);
    return net::escapeEncode(framed);
}

// --- the channel ----------------------------------------------------------------
struct Out {
    const std::function<void(const Bytes&)>& sink;
    long frames = 0;
    void frame(const Frame& f, bool smack = false) { payload(kissPayload(frameBytes(f), smack)); }
    void payload(const Bytes& p) {
        sink(p);
        ++frames;
    }
};

Frame info(const std::string& from, const std::string& to, uint8_t control, uint8_t pid, const Bytes& body,
           std::vector<std::string> via = {}, bool isCommand = true) {
    Frame f = isCommand ? command(from, to, control, via) : response(from, to, control, via);
    f.pid = pid;
    f.info = body;
    return f;
}

// A connected session between a and b: each actor step yields one frame.
struct Session {
    std::string a, b;
    std::vector<std::string> viaAB, viaBA;
    std::vector<std::string> fromA, fromB;  // texts, in turn a, b, a, b ...
    bool damaA = false;                     // frames from a carry the DAMA mark
    bool rejectOnce = false;
    bool busyOnce = false;
};

std::vector<std::string> reversed(std::vector<std::string> v) {
    return std::vector<std::string>(v.rbegin(), v.rend());
}

void markDama(Frame& f) { f.source.reserved = 0x40; }

std::deque<Frame> sessionFrames(const Session& s) {
    std::deque<Frame> q;
    auto ab = [&](uint8_t ctl, bool cmd) {
        Frame f = cmd ? command(s.a, s.b, ctl, s.viaAB) : response(s.a, s.b, ctl, s.viaAB);
        if (s.damaA) markDama(f);
        return f;
    };
    auto ba = [&](uint8_t ctl, bool cmd) {
        return cmd ? command(s.b, s.a, ctl, s.viaBA) : response(s.b, s.a, ctl, s.viaBA);
    };
    q.push_back(ab(ctlSABM(true), true));
    q.push_back(ba(ctlUA(true), false));
    int nsA = 0, nsB = 0;
    const std::size_t turns = std::max(s.fromA.size(), s.fromB.size());
    for (std::size_t t = 0; t < turns; ++t) {
        if (t < s.fromA.size()) {
            Frame i = ab(ctlI(nsB, nsA), true);
            i.pid = 0xF0;
            i.info = toBytes(s.fromA[t]);
            q.push_back(i);
            if (s.rejectOnce && t == 1) {
                // b missed the frame before: asks again from there.
                q.push_back(ba(ctlREJ(nsA, false), false));
                q.push_back(i);
            }
            nsA = (nsA + 1) & 7;
            q.push_back(ba(ctlRR(nsA, false), false));
        }
        if (t < s.fromB.size()) {
            Frame i = ba(ctlI(nsA, nsB), true);
            i.pid = 0xF0;
            i.info = toBytes(s.fromB[t]);
            q.push_back(i);
            nsB = (nsB + 1) & 7;
            if (s.busyOnce && t == 0) {
                q.push_back(ab(ctlRNR(nsB, false), false));
                q.push_back(ba(ctlRR(nsB, true), true));
                q.push_back(ab(ctlRR(nsB, true), false));
            } else {
                q.push_back(ab(ctlRR(nsB, false), false));
            }
        }
    }
    q.push_back(ab(ctlDISC(true), true));
    q.push_back(ba(ctlUA(true), false));
    return q;
}

const Ip IpGate{44, 130, 12, 1};
const Ip IpDl4{44, 130, 12, 5};
const Ip IpDg8{44, 130, 12, 20};
const Ip IpDns{44, 130, 0, 53};

// The round's bulletin number: 4711 in the first round, one more in each.
std::string bulletinNumber(int round) { return std::to_string(4711 + round); }

std::string padRight(std::string s, std::size_t width) {
    if (s.size() < width) s.resize(width, ' ');
    return s;
}
std::string padLeft(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}
std::size_t characters(const std::vector<std::string>& lines) {
    std::size_t n = 0;
    for (const std::string& l : lines) n += l.size();
    return n;
}
std::string joinedWithCr(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r";
    return out;
}

// The round's bulletin as a DieBox mailbox sends it when it is read: the
// start line (destination and distribution in characters 1-17, "de:" and
// the sender at 18-26, date and time at 28, the byte count ending at 52,
// "Bytes" at 54), the title, the bulletin ID between "*** Bulletin-ID: "
// and " ***", an empty line and the text. The count covers every line.
std::string dieBoxBulletin(int round) {
    const std::string number = bulletinNumber(round);
    std::vector<std::string> lines = {"",
                                      "Weihnachtsrunde 2m, Rundspruch " + number,
                                      "*** Bulletin-ID: " + number + "DB0ZDF ***",
                                      "",
                                      "Am 24.12. um 18 Uhr QRV auf 145.500, alle sind eingeladen.",
                                      "73 de Peter"};
    const auto startLine = [](std::size_t count) {
        return padRight("ALL @DL", 17) + "de:DL1ABC 21.12.96 18:00" + padLeft(std::to_string(count), 11) +
               " Bytes";
    };
    lines[0] = startLine(0);
    lines[0] = startLine(characters(lines));
    return joinedWithCr(lines);
}

// A user reads the round's bulletin from an FBB mailbox: the start line
// (sender, " > ", destination, date at 19, the number of lines and of
// bytes of the text), the header lines up to an empty line, the text in
// two frames.
Session fbbSession(int round) {
    const std::string number = std::to_string(30812 + round);
    // Every frame of the text differs from the one of the round before: the
    // spy takes a frame like the last one at its N(S) for a repeat.
    static const char* const Places[] = {"im OV-Heim", "bei DK5QM", "am Funkturm"};
    const std::vector<std::string> text = {
        "Rundspruch des Ortsverbands Nr. " + bulletinNumber(round) + ":",
        std::string("Am Sonntag um 10 Uhr Runde auf 439.150, danach Kaffee ") + Places[round % 3] + ".",
        "73 de Michael, DK5QM"};
    const std::string count = std::to_string(characters(text));
    const std::string start = padRight("DK5QM  > ALL", 18) + "21.12.96 18:05 " + std::to_string(text.size()) +
                              " Lines " + count + " Bytes #" + number + " @WW";
    Session s;
    s.a = "DG5NEB";
    s.b = "DB0SAX-8";
    s.viaAB = {"DB0RGB-7"};
    s.viaBA = reversed(s.viaAB);
    s.fromA = {"l\r", "r " + number + "\r", "\r", "b\r"};
    s.fromB = {"Msg#  TSLD  Size To     @Route From   Date  Subject\r" + number + "  B$   " +
                   padLeft(count, 4) + " ALL    @WW    DK5QM  1221  Rundspruch des OV\rDG5NEB de DB0SAX-8>\r",
               joinedWithCr({start, "Subj: Rundspruch des OV", "Bid : " + number + "_DB0SAX", "", text[0]}),
               joinedWithCr({text[1], text[2]}) + "DG5NEB de DB0SAX-8>\r",
               "73 de DB0SAX-8, Verbindung getrennt\r"};
    return s;
}

// Every actor yields its frames in order; the channel interleaves them.
std::vector<std::deque<Frame>> channelActors(int round) {
    std::vector<std::deque<Frame>> actors;

    // A user reads the round's bulletin from a DieBox mailbox.
    const std::string number = bulletinNumber(round);
    Session bbs;
    bbs.a = "DL1ABC";
    bbs.b = "DB0ZDF-10";
    bbs.viaAB = {"DB0HHB"};
    bbs.viaBA = reversed(bbs.viaAB);
    bbs.fromA = {"l\r", "r " + number + "\r", "b\r"};
    bbs.fromB = {
        "DB0ZDF-10 BBS, Mailbox Zweites Deutsches Fernsehen\r(C) 1996\r1 neue Nachricht fuer DL1ABC\r"
        "DL1ABC de DB0ZDF>\r",
        "Nr   An     @ MBX   Von    Datum  Titel\r" + number +
            " ALL    @ DL    DL1ABC 21.12. Weihnachtsrunde 2m\rDL1ABC de DB0ZDF>\r",
        dieBoxBulletin(round) + "DL1ABC de DB0ZDF>\r", "73, Verbindung getrennt. Tschuess!\r"};
    bbs.rejectOnce = true;
    actors.push_back(sessionFrames(bbs));

    Session chat;
    chat.a = "DB0HHB";
    chat.b = "DG3XYZ-2";
    chat.fromA = {"*** connected to DB0HHB (Hamburg) - DAMA-Digi\r=>", "Links: DB0FHN DB0RGB-7 DB0ZDF\r=>"};
    chat.fromB = {"c db0fhn\r", "q\r"};
    chat.damaA = true;
    chat.busyOnce = true;
    actors.push_back(sessionFrames(chat));

    Session qso;
    qso.a = "DK5QM";
    qso.b = "DO7PR-1";
    qso.viaAB = {"DB0FHN", "DB0RGB-7"};
    qso.viaBA = reversed(qso.viaAB);
    static const char* const Weather[] = {"schlecht, Schnee", "trocken, aber kalt",
                                          "nass, Regen seit Stunden"};
    qso.fromA = {"Hallo Rainer, hier ist Klaus. Wie geht's?\r",
                 std::string("Das Wetter ist hier ") + Weather[round % 3] + ".\r"};
    qso.fromB = {"Hi Klaus, danke gut. Die Antenne steht wieder!\r\n",
                 "Dann bis Sonntag in der Runde. 73\r\n"};
    actors.push_back(sessionFrames(qso));

    // Beacons and status texts.
    std::deque<Frame> beacons;
    beacons.push_back(ui("DB0HHB", "ID", 0xF0, "DB0HHB - Digipeater Hamburg JO43XN - 438.300 MHz", {}));
    beacons.push_back(ui("DL9KE-15", "APRS", 0xF0, "!5333.50N/00958.20E-PHG2360 Kai, Runde Mi 20 Uhr",
                         {"WIDE1-1", "WIDE2-1"}));
    beacons.push_back(ui("DB0ZDF-10", "MAIL", 0xF0, "Mail for: DL1ABC DG3XYZ DK5QM\r", {"DB0HHB"}));
    beacons.push_back(ui("DB0FHN", "CQ", 0xF0, "DB0FHN Nuernberg: 9600 Bd User-Zugang auf 438.125\r"));
    beacons.push_back(ui("DK5QM", "CQ", 0xF0, "CQ CQ de DK5QM, bitte connecten\r", {"DB0FHN*"}));
    {
        Frame poll = ui("DO7PR-1", "BEACON", 0xF0, "Rainer QRV", {});
        poll.control = ctlUI(true);
        beacons.push_back(poll);
    }
    beacons.push_back(
        ui("DL1ABC", "QST", 0xF0, toBytes("\x1B[2J\x07 Bell and escapes arrive as data\r"), {}));
    actors.push_back(beacons);

    // NET/ROM between the nodes.
    std::deque<Frame> l3;
    auto nr = [&](uint8_t ctl, const net::NetRom& packet) {
        return info(packet.source, packet.destination, ctl, 0xCF, net::netrom(packet));
    };
    l3.push_back(ui("DB0FHN", "NODES", 0xCF,
                    net::nodes("FHN", {{"DB0HHB", "HHB", "DB0HHB", 192},
                                       {"DB0ZDF", "ZDF", "DB0HHB", 152},
                                       {"DB0RGB-7", "RGB", "DB0RGB-7", 200},
                                       {"DB0BCS-1", "BCSAT", "DB0HHB", 120},
                                       {"DB0SAX-14", "SAXON", "DB0RGB-7", 90}})));
    l3.push_back(nr(ctlI(0, 0), {"DB0FHN", "DB0HHB", 25, 3, 17, 0, 0, net::op::ConReq,
                                 net::connectRequestPayload(4, "DO7PR-1", "DB0FHN")}));
    l3.push_back(nr(ctlI(1, 0), {"DB0HHB", "DB0FHN", 25, 3, 17, 9, 41, net::op::ConAck, Bytes{4}}));
    l3.push_back(nr(ctlI(1, 1), {"DB0FHN", "DB0HHB", 25, 9, 41, 0, 0, net::op::Info,
                                 toBytes("Hallo von Nuernberg nach Hamburg\r")}));
    l3.push_back(nr(ctlI(2, 1), {"DB0HHB", "DB0FHN", 24, 3, 17, 0, 1, net::op::InfoAck, {}}));
    l3.push_back(nr(ctlI(2, 2), {"DB0FHN", "DB0HHB", 25, 9, 41, 1, 0, net::op::Info | net::op::Choke,
                                 toBytes("Zweite Zeile mit Choke\r")}));
    l3.push_back(nr(ctlI(3, 2), {"DB0HHB", "L3RTT", 3, 0, 0, 0, 0, net::op::Info,
                                 toBytes("L3RTT: 1234 5678 DB0HHB LEVEL3_V2.1")}));
    l3.push_back(nr(ctlI(3, 3), {"DB0FHN", "DB0HHB", 25, 9, 41, 0, 0, net::op::DisReq, {}}));
    l3.push_back(nr(ctlI(4, 3), {"DB0HHB", "DB0FHN", 25, 3, 17, 0, 0, net::op::DisAck, {}}));
    l3.push_back(ui("DB0HHB", "NODES", 0xCF, net::nodes("HHB", {{"DB0FHN", "FHN", "DB0FHN", 192}})));
    actors.push_back(l3);

    // IP traffic: ARP, ping, telnet, DNS.
    std::deque<Frame> ip;
    ip.push_back(ui("DL4AAA-5", "QST", 0xCD, arp(1, "DL4AAA-5", IpDl4, "", IpGate)));
    ip.push_back(ui("DB0HHB-9", "DL4AAA-5", 0xCD, arp(2, "DB0HHB-9", IpGate, "DL4AAA-5", IpDl4)));
    ip.push_back(ui("DL4AAA-5", "DB0HHB-9", 0xCC, icmpEcho(IpDl4, IpGate, false, 0x0101, 1)));
    ip.push_back(ui("DB0HHB-9", "DL4AAA-5", 0xCC, icmpEcho(IpGate, IpDl4, true, 0x0101, 1)));
    ip.push_back(ui("DL4AAA-5", "DB0HHB-9", 0xCC,
                    udp(IpDl4, IpDns, 1025, 53, dnsQuery(0x1234, "db0hhb.ampr.org"), 0x0042)));
    ip.push_back(ui("DB0HHB-9", "DL4AAA-5", 0xCC,
                    udp(IpDns, IpDl4, 53, 1025, dnsAnswer(0x1234, "db0hhb.ampr.org", IpGate), 0x0043)));
    const uint32_t c = 0x1000 + static_cast<uint32_t>(round) * 0x100;
    const uint32_t s = 0x7F000000;
    ip.push_back(
        info("DL4AAA-5", "DG8TCP", ctlI(0, 0), 0xCC, tcp(IpDl4, IpDg8, 1042, 23, c, 0, SYN, {}, true)));
    ip.push_back(info("DG8TCP", "DL4AAA-5", ctlI(1, 0), 0xCC,
                      tcp(IpDg8, IpDl4, 23, 1042, s, c + 1, SYN | ACK, {}, true)));
    ip.push_back(
        info("DL4AAA-5", "DG8TCP", ctlI(1, 1), 0xCC, tcp(IpDl4, IpDg8, 1042, 23, c + 1, s + 1, ACK, {})));
    ip.push_back(
        info("DG8TCP", "DL4AAA-5", ctlI(2, 1), 0xCC,
             tcp(IpDg8, IpDl4, 23, 1042, s + 1, c + 1, PSH | ACK, toBytes("\r\nJNOS (dg8tcp)\r\nlogin: "))));
    ip.push_back(info("DL4AAA-5", "DG8TCP", ctlI(2, 2), 0xCC,
                      tcp(IpDl4, IpDg8, 1042, 23, c + 1, s + 24, PSH | ACK, toBytes("dl4aaa\r\n"))));
    ip.push_back(info("DL4AAA-5", "DG8TCP", ctlI(2, 3), 0xCC,
                      tcp(IpDl4, IpDg8, 1042, 23, c + 9, s + 24, FIN | ACK, {})));
    {
        Bytes convers = ipb::conversMarker();
        append(convers, toBytes("dl4aaa hamburg Moin zusammen, wer ist heute abend in der Runde?\r"));
        ip.push_back(info("DL4AAA-5", "DG8TCP", ctlI(3, 4), 0xCC,
                          tcp(IpDl4, IpDg8, 1030, 3600, 0x00C0FFEE, 0x00BADBED, PSH | ACK, convers)));
    }
    ip.push_back(info("DG8TCP", "DL4AAA-5", ctlI(4, 2), 0xCC,
                      icmpUnreachable(IpDg8, IpDl4, udp(IpDl4, IpDg8, 1026, 520, toBytes("rip"), 0x55))));
    actors.push_back(ip);

    // Segmented frames, broadcast chunks, FlexNet.
    std::deque<Frame> misc;
    {
        std::string text =
            "Dieser lange Text wurde in drei Segmente geteilt, weil er nicht in ein Paket passt. ";
        const Bytes first = net::firstSegment(2, 0xF0, toBytes(text.substr(0, 40)));
        const Bytes second = net::laterSegment(1, toBytes(text.substr(40, 30)));
        const Bytes third = net::laterSegment(0, toBytes(text.substr(70)));
        misc.push_back(info("DK5QM", "DO7PR-1", ctlI(3, 3), 0x08, first, {"DB0FHN", "DB0RGB-7"}));
        misc.push_back(info("DK5QM", "DO7PR-1", ctlI(3, 4), 0x08, second, {"DB0FHN", "DB0RGB-7"}));
        misc.push_back(info("DK5QM", "DO7PR-1", ctlI(3, 5), 0x08, third, {"DB0FHN", "DB0RGB-7"}));
        misc.push_back(ui("DG8TCP", "DB0HHB-9", 0x08,
                          net::firstSegment(1, 0xCC, icmpEcho(IpDg8, IpGate, false, 0x0202, 7))));
    }
    {
        const std::string body = "Rundspruch " + number +
                                 ": Weihnachtsrunde auf 2m am 24.12. um 18 Uhr.\r\nAlle Funkamateure sind "
                                 "eingeladen.\r\n73 de DL1ABC\r\n";
        const Bytes file =
            pacsatFile(0x2A00 + static_cast<uint32_t>(round), number + "_DB0ZDF", "Weihnachtsrunde 2m", body);
        const uint32_t fileId = 0x2A00 + static_cast<uint32_t>(round);
        const std::size_t chunk = 100;
        for (std::size_t off = 0; off < file.size(); off += chunk) {
            const std::size_t n = std::min(chunk, file.size() - off);
            const bool last = off + n == file.size();
            Bytes data(file.begin() + static_cast<long>(off), file.begin() + static_cast<long>(off + n));
            misc.push_back(ui("DB0BCS-1", "QST-1", 0xF0,
                              broadcastChunk(static_cast<uint8_t>(last ? 0x20 : 0x00), fileId, 0,
                                             static_cast<uint32_t>(off), data)));
        }
        misc.push_back(ui("DB0BCS-1", "QST", 0xBB,
                          broadcastChunk(0x00, fileId + 0x100, 0, 200, toBytes("Daten ohne Kopf"), true)));
        misc.push_back(
            ui("DB0BCS-1", "QST", 0xBD, broadcastChunk(0x20, 0x10, 0, 0, Bytes{0xAA, 0x55, 0, 0, 0})));
    }
    misc.push_back(info("DB0FHN", "DB0RGB-7", ctlI(5, 4), 0xCE,
                        toBytes("3+\x01"
                                "DB0FHN 8 DB0RGB 12\r")));
    misc.push_back(ui("DL1ABC", "QST", 0x99, Bytes{0x01, 0x02, 0xC0, 0xDB, 0xC0, 0xFF, 0x00}));
    actors.push_back(misc);

    return actors;
}

// Frames that are not written as AX.25 frames by the builders: SMACK,
// damaged, KISS commands, FlexNet placeholder, bare and escaped IP.
constexpr int SpecialKinds = 9;

void specialFrame(Out& out, int kind, int round) {
    switch (kind) {
        case 0:
            out.frame(ui("DB0SM-2", "BEACON", 0xF0, "SMACK-TNC mit CRC, Digi DB0SM"), true);
            break;
        case 1: {
            Bytes p = kissPayload(
                frameBytes(ui("DB0SM-2", "BEACON", 0xF0, "SMACK frame, damaged on the line")), true);
            p[p.size() - 6] ^= 0x04;
            out.payload(p);
            break;
        }
        case 2:
            out.payload(Bytes{0x01, 0x19});  // TXDELAY sent back by a KISS host
            break;
        case 3: {
            Bytes p = kissPayload(frameBytes(command("DO7PR-1", "DK5QM", ctlRR(2), {"DB0RGB-7"})));
            p.resize(18);  // cut off inside the digipeater address
            out.payload(p);
            break;
        }
        case 4: {
            Bytes p = kissPayload(
                frameBytes(info("DB0FHN", "DB0RGB-7", ctlI(0, 0), 0xCE, toBytes("flexnet link"))));
            p[5] |= 0x01;  // FlexNet's own address form
            out.payload(p);
            break;
        }
        case 5:
            out.payload(icmpEcho(IpDl4, IpGate, false, 0x0303, static_cast<uint16_t>(round)));  // bare IP
            break;
        case 6:
            out.frame(
                ui("DL4AAA-5", "DB0HHB-9", 0xF0, escapeInText(icmpEcho(IpDl4, IpGate, false, 0x0404, 1))));
            break;
        case 7:
            out.frame(command("DG3XYZ-2", "DB0ZDF-10", ctlDM(true)));
            break;
        default:
            out.frame(response("DB0ZDF-10", "DG3XYZ-2", ctlFRMR(false)));
            break;
    }
}

void channelRound(Out& out, int round) {
    Rng rng{0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(round) + 1) * 0x100000001B3ull};
    auto actors = channelActors(round);
    std::vector<Bytes> played;
    const std::function<void(const Bytes&)> keep = [&](const Bytes& p) { played.push_back(p); };
    Out channel{keep};
    // The first round has every special frame once; later rounds a few.
    std::deque<int> specials;
    for (int k = 0; k < SpecialKinds; ++k)
        if (round == 0 || rng.chance(30)) specials.push_back(k);
    while (true) {
        std::vector<std::size_t> live;
        for (std::size_t i = 0; i < actors.size(); ++i)
            if (!actors[i].empty()) live.push_back(i);
        if (live.empty()) break;
        auto& q = actors[live[static_cast<std::size_t>(rng.range(0, static_cast<int>(live.size()) - 1))]];
        Frame f = q.front();
        q.pop_front();
        channel.frame(f, rng.chance(3));
        if (!specials.empty() && rng.chance(12)) {
            specialFrame(channel, specials.front(), round);
            specials.pop_front();
        }
    }
    for (int k : specials) specialFrame(channel, k, round);

    // The FBB session runs through the round at places of its own, leaving
    // the order of the other frames as it is.
    std::deque<Frame> fbb = sessionFrames(fbbSession(round));
    Rng mix{0xD1B54A32D192ED03ull ^ (static_cast<uint64_t>(round) + 1) * 0x9E3779B97F4A7C15ull};
    for (std::size_t i = 0; i < played.size() || !fbb.empty();) {
        const std::size_t left = played.size() - i;
        if (!fbb.empty() &&
            mix.range(1, static_cast<int>(left + fbb.size())) <= static_cast<int>(fbb.size())) {
            out.frame(fbb.front());
            fbb.pop_front();
        } else {
            out.payload(played[i++]);
        }
    }
}

}  // namespace

long sampleRound(int round, const std::function<void(const Bytes&)>& onPayload) {
    Out out{onPayload};
    channelRound(out, round);
    return out.frames;
}

long sampleChannel(long wantedFrames, const std::function<void(const Bytes&)>& onPayload) {
    long frames = 0;
    for (int round = 0; round < 3 || frames < wantedFrames; ++round) frames += sampleRound(round, onPayload);
    return frames;
}
