#include "decoders/modulo128_links.h"

#include <cstring>

#include "decoders/control_line.h"
#include "decoders/protocol.h"

namespace {

// The PIDs AX.25 defines beside those the program decodes (X.25 PLP,
// compressed and uncompressed TCP/IP, TEXNET, link quality, Appletalk and
// its ARP, escape): a modulo-8 I frame may carry any of them.
constexpr uint8_t OtherAx25Pids[] = {0x01, 0x06, 0x07, 0xC3, 0xC4, 0xCA, 0xCB, 0xFF};

bool isPid(uint8_t b) {
    if (hasDecoder(b)) return true;
    for (uint8_t pid : OtherAx25Pids)
        if (pid == b) return true;
    return false;
}

// The PIDs whose bodies the program decodes and that follow the second
// control byte of a modulo-128 I frame in practice: text, NET/ROM, IP,
// segments.
bool isCarriedPid(uint8_t b) { return b == 0xF0 || b == 0xCF || b == 0xCC || b == 0x08; }

// An I or S frame that a modulo-128 link sends and that makes no sense as
// a modulo-8 one.
bool readsAsModulo128Only(const Ax25Frame& f) {
    const ByteReader& after = f.afterControl;
    if (f.isSupervisory()) {
        const uint8_t kind = f.control & 0x0F;
        return (kind == 0x01 || kind == 0x05 || kind == 0x09) && after.size() == 1;
    }
    return after.size() >= 2 && !isPid(after.at(0)) && isCarriedPid(after.at(1));
}

uint64_t addressKey(const Ax25Address& a) {
    uint64_t v = 0;
    std::memcpy(&v, a.call, sizeof a.call);
    return v | static_cast<uint64_t>(a.ssid) << 48;
}

constexpr std::size_t IndexMask = Modulo128IndexSlots - 1;
static_assert((Modulo128IndexSlots & IndexMask) == 0, "the index is a power of two");

std::size_t homeOf(const LinkKey& key) {
    const uint64_t mixed =
        (key.low * 0x9E37'79B9'7F4A'7C15u) ^ (key.high * 0xC2B2'AE3D'27D4'EB4Fu) ^ key.port;
    return static_cast<std::size_t>(mixed >> 40) & IndexMask;
}

std::size_t next(std::size_t b) { return (b + 1) & IndexMask; }

int find(const Modulo128Links& t, const LinkKey& key) {
    for (std::size_t b = homeOf(key); t.index[b] != 0; b = next(b)) {
        const int at = t.index[b] - 1;
        if (t.links[static_cast<std::size_t>(at)].key == key) return at;
    }
    return -1;
}

// The index entry that holds position `at`.
std::size_t entryOf(const Modulo128Links& t, int at) {
    std::size_t b = homeOf(t.links[static_cast<std::size_t>(at)].key);
    while (t.index[b] != at + 1) b = next(b);
    return b;
}

void indexInsert(Modulo128Links& t, int at) {
    std::size_t b = homeOf(t.links[static_cast<std::size_t>(at)].key);
    while (t.index[b] != 0) b = next(b);
    t.index[b] = static_cast<uint16_t>(at + 1);
}

// Frees an index entry, moving back the entries after it that would no
// longer be found from their home.
void indexErase(Modulo128Links& t, std::size_t hole) {
    t.index[hole] = 0;
    for (std::size_t j = next(hole); t.index[j] != 0; j = next(j)) {
        const std::size_t home = homeOf(t.links[static_cast<std::size_t>(t.index[j] - 1)].key);
        // The entry stays when its home lies cyclically in (hole, j].
        const bool stays = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (stays) continue;
        t.index[hole] = t.index[j];
        t.index[j] = 0;
        hole = j;
    }
}

int findCandidate(const Modulo128Links& t, const LinkKey& key) {
    for (int k = 0; k < Modulo128CandidateSlots; ++k) {
        const Modulo128Link& c = t.candidates[static_cast<std::size_t>(k)];
        if (c.heard != 0 && c.key == key) return k;
    }
    return -1;
}

// The place of the least recently heard among `n` (a free one first).
template <std::size_t N>
std::size_t oldest(const std::array<Modulo128Link, N>& places, std::size_t n) {
    std::size_t at = 0;
    for (std::size_t k = 1; k < n; ++k)
        if (places[k].heard < places[at].heard) at = k;
    return at;
}

void add(Modulo128Links& t, const LinkKey& key, int at) {
    if (at < 0) {
        if (t.count < Modulo128LinkSlots) {
            at = t.count++;
        } else {
            // The least recently heard pair gives way.
            at = static_cast<int>(oldest(t.links, t.count));
            indexErase(t, entryOf(t, at));
        }
        t.links[static_cast<std::size_t>(at)].key = key;
        indexInsert(t, at);
    }
    t.links[static_cast<std::size_t>(at)].heard = t.frames;
}

// The last pair takes the place of the one removed.
void remove(Modulo128Links& t, int at) {
    indexErase(t, entryOf(t, at));
    const int last = t.count - 1;
    if (at != last) {
        t.index[entryOf(t, last)] = static_cast<uint16_t>(at + 1);
        t.links[static_cast<std::size_t>(at)] = t.links[static_cast<std::size_t>(last)];
    }
    --t.count;
}

void forgetCandidate(Modulo128Links& t, const LinkKey& key) {
    const int c = findCandidate(t, key);
    if (c >= 0) t.candidates[static_cast<std::size_t>(c)].heard = 0;
}

LinkChange noteUnnumbered(Modulo128Links& t, const Ax25Frame& f, const LinkKey& key, int at) {
    forgetCandidate(t, key);
    bool extended = false, modulo8 = false;
    switch (f.control & 0xEF) {
        case UFrame::Sabme:
            extended = true;
            break;
        case UFrame::Sabm:
        case UFrame::Disc:
        case UFrame::Dm:
        case UFrame::Frmr:
            modulo8 = true;
            break;
        case UFrame::Xid:
            if (f.commandResponse() == CommandResponse::Response) {
                XidParameters xid;
                readXid(f.info, xid);
                extended = xid.modulo128;
                modulo8 = xid.modulo8;
            }
            break;
        default:
            break;
    }
    if (extended) {
        add(t, key, at);
        return at < 0 ? LinkChange::Added : LinkChange::None;
    }
    if (at < 0) return LinkChange::None;
    if (modulo8) {
        remove(t, at);
        return LinkChange::Removed;
    }
    t.links[static_cast<std::size_t>(at)].heard = t.frames;
    return LinkChange::None;
}

}  // namespace

