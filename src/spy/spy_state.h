// The session spy's state: the table of 20 followed station pairs with their
// statistics, sequence rings and bulletin detectors, the counters shown on
// the status screen, the spy files' buffers, and the pool that holds
// the frame bodies waiting in the rings.
//
// Everything is fixed in size: whatever arrives, the spy holds at most
// 20 pairs x 2 directions x 8 ring places bodies of at most 500 bytes, each
// in its own place of the pool, and allocates nothing while it runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "config/settings.h"
#include "decoders/file_header.h"
#include "platform/file_faults.h"
#include "platform/files.h"
#include "platform/status_hooks.h"
#include "platform/text_screen.h"
#include "spy/bulletin_sink.h"
#include "util/str255.h"

struct MailState;

constexpr int ConnectionSlots = 20;
constexpr int RingPlaces = 8;
// A body never exceeds the 500 bytes of the frame that carried it.
constexpr int SpyBodyMax = 500;
// lastFlushed before the first frame of a direction.
constexpr uint8_t NoSequence = 0xFF;

// One place of a sequence ring. The body itself lies in the pool.
struct FrameSlot {
    uint16_t fingerprint = 0;
    uint16_t length = 0;
    // The fingerprint belongs to a frame seen here (it stays when the body
    // has been written out, so that a late repeat is still recognised).
    bool fingerprintKnown = false;
    // A body waits here to be written out (an empty body too).
    bool held = false;
    // It came with an N(S) (an I frame); unnumbered frames take the place
    // after the last one written.
    bool numbered = false;
    // The frame's full N(S) (0-127 on a modulo-128 link; its place is the
    // number modulo 8), or the number an unnumbered frame took.
    uint8_t ns = 0;
};

// One direction of a connection: [1] frames sent by firstSource, [0] the other station's.
struct DirectionState {
    uint8_t lastFlushed = NoSequence;  // N(S) of the frame last written out
    int32_t lost = 0;                  // gaps met while writing out ("Verlust")
    int32_t grossBytes = 0;            // body bytes of every frame taken ("brutto")
    int32_t grossFrames = 0;
    int32_t netBytes = 0;  // body bytes of frames that were no repeats ("netto")
    int32_t netFrames = 0;
    bool delivered = false;  // some body of this direction has been written out
    // N(S) of the numbered body written last (UI frames between do not
    // count); NoSequence before the first.
    uint8_t lastNumberedFlushed = NoSequence;
    // The modulus of the numbers: 8, or 128 once an I frame of a modulo-128
    // link came. The ring keeps its eight places either way.
    uint8_t modulus = 8;
    std::array<FrameSlot, RingPlaces> slots{};
};

// The start-line form that began a bulletin capture (see bulletin.h).
enum class BulletinForm : uint8_t { None = 0, One = 1, Two = 2 };
// Where a form 2 capture stands: in the bulletin's header lines, which end
// at the first empty line, or in its body.
enum class BulletinPhase : uint8_t { None = 0, Header = 1, Body = 2 };

// The bulletin detector of one connection.
struct BulletinState {
    int32_t datePos = 0;     // 1-based position of the date in the start line
    int32_t sizeEndPos = 0;  // 1-based position where the byte count ends
    int32_t byteCount = 0;   // characters captured, 2 more per line for its line end
    int32_t remaining = 0;   // characters still expected
    Str255 pendingLine;      // unfinished last line of the previous body
    FileHeaderInfo header;
    BulletinForm kind = BulletinForm::None;     // the form of the running capture
    BulletinPhase phase = BulletinPhase::None;  // form 2 only
    int32_t lineCount = 0;                      // lines captured, the start line being line 1
    Text<80> tempBaseName;                      // "$mspy$" + n; the capture goes to this + ".$DT"
    uint16_t captureNumber = 0;                 // that n
    bool active = false;
    // A line could not be appended to the capture file: the bulletin is
    // not whole, and is not stored (the next copy is).
    bool damaged = false;
};

