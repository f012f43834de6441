// The AX.25 header line: decodeHeader turns a received frame into its
// one-line text form and splits off the body; parseHeaderLine reads that
// text back into a FrameInfo. The text is the binding interface between the
// two, what the replay file stores and what the header search matches.
#pragma once

#include <cstdint>

#include "decoders/ax25_raw.h"
#include "decoders/control_line.h"
#include "decoders/protocol.h"
#include "util/byte_reader.h"
#include "util/local_time.h"
#include "util/str255.h"

// A KISS frame after unescaping: command byte first, at most this many bytes.
constexpr int RawFrameMax = 500;
constexpr int BodyMax = 500;

struct FrameInfo {
    Str255 destination;
    Str255 source;
    Str255 via;
    Str255 control;
    Str255 stamp;
    bool dama = false;
    ProtocolCode pid = -1;
};

// The sequence number of an I frame as the frame reader read it, for the
// spy's ring: 0-7, or 0-127 on a modulo-128 link.
struct FrameSequence {
    bool numbered = false;  // an I frame; other frames have no N(S)
    uint8_t ns = 0;
    uint8_t modulus = 8;
};

struct DecodedHeader {
    // The header line; when decoding failed, what had been built so far.
    Str255 line;
    // The bytes after the header (a SMACK frame's two check bytes not among
    // them), at most BodyMax; a view into the frame.
    ByteReader body;
    // The header was read to its end and the time stamp appended; only then
    // does `smack` tell anything.
    bool complete = false;
    // The frame came with SMACK check bytes.
    bool smack = false;
    // The KISS port it came on.
    uint8_t port = 0;
    // The header line read back (what parseHeaderLine gives), valid when
    // `infoValid`: a decoded frame whose line parses.
    FrameInfo info;
    bool infoValid = false;
    FrameSequence sequence;
    // The line shown after the display line of SABME, XID, TEST, SREJ and
    // FRMR frames.
    ControlLine controlLine;
};

// True for a data frame that decoded fully (and, for SMACK, whose CRC is
// right). `stamp` is the local time the header line shows. The line is
// built from the frame as the frame reader read it (ax25_raw.h). The
// FrameInfo is filled as the line is built; where a callsign holds a blank
// (the parse takes the first " to ", so such a line reads back differently)
// or could hold a "[DAMA]", and for the FlexNet placeholder, it is parsed
// from the line instead, so that it is always what parseHeaderLine gives.
//
// kissPort: the KISS port monitored, or AllKissPorts. Its data frames and,
// on ports 0-7, its SMACK frames are decoded; every other command byte, port
// 0's frames among them when another port is monitored, is not. The frame
// must have been read with highBitFor(kissPort).
bool decodeHeader(const Ax25Frame& frame, const LocalTime& stamp, DecodedHeader& out, uint8_t kissPort = 0);
// The same for the bytes of a frame (command byte first), read here.
bool decodeHeader(ByteReader frame, const LocalTime& stamp, DecodedHeader& out, uint8_t kissPort = 0);

// False when the line has no " to " at position 4 or later.
bool parseHeaderLine(const Str255& headerLine, FrameInfo& info);
// A UI frame with PID F0 to QST-1 is a broadcast frame: PID 0xBB, control
// marked "-pidConv".
void convertBroadcastPid(FrameInfo& info);
