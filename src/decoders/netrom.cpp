#include "decoders/netrom.h"

#include <string_view>

#include "decoders/ax25_raw.h"
#include "decoders/dumps.h"
#include "decoders/protocol.h"
#include "util/helpers.h"

namespace {

// Layout of the network and transport header.
constexpr std::size_t HeaderSize = 20;
constexpr std::size_t OffSource = 0;
constexpr std::size_t OffDestination = 7;
constexpr std::size_t OffTtl = 14;
constexpr std::size_t OffCircuitIndex = 15;
constexpr std::size_t OffCircuitId = 16;
constexpr std::size_t OffTxSequence = 17;
constexpr std::size_t OffRxSequence = 18;
constexpr std::size_t OffOpcode = 19;
constexpr std::size_t OffWindow = 20;
constexpr std::size_t OffOriginUser = 21;
constexpr std::size_t OffOriginNode = 28;
constexpr std::size_t CallsignSize = 7;

constexpr std::size_t NodesAliasSize = 6;
constexpr std::size_t NodesEntrySize = 21;

// Opcodes 0..6 by their low four bits; 7..15 have no name.
constexpr std::string_view OpcodeNames[] = {"extPID", "ConReq", "ConAck", "DisReq",
                                            "DisAck", "Info",   "InfAck"};
constexpr uint8_t OpConnectRequest = 1, OpConnectAck = 2, OpInfo = 5, OpInfoAck = 6;

// At most one flag is named, the first of this list that is set.
struct FlagName {
    uint8_t mask;
    std::string_view text;
};
constexpr FlagName FlagNames[] = {{0x20, " [More]"}, {0x40, " [NAK]"}, {0x80, " [Choke]"}};

// Protocol families of the extension opcode that are decoded here.
constexpr uint8_t FamilyMask = 0x3F;
constexpr uint8_t FamilyNodes = 16;

constexpr std::string_view TransitProbeDestination = "L3RTT ";

bool showsCircuit(uint8_t op) { return op == 1 || op == 3 || op == 4 || op == 5 || op == 6; }

Str255 callsignAt(const ByteReader& body, std::size_t offset) {
    ByteReader field = body.slice(offset, CallsignSize);
    Str255 text;
    decodeCallsign(field, text);
    return text;
}

}  // namespace

void decodeCallsign(ByteReader& cursor, Str255& text) {
    const std::size_t present = cursor.remaining();
    Ax25Address field;
    readAddressField(cursor, field);
    text.append(field.characters().substr(0, present < 6 ? present : 6));
    if (present < CallsignSize || field.ssid == 0) return;
    trimRight(text);
    text.push('-');
    text.append(wordToText(field.ssid));
}

void decodeNetRom(const DecoderContext& dc, ByteReader body) {
    Console& con = dc.con;
    if (body.atEnd()) return;
    if (body.at(0) == 0xFF) {
        decodeNodes(dc, body);
        return;
    }
    if (body.size() < HeaderSize) return;

    const uint8_t opcodeByte = body.at(OffOpcode);
    const uint8_t op = opcodeByte & 0x0F;
    const Str255 destination = callsignAt(body, OffDestination);

    con.setAttribute(dc.settings.Farbe_Header_NetROM);
    con.write(
        "\xB0\xB0"
        "Net/ROM"
        "\xB0");
    con.writeReceived(callsignAt(body, OffSource).view());
    con.write(" \xAF ");
    con.writeReceived(destination.view());
    con.write(" <");
    if (op < std::size(OpcodeNames)) {
        con.write(OpcodeNames[op]);
    } else {
        con.write("\xA8 OPCode: ");
        con.writeNumber(opcodeByte);
    }
    con.write("> ");
    for (const FlagName& flag : FlagNames) {
        if (opcodeByte & flag.mask) {
            con.write(flag.text);
            break;
        }
    }
    con.write("  ttl:");
    con.writeNumber(body.at(OffTtl));
    // The connect request names the originating node and user; a request cut
    // short before their end shows neither.
    if (op == OpConnectRequest && body.contains(OffOriginNode, CallsignSize)) {
        con.write("\r\n ");
        con.writeReceived(callsignAt(body, OffOriginNode).view());
        con.write("\xAF");
        con.writeReceived(callsignAt(body, OffOriginUser).view());
    }
    if ((op == OpConnectRequest || op == OpConnectAck) && body.contains(OffWindow)) {
        con.write(
            " L4-Gr\x94\xE1"
            "e:");
        con.writeNumber(body.at(OffWindow));
        con.write(" ");
    }
    if (showsCircuit(op)) {
        con.write(" Ind:");
        con.writeNumber(body.at(OffCircuitIndex));
        con.write(" ID:");
        con.writeNumber(body.at(OffCircuitId));
    }
    if (op == OpInfo || op == OpInfoAck) {
        con.write(" R:");
        con.writeNumber(body.at(OffRxSequence));
        if (op == OpInfo) {
            con.write(" S:");
            con.writeNumber(body.at(OffTxSequence));
        }
    }

    // The payload follows the 20-byte header for every opcode.
    ByteReader payload = body.slice(HeaderSize, body.size() - HeaderSize);
    if (op == 0) {
        con.endLine();
        const uint8_t family = body.at(OffCircuitIndex) & FamilyMask;
        if (family == FamilyNodes) {
            // A carried NODES broadcast: its 0xFF stands where the payload starts.
            decodeNodes(dc, payload);
        } else {
            decodeBody(dc.carriedDeeper(), family, payload);
        }
    } else if (op == OpInfo && destination == TransitProbeDestination) {
        con.endLine();
        con.write(
            "\xB0\xB0"
            "LaufzeitMessung"
            "\xB0\xB0");
        textDump(dc, payload, false);
    } else if (!payload.atEnd()) {
        con.endLine();
        con.setAttribute(dc.settings.Farbe_Other_textdata);
        textDump(dc, payload, true);
    }
}

void decodeNodes(const DecoderContext& dc, ByteReader body) {
    Console& con = dc.con;
    ByteReader nodes = body.slice(1, body.size());
    con.setAttribute(dc.settings.Farbe_Header_NetROM);
    con.write(
        "\xB0\xB0"
        "NODES"
        "\xB0\xB0\xB0 ");
    ByteReader alias = nodes.take(NodesAliasSize);
    con.writeReceived(alias.data(), alias.size());
    con.endLine();
    for (int entry = 1; nodes.has(NodesEntrySize); ++entry) {
        ByteReader e = nodes.take(NodesEntrySize);
        Str255 destination;
        decodeCallsign(e, destination);
        ByteReader destinationAlias = e.take(NodesAliasSize);
        Str255 neighbour;
        decodeCallsign(e, neighbour);
        const uint8_t quality = e.u8();

        con.write(" ");
        con.writeReceived(destinationAlias.data(), destinationAlias.size());
        con.write(":");
        con.writeReceived(fitWidth(destination, 9).view());
        con.write(" v.");
        con.writeReceived(fitWidth(neighbour, 7).view());
        con.write(" \xCD>");
        con.write(wordToTextWidth(quality, 4).view());
        con.write(" ");
        if (entry % 2 == 0) con.endLine();
    }
}
