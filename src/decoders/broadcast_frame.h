// Broadcast frames (PID 0xBB file broadcast, 0xBD directory broadcast): one
// chunk of a PACSAT-style broadcast file each.
//
// Body layout, little-endian: flags (bits 2-3 version, 0x20 last chunk),
// file ID (32 bits), file type (8 bits), offset of the chunk (24 bits), the
// data, and the frame CRC (XMODEM form, high byte first) over the whole body,
// which then leaves 0.
//
// decodeBroadcastFrame writes the header text in Farbe_Header_BC:
//   "░░BC░░░Ver." v " Typ:" t " ID:" 8 hex digits " offset:" o " Len:" n
// with "  LAST" for the last chunk and, when the check fails, a second line
// " FEHLER FRAME CRC " + the stored CRC + " " + the residue. A chunk at
// offset 0 goes on with the description of the file header it starts with
// (describeFileHeader, still in Farbe_Header_BC); any other chunk with its
// data as text in Farbe_Other_textdata, and only while ShowBCBody is on
// (otherwise the header line is left open). Description and data are shown
// through the text dump, line breaking on.
//
// A body shorter than the 11 bytes of head and CRC shows the fields that lie
// inside it and no body text; nothing outside the body is read. The decoder
// holds no state: reassembly is the mail store's.
#pragma once

#include "decoders/decoder_context.h"
#include "util/byte_reader.h"
#include "util/str255.h"

void decodeBroadcastFrame(const DecoderContext& ctx, ByteReader body);

// "░░DateiInfo░░ ID:" file number " Länge:" body offset "/" file size "  "
// destination " @ " distribution "  " source "  $" bulletin ID, CR LF, two
// blanks and the quoted title; CR LF "[Fortsetzung folgt]" when the header
// does not end within the bytes. Cut at 255 characters.
Str255 describeFileHeader(ByteReader data);
