// The one reading of a received frame. The receive path reads every frame
// once, as the KISS decoder delivers it (command byte first), into an
// Ax25Frame: the KISS command byte with its port and SMACK check, the address
// field address by address, control, PID and information field, and what is
// damaged. Every output reads the frame from that record - the header line of
// the screen (decodeHeader), the TNC2 and the JSON lines - so that they cannot
// read it differently. Each keeps its own rendering: the header line shows
// callsigns as they came, whatever characters they hold; the line formats
// render only whole frames and name the damage of the others.
//
// The record is heap-free and cheap to fill: the information field and the
// frame's bytes are views of the buffer the frame was read from, which must
// outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/byte_reader.h"
#include "util/local_time.h"
#include "util/utf8.h"

constexpr int MaxDigipeaters = 8;

// --- the KISS command byte -------------------------------------------------

// What bit 7 of the command byte means. With SMACK (ports 0-7) it flags the
// two check bytes at the end, and the port is in bits 4-6: 0x80 is port 0's
// SMACK frame, 0x90 port 1's. A monitor of ports 8-15 reads it as the top bit
// of the port number; those ports have no SMACK. A monitor of every port
// takes a data frame with bit 7 for a SMACK frame of ports 0-7 when its check
// bytes match, and for a frame of ports 8-15 when they do not (until the TNC
// is known to speak SMACK; the receive path then reads it as Smack).
enum class KissHighBit : uint8_t { Smack, Port, SmackWhenChecked };

// The monitored port of a monitor of every port (--kiss-port all).
constexpr uint8_t AllKissPorts = 0xFF;

constexpr KissHighBit highBitFor(uint8_t monitoredPort) {
    if (monitoredPort == AllKissPorts) return KissHighBit::SmackWhenChecked;
    return monitoredPort < 8 ? KissHighBit::Smack : KissHighBit::Port;
}

struct KissCommandByte {
    uint8_t port = 0;
    uint8_t command = 0;  // the low nibble: 0 a data frame, else a KISS command
    bool smack = false;   // a data frame with SMACK check bytes
};

// A KISS command (low nibble not 0) carries no check bytes: its port is the
// whole high nibble whatever the reading. `high` is Smack or Port here (the
// frame reader decides SmackWhenChecked by the check bytes).
constexpr KissCommandByte readKissCommandByte(uint8_t byte, KissHighBit high) {
    KissCommandByte k;
    k.command = static_cast<uint8_t>(byte & 0x0F);
    k.smack = high == KissHighBit::Smack && k.command == 0 && (byte & 0x80) != 0;
    k.port = static_cast<uint8_t>(k.smack ? (byte >> 4) & 0x07 : byte >> 4);
    return k;
}

// --- the address field ------------------------------------------------------

// One seven-byte address as AX.25 encodes it: six characters shifted left by
// one bit, then the SSID byte. The same field stands inside NET/ROM, NODES
// and ARP bodies.
struct Ax25Address {
    char call[6] = {};       // the six characters shifted back, filler blanks included
    uint8_t callLength = 0;  // without the blanks at the end
    uint8_t ssid = 0;
    bool cBit = false;       // the C bit; for a digipeater H, has been repeated
    bool extension = false;  // bit 0 of the SSID byte: the address field ends here
    uint8_t reserved = 0;    // bits 6-5 of the SSID byte (0x40 on a DAMA master's source)
    // Letters A-Z and digits only, blanks only at the end, at least one
    // character, and bit 0 clear in every character byte (the end mark
    // belongs to the SSID byte).
    bool valid = false;

    std::string_view characters() const { return std::string_view(call, 6); }
    std::string_view callsign() const { return std::string_view(call, callLength); }
    // "CALL" or "CALL-SSID" (SSID 0 left out) into out (room for 9); the length.
    std::size_t text(char* out) const;
};

// Reads the seven bytes at the cursor into `address` (every field set);
// bytes beyond the end read as 0 (the reader is then marked truncated).
void readAddressField(ByteReader& cursor, Ax25Address& address);

// --- the whole frame ----------------------------------------------------------

enum class FrameDamage : uint8_t {
    None,
    Empty,               // not even a command byte
    AddressCut,          // the address field ends with the frame (or after the destination)
    TooManyDigipeaters,  // more than eight
    BadCallsign,         // not A-Z and 0-9, or a blank inside
    ControlMissing,
    PidMissing,  // an I or UI frame without its PID
    SmackCrc,    // the SMACK check bytes do not match
};

enum class FrameKind : uint8_t {
    Data,         // an AX.25 frame
    KissCommand,  // a KISS command (parameters, return) rather than data
};

