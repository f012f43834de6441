#include "spy/connection_table.h"

#include <unistd.h>

#include <cstring>

#include "spy/bulletin.h"
#include "spy/spy_files.h"
#include "util/crc.h"

namespace {

constexpr uint16_t FingerprintStart = 0x5AA5;
// lastFlushed of a direction whose first frame has no N(S).
constexpr uint8_t FirstUnnumbered = 4;

uint8_t nextPlace(uint8_t k) { return static_cast<uint8_t>((k + 1) & 7); }
uint8_t following(uint8_t ns, uint8_t modulus) { return static_cast<uint8_t>((ns + 1) % modulus); }

// Counters are signed 32-bit and wrap, as they always did, without
// overflowing the type.
void addTo(int32_t& counter, uint32_t amount) {
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + amount);
}

// The gap markers before a numbered frame written out that does not follow
// the last one written: one for a hole of a modulo-8 ring, whose numbers
// cannot tell how many went missing; on a modulo-128 link one for each
// missing N(S), at most seven, and none for a frame behind the last one
// written (a repeat older than the ring, written again).
int gapsBefore(const DirectionState& dir, uint8_t ns) {
    if (dir.modulus == 8) return 1;
    const int missing = (ns - dir.lastNumberedFlushed - 1) & 0x7F;
    if (missing >= 64) return 0;
    return missing < 7 ? missing : 7;
}

// On a modulo-128 link: number a lies ahead of number b (by 1 to 63).
bool ahead(uint8_t a, uint8_t b) {
    const int d = (a - b) & 0x7F;
    return d > 0 && d < 64;
}

// A numbered frame behind the last one written out on a modulo-128 link: a
// repeat older than the ring. It is written again, and the numbers the
// next frames are held to stay those of the newest.
bool behindLastWritten(const DirectionState& dir, const FrameSlot& place) {
    return dir.modulus == 128 && place.numbered && dir.lastNumberedFlushed != NoSequence &&
           ahead(dir.lastNumberedFlushed, place.ns);
}

bool samePair(const Connection& c, const Text<9>& source, const Text<9>& destination) {
    return (c.firstSource == source && c.firstDestination == destination) ||
           (c.firstSource == destination && c.firstDestination == source);
}

// A gap before the next body written: marked in the file, counted, and
// given to the detector as an empty line.
void markGap(SpyState& st, const SpyEnv& env, int slot, int direction, const LocalTime& now,
             PendingExit* pending) {
    Connection& c = st.connections.slot(slot);
    if (spyFileWritable(env, c)) writeGapMarker(st, env, slot, direction);
    addTo(c.directions[static_cast<std::size_t>(direction)].lost, 1);
    if (!pending) {
        handleBulletinLine(st, env, c.bulletin, std::string_view(), now);
        return;
    }
    try {
        handleBulletinLine(st, env, c.bulletin, std::string_view(), now);
    } catch (const ProgramExit& e) {
        pending->note(e);
    }
}

// Opens a connection for the frame in `slot` (free); false when the frame
// is to be ignored.
bool openConnection(SpyState& st, const SpyEnv& env, int slot, const FrameInfo& info, int32_t id,
                    const LocalTime& now) {
    Connection& c = st.connections.slot(slot);
    clearConnection(c);
    c.firstSource = info.source;
    c.firstDestination = info.destination;
    if (!prepareSpyFile(st, env, slot, info, id, now)) {
        clearConnection(c);
        return false;
    }
    c.connectionId = id;
    c.spyFileLooked = env.settings.Spy;
    initBulletinState(c.bulletin, info.source.view(), info.destination.view());
    if (env.settings.SystemMeldungen && env.settings.Spy) writeSpyMessage(env, "Open spy ", slot, c);
    ++st.openSpyCount;
    env.status.drawStatus();
    return true;
}

