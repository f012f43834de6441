#include "decoders/protocol.h"

#include <string_view>

#include "decoders/arp.h"
#include "decoders/broadcast_frame.h"
#include "decoders/dumps.h"
#include "decoders/ip.h"
#include "decoders/netrom.h"
#include "decoders/segment.h"
#include "util/helpers.h"

namespace {

using BodyDecoder = void (*)(const DecoderContext&, ByteReader);

void textBody(const DecoderContext& dc, ByteReader body) { textDump(dc, body, true); }
void otherBody(const DecoderContext& dc, ByteReader body) { textDump(dc, body, false); }

struct ProtocolEntry {
    uint8_t pid;
    std::string_view name;  // empty: shown as " Typ:" + code
    BodyDecoder decode;
    bool carries;  // carries other bodies: bounded by MaxCarriedDepth
};

constexpr ProtocolEntry Protocols[] = {
    {Pid::Text, "Text", textBody, false},
    {Pid::Ip, "IP", decodeIp, false},
    {Pid::Arp, "ARP", decodeArp, false},
    {Pid::Segment, "AX-Segm", decodeSegment, true},
    {Pid::NetRom, "NetROM", decodeNetRom, true},
    {Pid::FlexNet, "FlexNet", otherBody, false},
    {Pid::BroadcastFile, "BC-PacSat", decodeBroadcastFrame, false},
    {Pid::BroadcastDirectory, "", decodeBroadcastFrame, false},
};

const ProtocolEntry* entryOf(int32_t code) {
    for (const ProtocolEntry& e : Protocols)
        if (e.pid == code) return &e;
    return nullptr;
}

}  // namespace

bool hasDecoder(uint8_t code) { return entryOf(code) != nullptr; }

Str255 protocolName(int32_t code) {
    const ProtocolEntry* e = entryOf(code & 0xFFFF);
    if (e && !e->name.empty()) return Str255(e->name);
    Str255 name(" Typ:");
    appendText(name, longToText(code));
    return name;
}

void decodeBody(const DecoderContext& dc, uint8_t code, ByteReader body) {
    const ProtocolEntry* e = entryOf(code);
    if (!e) {
        otherBody(dc, body);
    } else if (e->carries && dc.carried > MaxCarriedDepth) {
        otherBody(dc, body);
    } else {
        e->decode(dc, body);
    }
}
