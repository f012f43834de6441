// Frame builders shared by the tests and the sample generator: AX.25
// address fields, control bytes, PID and information field, the KISS framing
// a TNC sends (with escapes) and the SMACK check bytes.
//
// Nothing here uses the program's own code, so a test that builds a frame
// here and decodes it with the program checks the decoder against an
// independent encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ax25 {

using Bytes = std::vector<uint8_t>;

struct Address {
    std::string call;         // up to six characters, padded with blanks
    int ssid = 0;             // 0..15
    bool cBit = false;        // command/response bit (has-been-repeated for a digipeater)
    uint8_t reserved = 0x60;  // bits 6-5 of the SSID byte; 0x40 marks a DAMA master
};

// "CALL-5" or "CALL"; an asterisk at the end sets the H bit of a digipeater.
Address address(std::string_view text);

// The seven bytes of one address; `last` sets the end-of-address bit.
Bytes encodeAddress(const Address& a, bool last);

struct Frame {
    Address destination;
    Address source;
    std::vector<Address> digipeaters;
    uint8_t control = 0x03;
    // The second control byte of an I or S frame of a modulo-128 link.
    std::optional<uint8_t> control2;
    std::optional<uint8_t> pid;
    Bytes info;
};

// The AX.25 frame as a KISS TNC delivers it: address field, control (one
// or two bytes), PID (when set), information; no flags and no FCS.
Bytes frameBytes(const Frame& f);

// The bytes between two FENDs: command byte (0x00, or 0x80 with the SMACK
// check bytes appended low byte first) and the frame.
Bytes kissPayload(const Bytes& ax25Frame, bool smack = false, uint8_t command = 0x00);
// One frame on the wire: FEND, the escaped payload, FEND.
Bytes kissFrame(const Bytes& payload);
// FESC escaping of FEND and FESC.
Bytes kissEscape(const Bytes& payload);
// The other way: the payloads of a KISS byte stream, unescaped, the way a
// capture is read back. An escape does not survive FEND, and what stands
// between two FENDs counts only from two bytes on (command byte and data).
std::vector<Bytes> kissPayloads(const Bytes& stream);
// The payloads of a capture file (none when it cannot be read).
std::vector<Bytes> kissPayloadsOfFile(const std::string& path);

// Text in which "<0xnn>" stands for one byte (as TNC2 monitor lines write
// control characters), as bytes.
Bytes unescapeHex(std::string_view text);

// CRC-16/ARC (polynomial 0xA001 reflected, start 0), computed bit by bit.
uint16_t crc16Arc(const uint8_t* data, std::size_t n);

// --- control bytes (AX.25 modulo 8) ---------------------------------------
uint8_t ctlI(int nr, int ns, bool poll = false);
uint8_t ctlRR(int nr, bool pf = false);
uint8_t ctlRNR(int nr, bool pf = false);
uint8_t ctlREJ(int nr, bool pf = false);
uint8_t ctlSABM(bool poll = true);
uint8_t ctlUA(bool finalBit = true);
uint8_t ctlDISC(bool poll = true);
uint8_t ctlDM(bool finalBit = true);
uint8_t ctlUI(bool poll = false);
uint8_t ctlFRMR(bool finalBit = false);
// The frames AX.25 2.2 adds.
uint8_t ctlSABME(bool poll = true);
uint8_t ctlXID(bool pf = true);
uint8_t ctlTEST(bool pf = true);
uint8_t ctlSREJ(int nr, bool pf = false);

// --- control fields of modulo 128: N(S) in the first byte, N(R) and P/F in
// the second ----------------------------------------------------------------
struct ExtendedControl {
    uint8_t first;
    uint8_t second;
};
ExtendedControl ctlI128(int nr, int ns, bool poll = false);
ExtendedControl ctlRR128(int nr, bool pf = false);
ExtendedControl ctlRNR128(int nr, bool pf = false);
ExtendedControl ctlREJ128(int nr, bool pf = false);
ExtendedControl ctlSREJ128(int nr, bool pf = false);

// --- whole frames ------------------------------------------------------------
// Command frame (destination C bit 1, source C bit 0) or response (the reverse).
Frame command(std::string_view from, std::string_view to, uint8_t control, std::vector<std::string> via = {});
Frame response(std::string_view from, std::string_view to, uint8_t control,
               std::vector<std::string> via = {});
Frame command(std::string_view from, std::string_view to, ExtendedControl control,
              std::vector<std::string> via = {});
Frame response(std::string_view from, std::string_view to, ExtendedControl control,
               std::vector<std::string> via = {});
// An I frame (a command) of a modulo-128 link with a PID and a text.
Frame iFrame128(std::string_view from, std::string_view to, int nr, int ns, uint8_t pid,
                std::string_view text, bool poll = false);
// A UI command with a PID and an information field.
Frame ui(std::string_view from, std::string_view to, uint8_t pid, const Bytes& info,
         std::vector<std::string> via = {});
Frame ui(std::string_view from, std::string_view to, uint8_t pid, std::string_view text,
         std::vector<std::string> via = {});

// Byte helpers the other builders (net_builder, ip_builder) share.
Bytes toBytes(std::string_view text);
// The first n bytes (all of them when n is larger).
Bytes prefix(const Bytes& b, std::size_t n);
void append(Bytes& to, const Bytes& more);
void append(Bytes& to, std::string_view more);
void appendBe16(Bytes& to, uint16_t v);
void appendBe32(Bytes& to, uint32_t v);
void appendLe16(Bytes& to, uint16_t v);
void appendLe32(Bytes& to, uint32_t v);

}  // namespace ax25