// A pair followed while Spy was off gets its spy file with its first frame
// once Spy is on, as a pair opened then does; otherwise a session that
// stays in the table would never be followed into a file. False when
// making room for the file (no file handle left) gave up this very slot.
bool fileReadyWhenSpying(SpyState& st, const SpyEnv& env, int slot, const FrameInfo& info, int32_t id,
                         const LocalTime& now) {
    Connection& c = st.connections.slot(slot);
    if (!env.settings.Spy || c.spyFileLooked) return true;
    const bool ready = prepareSpyFile(st, env, slot, info, id, now);
    if (c.connectionId != id) return false;
    // Once: a pair whose file cannot be had is followed without one.
    c.spyFileLooked = true;
    if (ready && env.settings.SystemMeldungen && env.settings.Spy) writeSpyMessage(env, "Open spy ", slot, c);
    return true;
}

// The slot of the frame's pair, opened when it is new; 0 to ignore the frame.
int slotForFrame(SpyState& st, const SpyEnv& env, const FrameInfo& info, int32_t id, const LocalTime& now) {
    const Text<9> source = info.source;
    const Text<9> destination = info.destination;
    int freeSlot = 0;
    for (int slot = 1; slot <= ConnectionSlots; ++slot) {
        const Connection& c = st.connections.slot(slot);
        if (c.connectionId == 0) {
            if (freeSlot == 0) freeSlot = slot;
        } else if (c.connectionId == id && samePair(c, source, destination)) {
            return fileReadyWhenSpying(st, env, slot, info, id, now) ? slot : 0;
        }
    }
    if (freeSlot == 0) freeSlot = evictOldest(st, env, now);
    if (freeSlot == 0) return 0;
    return openConnection(st, env, freeSlot, info, id, now) ? freeSlot : 0;
}

void writeDirectionCounts(Console& con, const DirectionState& d) {
    con.writeNumber(d.netBytes, 5);
    con.write("/");
    con.writeNumber(d.grossBytes, 5);
    con.write(" Byte  ");
    con.writeNumber(d.netFrames, 5);
    con.write("/");
    con.writeNumber(d.grossFrames, 5);
    con.write("/");
    con.writeNumber(d.lost, 5);
    con.write(" Pakete ");
}

void writeListHeading(Console& con) {
    con.write(ConnectionStatisticsHeading);
    con.endLine();
}

// Writes out, in the order of their numbers, the frames held from the one
// after the last written up to number `last` (a modulo-128 link; the last
// written itself: all of them).
void writeOutUpTo(SpyState& st, const SpyEnv& env, int slot, int direction, uint8_t last,
                  const LocalTime& now, PendingExit* pending = nullptr) {
    DirectionState& dir = st.connections.slot(slot).directions[static_cast<std::size_t>(direction)];
    uint8_t n = following(dir.lastFlushed, 128);
    for (int steps = 0; steps < 128; ++steps, n = following(n, 128)) {
        const uint8_t at = static_cast<uint8_t>(n & 7);
        if (dir.slots[at].held && dir.slots[at].ns == n)
            flushRange(st, env, slot, direction, at, at, now, pending);
        if (n == last) break;
    }
}

// A numbered frame of the other modulus: the link was set up anew. What the
// direction's ring holds is written out, and its numbers start again with
// this frame.
void changeModulus(SpyState& st, const SpyEnv& env, int slot, int direction, uint8_t modulus,
                   const LocalTime& now) {
    DirectionState& dir = st.connections.slot(slot).directions[static_cast<std::size_t>(direction)];
    flushDirection(st, env, slot, direction, now);
    dir.lastFlushed = NoSequence;
    dir.lastNumberedFlushed = NoSequence;
    for (FrameSlot& place : dir.slots) place.fingerprintKnown = false;
    dir.modulus = modulus;
}

}  // namespace

int32_t connectionIdOf(std::string_view destination, std::string_view source) {
    const std::size_t length = destination.size() > source.size() ? destination.size() : source.size();
    int32_t id = 0;
    for (std::size_t i = 1; i <= length; ++i) {
        const uint32_t a = i <= destination.size() ? static_cast<uint8_t>(destination[i - 1]) : ' ';
        const uint32_t b = i <= source.size() ? static_cast<uint8_t>(source[i - 1]) : ' ';
        const int32_t place = static_cast<int32_t>((16384u * i) % 65536u);
        const int16_t product = static_cast<int16_t>(static_cast<uint16_t>((a * b) & 0xFFFFu));
        id += place + product;
    }
    return id;
}

