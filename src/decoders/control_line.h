// The frames of AX.25 version 2.2 that the header line has no name for -
// SABME, XID, TEST and SREJ, of either modulus - and FRMR: what their
// control and information fields hold, read into a record first
// (readControlLine) and shown second, as one line after the display line
// (writeControlLine). The header line itself stays as it is: it is parsed
// back, replayed and searched.
//
// An XID frame carries its parameters in the general format of ISO 8885:
// format identifier 0x82, group identifier 0x80, the group length (two
// bytes), then each parameter as identifier, length and value, the value
// most significant byte first. A bit field's bits are numbered from 1 at
// the lowest bit of its first byte, as the stations send them.
#pragma once

#include <cstdint>

#include "decoders/ax25_raw.h"
#include "decoders/decoder_context.h"
#include "util/byte_reader.h"

// An XID frame's parameters; a number not sent is -1.
struct XidParameters {
    // The format and group identifiers are those of AX.25.
    bool wellFormed = false;
    // The group, or a parameter in it, runs past the information field.
    bool cut = false;
    // The HDLC optional functions were sent, and what they name.
    bool hasFunctions = false;
    bool rej = false;
    bool srej = false;
    bool multiSrej = false;
    bool modulo8 = false;
    bool modulo128 = false;
    int32_t iFieldBytes = -1;  // I field length (receive), sent in bits
    int32_t window = -1;       // window size (receive)
    int32_t ackTimerMs = -1;   // T1
    int32_t retries = -1;      // N2
};

void readXid(ByteReader info, XidParameters& out);

// What an FRMR frame reports of the frame it rejected.
struct FrmrFields {
    bool complete = false;   // the information field holds all of them
    bool modulo128 = false;  // five bytes (two-byte control fields), else three
    uint16_t rejected = 0;   // the rejected control field (both bytes in modulo 128)
    uint8_t vs = 0;          // V(S) and V(R) of the station that rejected it
    uint8_t vr = 0;
    uint8_t wxyz = 0;  // W bit 0 (control field invalid), X 1, Y 2 (I field too long), Z 3 (N(R))
};

enum class ControlLineKind : uint8_t { None, Sabme, Xid, Test, Srej, Frmr };

struct ControlLine {
    ControlLineKind kind = ControlLineKind::None;
    // SREJ: its N(R), and the modulus of the numbers in its information field.
    uint8_t nr = 0;
    uint8_t modulus = 8;
    XidParameters xid;
    FrmrFields frmr;
};

// The line a whole frame gets after its display line (kind None: none).
void readControlLine(const Ax25Frame& frame, ControlLine& out);
// Writes it at the cursor in the current colour; info is the frame's
// information field. Leaves the line open.
void writeControlLine(const DecoderContext& dc, const ControlLine& line, ByteReader info);
