// IPv4 header lines, then the payload by protocol (ICMP, TCP, UDP, RSPF).
//
// decodeIp writes the "░░IP░░░" label, the header line (while ShowTCPIPHeader
// is on), the fragment line and the protocol label, and hands the payload on.
// It holds no state: fragments are not reassembled. Every field is read
// through a ByteReader over the bytes present; no length taken from the
// datagram itself can make it read beyond them:
//  - fewer than 20 bytes present: " (Kopf ist nicht komplett)", a hex dump of
//    the bytes there are, nothing else;
//  - option bytes: those present of the header length - 20 claimed;
//  - payload length: min(total length - header length, bytes present - header
//    length), and 0 where either difference would be negative.
// The last line is left open for the caller.
#pragma once

#include "decoders/decoder_context.h"
#include "util/byte_reader.h"

// How many datagrams quoted inside ICMP errors are decoded inside each other.
// A quote deeper than this is shown as a hex dump.
constexpr int MaxIpNesting = 3;

// dc.quoted tells how deep the datagram is quoted (0: the frame's own).
void decodeIp(const DecoderContext& dc, ByteReader datagram);
// RSPF payload: the bytes as 4-wide decimals, a new line before each 44, then as text.
void showRspf(const DecoderContext& dc, ByteReader payload);

// The text shown after a header label when the fixed header is not all there.
inline constexpr const char* IncompleteHeaderText = " (Kopf ist nicht komplett)";