void clearConnectionTable(SpyState& st) {
    if (st.files.fd >= 0) ::close(st.files.fd);
    st.files = SpyFiles{};
    st.connections = ConnectionTable{};
    st.openSpyCount = 0;
    st.lastSpySlot = 0;
    st.bulletinsStarted = 0;
    st.bulletinsMailed = 0;
    st.framesHandled = 0;
}

void spyFrame(SpyState& st, const SpyEnv& env, const FrameInfo& info, const FrameSequence& sequence,
              ByteReader body, const LocalTime& now) {
    ++st.framesHandled;
    const bool numbered = sequence.numbered;
    const int32_t id = connectionIdOf(info.destination.view(), info.source.view());
    // 0 marks a free slot: a pair whose identifier sums to it (two empty
    // callsigns) cannot be followed.
    if (id == 0) return;
    const int slot = slotForFrame(st, env, info, id, now);
    if (slot == 0) return;

    Connection& c = st.connections.slot(slot);
    st.lastSpySlot = static_cast<int16_t>(slot);
    const int direction = c.firstSource == Text<9>(info.source) ? 1 : 0;
    DirectionState& dir = c.directions[static_cast<std::size_t>(direction)];
    if (numbered && sequence.modulus != dir.modulus)
        changeModulus(st, env, slot, direction, sequence.modulus, now);
    const uint8_t modulus = dir.modulus;
    uint8_t ns = numbered ? static_cast<uint8_t>(sequence.ns % modulus) : NoSequence;
    if (dir.lastFlushed == NoSequence)
        dir.lastFlushed = numbered ? static_cast<uint8_t>((ns + modulus - 1) % modulus) : FirstUnnumbered;

    const uint16_t length = static_cast<uint16_t>(body.size() < SpyBodyMax ? body.size() : SpyBodyMax);
    const ByteReader bytes = body.take(length);
    addTo(dir.grossBytes, length);
    addTo(dir.grossFrames, 1);
    if (!numbered) ns = following(dir.lastFlushed, modulus);
    c.lastActivity = st.framesHandled;
    if (numbered) c.carriedIFrame = true;

    const uint16_t fingerprint = crcXmodem(FingerprintStart, bytes.data(), length);
    const uint8_t at = static_cast<uint8_t>(ns & 7);
    FrameSlot& place = dir.slots[at];
    if (place.fingerprintKnown && place.ns == ns && place.fingerprint == fingerprint) return;  // sent again

    if (place.held && modulus == 128 && ahead(place.ns, ns)) {
        // An older frame, sent again, needs the place of a newer one still
        // held: what is held up to that one is written out first, in the
        // order of its numbers.
        writeOutUpTo(st, env, slot, direction, place.ns, now);
    } else if (place.held) {
        // A newer frame needs the place of one still held: write out the
        // run from here of places holding numbers that follow each other,
        // at most seven.
        const uint8_t stop = static_cast<uint8_t>((at + 7) & 7);
        uint8_t end = at;
        for (uint8_t k = nextPlace(at);
             k != stop && dir.slots[k].held && dir.slots[k].ns == following(dir.slots[end].ns, modulus);
             k = nextPlace(k))
            end = k;
        flushRange(st, env, slot, direction, at, end, now);
    }

    addTo(dir.netBytes, length);
    addTo(dir.netFrames, 1);
    place.fingerprint = fingerprint;
    place.fingerprintKnown = true;
    place.length = length;
    place.held = true;
    place.numbered = numbered;
    place.ns = ns;
    if (length > 0) std::memcpy(st.pool.place(slot, direction, at), bytes.data(), length);
}

