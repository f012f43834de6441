// The table of modulo-128 links: the station pairs heard using AX.25 2.2's
// extended sequence numbers, whose I and S frames carry a two-byte control
// field. A frame does not say which modulus its link uses; the link's
// set-up does. So every whole frame is noted here once, as the frame reader
// read it and before any filter, search or output, and an I or S frame of a
// pair in the table is read again with the two-byte control field
// (readExtendedControl): every output then reads it alike.
//
// A pair is keyed by its two callsigns with their SSIDs, in either order,
// and the KISS port. It is added on SABME and on an XID response offering
// modulo 128, and removed on SABM, DISC, DM, FRMR and an XID response with
// modulo 8. A session whose set-up was not heard (the monitor started in its
// middle) is read modulo 8 until two of its I or S frames in a row read as
// modulo 128 and not sensibly as modulo 8: an RR, RNR or REJ with exactly
// one byte after its first control byte, or an I frame whose byte in the
// PID place is no PID and whose next byte is one of the PIDs F0, CF, CC
// and 08. A frame of a pair in the table that reads only as modulo 8 (an S
// frame without a second control byte, an I frame without room for one and
// a PID) removes it. UI frames are alike in both moduli and say nothing.
//
// The table is fixed in size: at most 256 pairs, the least recently heard
// given up for a new one, and a few pairs with one such frame waiting for a
// second. Nothing is allocated.
#pragma once

#include <array>
#include <cstdint>

#include "decoders/ax25_raw.h"

constexpr int Modulo128LinkSlots = 256;
constexpr int Modulo128CandidateSlots = 16;

// A station pair on a KISS port: the two addresses, each its six
// characters and SSID packed into a number, the smaller first.
struct LinkKey {
    uint64_t low = 0;
    uint64_t high = 0;
    uint8_t port = 0;
    bool operator==(const LinkKey&) const = default;
};

struct Modulo128Link {
    LinkKey key;
    uint64_t heard = 0;  // frames noted when the pair was last heard
};

constexpr int Modulo128IndexSlots = 2 * Modulo128LinkSlots;

struct Modulo128Links {
    // The pairs in use are the first `count`; the index finds a key's
    // place among them (open addressing: position + 1, 0 free).
    std::array<Modulo128Link, Modulo128LinkSlots> links{};
    std::array<uint16_t, Modulo128IndexSlots> index{};
    uint16_t count = 0;
    // Pairs whose last I or S frame read as modulo 128 only; `heard` 0: free.
    std::array<Modulo128Link, Modulo128CandidateSlots> candidates{};
    uint64_t frames = 0;
};

// What noting a frame did to the table.
enum class LinkChange : uint8_t { None, Added, Removed };

// Notes a frame, as readAx25Frame read it, and reads an I or S frame of a
// modulo-128 pair with its two-byte control field. Frames that are not
// whole are left alone.
LinkChange noteFrame(Modulo128Links& links, Ax25Frame& frame);

// The pair of a frame with addresses.
LinkKey linkKeyOf(const Ax25Frame& frame);
bool isModulo128Link(const Modulo128Links& links, const LinkKey& key);