struct Connection {
    // Frames the spy had handled when this connection last took one; the
    // smallest is the least recently active connection.
    uint64_t lastActivity = 0;
    int32_t connectionId = 0;  // 0: the slot is free
    Text<80> spyFileName;
    Text<9> firstSource;
    Text<9> firstDestination;
    // The headings were written to the spy file when the connection was
    // opened: only then are its bodies written there.
    bool fileReady = false;
    // The pair has carried a numbered (I) frame: a session, which is kept
    // in the table while pairs that only sent UI frames can make room.
    bool carriedIFrame = false;
    // Its spy file was looked for while Spy was on (found, made, or not to
    // be had): a pair opened while Spy was off looks once Spy is on.
    bool spyFileLooked = false;
    BulletinState bulletin;
    std::array<DirectionState, 2> directions{};
};

// Frees a slot: the connection made anew in its place, every field at its
// first value. A pair is opened and another one closed for nearly every
// frame on a busy channel, and assigning a blank record would copy each of
// its texts; made in place, the texts only take their empty lengths.
static_assert(std::is_trivially_destructible_v<Connection>);
inline void clearConnection(Connection& c) { ::new (static_cast<void*>(&c)) Connection; }

struct ConnectionTable {
    std::array<Connection, ConnectionSlots> slots{};
    // Slots are numbered 1..20.
    Connection& slot(int n) { return slots[static_cast<std::size_t>(n - 1)]; }
    const Connection& slot(int n) const { return slots[static_cast<std::size_t>(n - 1)]; }
};

// What waits to be written to one connection's spy file. It stays while
// the file cannot be opened.
struct SpyFileBuffer {
    uint16_t pending = 0;
    std::array<uint8_t, 4096> bytes{};
};

// The spy files' writing: each connection's bytes wait in its own buffer,
// and the one spy file kept open is that of the connection written last.
struct SpyFiles {
    int fd = -1;
    int slot = 0;  // the connection the open file belongs to; 0 = none
    std::array<SpyFileBuffer, ConnectionSlots> waiting{};  // slot n is waiting[n - 1]
    // Bytes of spy text lost: they found their buffer full while its file
    // could not be opened, or waited when their connection was closed and
    // its file still could not be opened.
    uint64_t droppedBytes = 0;
};

// One place per ring place of every connection: slot s (1..20), direction
// d and N(S) k use place ((s - 1) * 2 + d) * 8 + k.
struct BodyPool {
    static constexpr int Places = ConnectionSlots * 2 * RingPlaces;
    std::array<std::array<uint8_t, SpyBodyMax>, Places> bodies{};
    uint8_t* place(int slot, int direction, int k) {
        return bodies[static_cast<std::size_t>(((slot - 1) * 2 + direction) * RingPlaces + k)].data();
    }
};

struct SpyState {
    ConnectionTable connections;
    int16_t openSpyCount = 0;  // slots in use
    int16_t lastSpySlot = 0;   // slot of the connection that took the most recent frame
    int32_t bulletinsStarted = 0;
    int32_t bulletinsMailed = 0;
    uint64_t framesHandled = 0;
    // "SPY" was made or found this run: it is made again only when a spy
    // file cannot be created because it is gone.
    bool spyDirectoryKnown = false;
    // Capture names below this number were taken when last tried: a
    // capture that is not stored keeps its file, and a long run would
    // otherwise try every one of them for each new capture. A capture
    // file deleted once its bulletin is stored lowers it again.
    uint16_t firstFreeCapture = 1;
    SpyFiles files;
    BodyPool pool;
};

// What the spy works with besides its own state. The program's title and
// version stand in every new spy file's heading. The mail store's data
// files kept open give way when the spy finds no file handle left (none
// when the spy runs alone). Write errors of spy files, the spy index and
// bulletin captures are counted and named once a run.
struct SpyEnv {
    DataDir& dir;
    Console& con;
    Settings& settings;
    StatusHooks& status;
    BulletinSink& bulletins;
    const Text<90>& programTitle;
    const Text<90>& programVersion;
    MailState* mail = nullptr;
    FileFaults* faults = nullptr;  // where write errors are counted and named (null: nowhere)
};

// Counts a write error of the file `name` and names it once a run.
inline void noteWriteError(const SpyEnv& env, std::string_view name, int error) {
    if (env.faults) reportWriteError(*env.faults, env.con, env.settings.Farbe_Fehler, name, error);
}
