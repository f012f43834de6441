// A received KISS frame read field by field for the line formats (TNC2 and
// JSON lines): the KISS command byte with its port, the address field with
// every has-been-repeated bit, control, PID and information field, and why a
// frame is damaged. Unlike the header line it keeps what the line formats
// need and the header line has not (the H bits, the KISS port), and it is
// heap-free: the information field is a view of the frame's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/byte_reader.h"
#include "util/local_time.h"

constexpr int MaxDigipeaters = 8;

struct Ax25Address {
    char call[6] = {};
    uint8_t callLength = 0;  // without the filler blanks
    uint8_t ssid = 0;
    bool cBit = false;  // command/response bit, for a digipeater has-been-repeated
    // "CALL" or "CALL-SSID" (SSID 0 left out) into out (room for 9); the length.
    std::size_t text(char* out) const;
};

enum class FrameDamage : uint8_t {
    None,
    Empty,               // not even a command byte
    AddressCut,          // the address field ends with the frame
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

enum class CommandResponse : uint8_t { Command, Response, Version1 };

struct Ax25Frame {
    FrameKind kind = FrameKind::Data;
    uint8_t port = 0;         // KISS port, the high nibble of the command byte
    uint8_t kissCommand = 0;  // the low nibble
    bool smack = false;
    FrameDamage damage = FrameDamage::None;
    std::size_t length = 0;  // bytes after the command byte (SMACK check bytes excluded)

    Ax25Address destination;
    Ax25Address source;
    Ax25Address digipeaters[MaxDigipeaters];
    uint8_t digipeaterCount = 0;

    bool hasControl = false;
    uint8_t control = 0;
    bool hasPid = false;
    uint8_t pid = 0;
    ByteReader info;  // after the PID (I, UI) or the control byte (other frames)

    // The frame's control field by name ("I", "RR", "UI", "SABM", ...) and
    // what it carries.
    std::string_view controlName() const;
    bool isInformation() const { return hasControl && (control & 0x01) == 0; }
    bool isSupervisory() const { return hasControl && (control & 0x03) == 0x01; }
    bool isUi() const { return hasControl && (control & 0xEF) == 0x03; }
    uint8_t nr() const { return static_cast<uint8_t>(control >> 5); }
    uint8_t ns() const { return static_cast<uint8_t>((control >> 1) & 7); }
    bool pollFinal() const { return (control & 0x10) != 0; }
    CommandResponse commandResponse() const;
};

// Reads one frame as the KISS decoder delivers it (command byte first). A
// frame that is not whole keeps the fields read up to the damage.
void readAx25Frame(ByteReader kiss, Ax25Frame& frame);

// What the line formats call a damage ("Adressfeld unvollständig" in UTF-8)
// and its code in the JSON lines ("address_cut").
std::string_view damageText(FrameDamage d);
std::string_view damageCode(FrameDamage d);

// The length of the valid UTF-8 sequence of two to four bytes at offset, or 0.
std::size_t utf8SequenceAt(const ByteReader& bytes, std::size_t offset);
// True when every byte belongs to a valid UTF-8 character.
bool isValidUtf8(const ByteReader& bytes);

// ISO 8601 local time with the zone: "2024-05-01T12:34:56+02:00" into out
// (room for 26); the length.
std::size_t isoTime(const LocalTime& t, int utcOffsetMinutes, char* out);