LinkKey linkKeyOf(const Ax25Frame& f) {
    const uint64_t a = addressKey(f.source), b = addressKey(f.destination);
    return LinkKey{a < b ? a : b, a < b ? b : a, f.port};
}

bool isModulo128Link(const Modulo128Links& t, const LinkKey& key) { return find(t, key) >= 0; }

LinkChange noteFrame(Modulo128Links& t, Ax25Frame& f) {
    if (!f.whole() || !f.hasControl || f.isUi()) return LinkChange::None;
    ++t.frames;
    const LinkKey key = linkKeyOf(f);
    const int at = find(t, key);
    if (!f.isInformation() && !f.isSupervisory()) return noteUnnumbered(t, f, key, at);
    if (at >= 0) {
        if (!readExtendedControl(f)) {
            remove(t, at);
            return LinkChange::Removed;
        }
        t.links[static_cast<std::size_t>(at)].heard = t.frames;
        return LinkChange::None;
    }
    const int c = findCandidate(t, key);
    if (!readsAsModulo128Only(f)) {
        if (c >= 0) t.candidates[static_cast<std::size_t>(c)].heard = 0;
        return LinkChange::None;
    }
    if (c < 0) {
        Modulo128Link& place = t.candidates[oldest(t.candidates, t.candidates.size())];
        place.key = key;
        place.heard = t.frames;
        return LinkChange::None;
    }
    t.candidates[static_cast<std::size_t>(c)].heard = 0;
    add(t, key, -1);
    readExtendedControl(f);
    return LinkChange::Added;
}