void flushRange(SpyState& st, const SpyEnv& env, int slot, int direction, uint8_t first, uint8_t last,
                const LocalTime& now, PendingExit* pending) {
    Connection& c = st.connections.slot(slot);
    DirectionState& dir = c.directions[static_cast<std::size_t>(direction)];
    const int count = ((last - first) & 7) + 1;
    for (int i = 0; i < count; ++i) {
        const uint8_t k = static_cast<uint8_t>((first + i) & 7);
        FrameSlot& place = dir.slots[k];
        if (!place.held) continue;
        // Only numbered frames can be missed: a gap lies between two of them
        // whose numbers do not follow each other, whatever UI frames were
        // written between them.
        const bool behind = behindLastWritten(dir, place);
        if (place.numbered && dir.lastNumberedFlushed != NoSequence &&
            place.ns != following(dir.lastNumberedFlushed, dir.modulus))
            for (int gap = gapsBefore(dir, place.ns); gap > 0; --gap)
                markGap(st, env, slot, direction, now, pending);
        const ByteReader body(st.pool.place(slot, direction, k), place.length);
        if (spyFileWritable(env, c)) appendSpyData(st, env, slot, body);
        // The place is free before the detector sees the body, so that an
        // exit raised there leaves nothing to be written twice.
        place.held = false;
        place.length = 0;
        dir.delivered = true;
        if (place.numbered && !behind) dir.lastNumberedFlushed = place.ns;
        if (!behind) dir.lastFlushed = place.ns;
        if (!pending) {
            feedBulletinText(st, env, c.bulletin, body, now);
            continue;
        }
        try {
            feedBulletinText(st, env, c.bulletin, body, now);
        } catch (const ProgramExit& e) {
            pending->note(e);
        }
    }
}

int evictionCandidate(const SpyState& st) {
    int oldest = 0, oldestUnnumbered = 0;
    for (int slot = 1; slot <= ConnectionSlots; ++slot) {
        const Connection& c = st.connections.slot(slot);
        if (c.connectionId == 0) continue;
        if (oldest == 0 || c.lastActivity < st.connections.slot(oldest).lastActivity) oldest = slot;
        if (!c.carriedIFrame &&
            (oldestUnnumbered == 0 || c.lastActivity < st.connections.slot(oldestUnnumbered).lastActivity))
            oldestUnnumbered = slot;
    }
    return oldestUnnumbered != 0 ? oldestUnnumbered : oldest;
}

void flushDirection(SpyState& st, const SpyEnv& env, int slot, int direction, const LocalTime& now,
                    PendingExit* pending) {
    DirectionState& dir = st.connections.slot(slot).directions[static_cast<std::size_t>(direction)];
    const uint8_t last = dir.lastFlushed;
    if (dir.modulus == 128) {
        writeOutUpTo(st, env, slot, direction, last, now, pending);
        return;
    }
    flushRange(st, env, slot, direction, static_cast<uint8_t>((last + 1) & 7), static_cast<uint8_t>(last & 7),
               now, pending);
}

bool connectionSlotFree(const SpyState& st, int slot) { return connectionId(st, slot) == 0; }

int32_t connectionId(const SpyState& st, int slot) {
    if (slot < 1 || slot > ConnectionSlots) return 0;
    return st.connections.slot(slot).connectionId;
}

void writeConnectionStatistics(const SpyState& st, Console& con, int slot) {
    if (connectionSlotFree(st, slot)) return;
    const Connection& c = st.connections.slot(slot);
    con.writeNumber(slot, 2);
    con.write(". ");
    writeDirectionCounts(con, c.directions[1]);
    con.write("  ");
    con.writeNumber(c.connectionId);
    con.write("  ");
    con.writeReceived(c.firstSource.view());
    con.write("\xAF");
    con.writeReceived(c.firstDestination.view());
    con.write("#");
    con.endLine();
    if (c.directions[0].grossFrames > 0) {
        con.write("    ");
        writeDirectionCounts(con, c.directions[0]);
        con.endLine();
    }
}

void writeConnectionList(SpyState& st, const SpyEnv& env) {
    Console& con = env.con;
    // The list keeps the attribute it was begun in across its pauses.
    const uint8_t attribute = con.attribute();
    writeListHeading(con);
    int lines = 2;
    for (int slot = 1; slot <= ConnectionSlots; ++slot) {
        if (connectionSlotFree(st, slot)) continue;
        ++lines;
        writeConnectionStatistics(st, con, slot);
        if (lines >= env.status.trafficWindowHeight()) {
            lines = 2;
            env.status.pause("");
            setTextAttribute(con, attribute);
            writeListHeading(con);
        }
    }
    con.endLine();
}
