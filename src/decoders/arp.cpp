#include "decoders/arp.h"

#include "decoders/ax25_raw.h"
#include "util/helpers.h"
#include "util/name_table.h"

namespace {

constexpr uint16_t HardwareAx25 = 3;
constexpr std::size_t OffHardware = 0;
constexpr std::size_t OffProtocol = 2;
constexpr std::size_t OffOperation = 6;
constexpr std::size_t OffSenderCall = 8;
constexpr std::size_t OffSenderIp = 15;
constexpr std::size_t OffTargetCall = 19;
constexpr std::size_t OffTargetIp = 26;
constexpr std::size_t CallsignSize = 7;
constexpr std::size_t IpSize = 4;

constexpr NameEntry OperationNames[] = {{1, "request"}, {2, "reply"}};

uint16_t be16At(const ByteReader& body, std::size_t offset) {
    ByteReader field = body.slice(offset, 2);
    return field.be16();
}

// CR LF, " [", the dotted address, "], " and the six callsign characters
// (the SSID is not shown).
void writeAddressLine(Console& con, const ByteReader& body, std::size_t callOffset, std::size_t ipOffset) {
    con.write("\r\n [");
    uint8_t address[4];
    for (std::size_t i = 0; i < IpSize; ++i) address[i] = body.at(ipOffset + i);
    con.writeReceived(dottedQuad(address).view());
    con.write("], ");
    ByteReader field = body.slice(callOffset, CallsignSize);
    Ax25Address call;
    readAddressField(field, call);
    con.writeReceived(call.characters());
}

}  // namespace

void decodeArp(const DecoderContext& dc, ByteReader body) {
    Console& con = dc.con;
    con.setAttribute(dc.settings.Farbe_Header_ARP);
    con.write(
        "\xB0"
        "ARP"
        "\xB0"
        "  HW:");
    if (!body.contains(OffHardware, 2)) return;
    const uint16_t hardware = be16At(body, OffHardware);
    if (hardware == HardwareAx25) {
        con.write(" AX25");
    } else {
        con.writeNumber(hardware);
    }
    if (!body.contains(OffProtocol, 2)) return;
    con.write(" Prot:");
    con.writeNumber(be16At(body, OffProtocol));
    if (!body.contains(OffOperation, 2)) return;
    con.write("  Opcode:");
    const uint16_t operation = be16At(body, OffOperation);
    const std::string_view name = nameOf(OperationNames, operation & 0xFF);
    if (!name.empty()) {
        con.write(name);
    } else {
        con.writeNumber(operation);
    }
    if (hardware != HardwareAx25) return;
    if (!body.contains(OffSenderIp, IpSize)) return;
    writeAddressLine(con, body, OffSenderCall, OffSenderIp);
    if (!body.contains(OffTargetIp, IpSize)) return;
    writeAddressLine(con, body, OffTargetCall, OffTargetIp);
}