// How the reading of the address field ended.
enum class AddressEnd : uint8_t {
    Whole,               // at an address with the end mark
    Cut,                 // the frame ended first
    TooManyDigipeaters,  // at a ninth digipeater (read on to the end mark)
};

enum class CommandResponse : uint8_t { Command, Response, Version1 };

// Unnumbered frames by their control byte with the P/F bit (0x10) cleared.
namespace UFrame {
constexpr uint8_t Dm = 0x0F;
constexpr uint8_t Sabm = 0x2F;
constexpr uint8_t Disc = 0x43;
constexpr uint8_t Sabme = 0x6F;
constexpr uint8_t Frmr = 0x87;
constexpr uint8_t Xid = 0xAF;
constexpr uint8_t Test = 0xE3;
}  // namespace UFrame

struct Ax25Frame {
    ByteReader bytes;  // the frame as received, command byte first

    FrameKind kind = FrameKind::Data;
    uint8_t port = 0;         // KISS port
    uint8_t kissCommand = 0;  // the low nibble of the command byte
    bool smack = false;
    std::size_t length = 0;  // bytes after the command byte (SMACK check bytes excluded)
    ByteReader ax25;         // those bytes
    // The first damage found, in the order the frame is read: a failed SMACK
    // check before anything else.
    FrameDamage damage = FrameDamage::None;

    // Bit 0 of the fifth destination byte: a FlexNet frame (the screen shows
    // a fixed header line for it).
    bool flexNet = false;
    // Destination and source were read: the frame holds their 14 bytes.
    bool hasAddresses = false;
    AddressEnd addressEnd = AddressEnd::Cut;
    Ax25Address destination;
    Ax25Address source;
    Ax25Address digipeaters[MaxDigipeaters];  // the first eight
    uint8_t digipeaterCount = 0;

    bool hasControl = false;
    uint8_t control = 0;
    // An I or S frame of a modulo-128 link, read with its two-byte control
    // field (readExtendedControl): N(S) in the first byte, N(R) and P/F in
    // the second.
    bool extended = false;
    uint8_t control2 = 0;
    ByteReader afterControl;  // the bytes after the (first) control byte
    bool hasPid = false;
    uint8_t pid = 0;
    ByteReader info;  // after the PID (I, UI) or the control field (other frames)

    bool whole() const { return kind == FrameKind::Data && damage == FrameDamage::None; }
    bool smackCheckFailed() const { return damage == FrameDamage::SmackCrc; }

    // The frame's control field by name ("I", "RR", "UI", "SABM", ...) and
    // what it carries.
    std::string_view controlName() const;
    bool isInformation() const { return hasControl && (control & 0x01) == 0; }
    bool isSupervisory() const { return hasControl && (control & 0x03) == 0x01; }
    bool isUi() const { return hasControl && (control & 0xEF) == 0x03; }
    // I and UI frames carry a PID after the control byte.
    bool expectsPid() const { return isInformation() || isUi(); }
    uint8_t nr() const { return static_cast<uint8_t>(extended ? control2 >> 1 : control >> 5); }
    uint8_t ns() const { return static_cast<uint8_t>((control >> 1) & (extended ? 0x7F : 0x07)); }
    bool pollFinal() const { return extended ? (control2 & 0x01) != 0 : (control & 0x10) != 0; }
    // 8, or 128 for a frame read with the two-byte control field.
    uint8_t modulus() const { return extended ? 128 : 8; }
    CommandResponse commandResponse() const;
};

// Reads one frame as the KISS decoder delivers it (command byte first),
// bit 7 of the command byte read as `high` says. A frame that is not whole
// keeps the fields read up to where it ends; a damage other than a cut one
// (a bad callsign, a ninth digipeater, a failed check) does not stop the
// reading.
void readAx25Frame(ByteReader kiss, KissHighBit high, Ax25Frame& frame);
// Read as a monitor of ports 0-7 reads it.
inline void readAx25Frame(ByteReader kiss, Ax25Frame& frame) {
    readAx25Frame(kiss, KissHighBit::Smack, frame);
}

// Reads a whole I or S frame again with the two-byte control field of a
// modulo-128 link: the second control byte, for an I frame the PID after
// it, and the information field after that. False, and the frame as it
// was, when the frame has no room for them: it reads only as modulo 8.
bool readExtendedControl(Ax25Frame& frame);

// What the line formats call a damage ("Adressfeld unvollständig" in UTF-8)
// and its code in the JSON lines ("address_cut").
std::string_view damageText(FrameDamage d);
std::string_view damageCode(FrameDamage d);

// ISO 8601 local time with the zone: "2024-05-01T12:34:56+02:00" into out
// (room for 26); the length.
std::size_t isoTime(const LocalTime& t, int utcOffsetMinutes, char* out);
