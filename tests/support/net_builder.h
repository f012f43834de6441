// Payload builders for ARP, NET/ROM, NODES broadcasts, AX.25 segments and
// text-encapsulated datagrams, shared by the tests and the sample generator.
//
// They encode from the protocol's own layout and use none of the program's
// decoders, so a payload built here and decoded by the program checks the
// decoder against an independent encoder. Every builder returns the frame
// body after the PID.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/ax25_builder.h"

namespace net {

using Bytes = std::vector<uint8_t>;
using ax25::append;
using ax25::prefix;

// A callsign as the 7-byte shifted address field: six characters padded with
// blanks (longer ones cut), each shifted left by one, then the SSID byte
// 0x60 | ssid << 1. "ABC-7" or "ABC" (SSID 0).
Bytes callField(std::string_view callAndSsid);
Bytes text(std::string_view s);

// --- ARP -------------------------------------------------------------------
struct Arp {
    uint16_t hardware = 3;  // 3 AX.25, 1 Ethernet
    uint16_t protocol = 0x0800;
    uint8_t hardwareLength = 7;
    uint8_t protocolLength = 4;
    uint16_t operation = 1;  // 1 request, 2 reply
    std::string sender = "N0CALL";
    uint8_t senderIp[4] = {44, 0, 0, 1};
    std::string target = "N0CALL";
    uint8_t targetIp[4] = {44, 0, 0, 2};
};
// 30 bytes for AX.25 hardware; for other hardware the 8-byte fixed part
// followed by 6-byte hardware and 4-byte protocol addresses (28 bytes).
Bytes arp(const Arp& a);

// --- NET/ROM -----------------------------------------------------------------
namespace op {
constexpr uint8_t Ext = 0, ConReq = 1, ConAck = 2, DisReq = 3, DisAck = 4, Info = 5, InfoAck = 6;
constexpr uint8_t Choke = 0x80, Nak = 0x40, More = 0x20;
}  // namespace op

struct NetRom {
    std::string source = "NODE1";
    std::string destination = "NODE2";
    uint8_t ttl = 7;
    uint8_t circuitIndex = 0;
    uint8_t circuitId = 0;
    uint8_t txSequence = 0;
    uint8_t rxSequence = 0;
    uint8_t opcode = op::Info;  // low four bits and the flags
    Bytes payload;              // what follows the 20-byte header
};
Bytes netrom(const NetRom& n);
// Payload of a connect request: window, originating user, originating node.
Bytes connectRequestPayload(uint8_t window, std::string_view user, std::string_view node);

struct NodesEntry {
    std::string destination;
    std::string alias;  // six characters, blank-padded
    std::string neighbour;
    uint8_t quality = 0;
};
// 0xFF, the sender's alias (six characters, blank-padded) and 21 bytes per entry.
Bytes nodes(std::string_view alias, const std::vector<NodesEntry>& entries);

// --- AX.25 segmentation --------------------------------------------------------
Bytes firstSegment(uint8_t remaining, uint8_t pid, const Bytes& content);
Bytes laterSegment(uint8_t remaining, const Bytes& content);

// --- text-encapsulated datagrams -------------------------------------------------
// Encodes bytes as the sending stations do: XOR 0xAF, then the results that
// are line or flow-control characters (and the escape byte itself) as 0x9F
// and a code byte.
Bytes escapeEncode(const Bytes& decoded);

// --- IPv4 ------------------------------------------------------------------------
// A 20-byte IPv4 header (no options, checksum left 0) followed by the payload.
Bytes ipv4(uint8_t protocol, const uint8_t src[4], const uint8_t dst[4], const Bytes& payload,
           uint8_t ttl = 64, uint16_t id = 1);

// --- sample bodies ----------------------------------------------------------------
// A set of well-formed bodies of each kind, covering the decoders' main paths:
// the fixtures of the prefix sweeps and the seeds of the fuzz corpora.
namespace samples {
// A packet on the circuit the NET/ROM samples use: DB0AAA-5 to DB0BBB-7,
// ttl 25, circuit index 3, ID 17, send sequence 5, receive sequence 4.
NetRom circuitPacket(uint8_t opcode, Bytes payload = {});

std::vector<Bytes> arp();
std::vector<Bytes> netrom();  // NET/ROM packets and NODES broadcasts
std::vector<Bytes> segment();
std::vector<Bytes> escaped();  // text-encapsulated datagrams, as received
}  // namespace samples

// The bodies after the PID of the data frames on port 0 (I or UI) with this
// PID, of KISS payloads as kissPayloads gives them.
std::vector<Bytes> bodiesWithPid(const std::vector<Bytes>& kissPayloads, uint8_t pid);

}  // namespace net
