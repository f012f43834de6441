// The mail store's state and the environment it works in.
//
// `MailState` holds everything the broadcast reception and the mail store
// keep between frames: the three broadcast slots, the bulletin-ID log, the
// random source that picks a slot to give up, and the two counters of
// status page 1. It is a plain value (a fresh one is all zero, the log
// closed) with fixed tables only: nothing in it grows with what arrives.
//
// `MailEnv` is what the store reaches for each call: the data directory,
// the console, the settings, the status window, the local time of the frame
// being handled (it names the day index), the program's title and version
// for the mail header, where file writes go and where their errors are
// reported, and the monotonic clock, by which a slot's state is written at
// most once a second while its file is received.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>

#include "config/settings.h"
#include "decoders/file_header.h"
#include "platform/file_faults.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/status_hooks.h"
#include "platform/text_screen.h"
#include "util/local_time.h"
#include "util/str255.h"

// Bytes of a broadcast file already written, both ends inclusive.
struct ReceivedRange {
    int32_t start = 0;
    int32_t end = 0;
};

constexpr int SlotCount = 3;
constexpr int MaxRanges = 30;

// The reassembly state of one broadcast file. A slot whose fileNumber is 0
// is free. Its state file (basePath + ".$WR") holds the same fields as a
// 345-byte record; see broadcast.h.
struct BroadcastSlot {
    int32_t chunkOffset = 0;  // offset of the most recent chunk
    int32_t chunkLength = 0;  // its data length
    int32_t fileNumber = 0;
    uint8_t lastChunk = 0;  // 1 when the most recent frame ended the file
    // The source callsign of the most recent frame, whole (the state file
    // keeps its first 8 characters; every frame sets it again).
    Text<40> station;
    Text<80> basePath;        // "BBS/" + the file number as 8 hex digits
    uint16_t rangeCount = 0;  // valid entries of ranges: sorted, apart, not touching
    std::array<ReceivedRange, MaxRanges> ranges{};
    // The file header read from the data file once it was whole (kept in
    // memory only, so that it is not read again for every chunk; a chunk
    // written over its bytes forgets it).
    bool headerKnown = false;
    FileHeaderInfo header;
    // The data file, open for reading and writing from the slot's first
    // chunk until the file is handed to the mail writer or the slot is
    // given up (-1: not open). Every chunk is written through at once.
    int dataFd = -1;
    // The state file was read when the data file was first opened (its
    // ranges taken, or none when it was missing or could not be believed):
    // from then on the ranges above are the truth about the data file, and
    // giving the slot up writes them back.
    bool stateRead = false;
    // A state file of this file is on disk (read at the first open, or
    // written since).
    bool stateOnDisk = false;
    // Chunks were written since the state file was last written.
    bool stateDirty = false;
    // Chunks were written since the data file was last flushed to the disk.
    bool dataUnsynced = false;
    // The monotonic time (ms) the state file was last written, or the slot
    // taken: it is written again a second after that at the earliest.
    int64_t savedAtMs = 0;
    // The data file's size as this run knows it (for the bound on partial files).
    int64_t dataSize = 0;
};

// The state of a slot is written at most this often while its file is received.
constexpr int64_t StateSaveIntervalMs = 1000;

// Slots of the bulletin-ID hash: a record's place in the file under the
// hash of its ID. Lookups confirm a hit by reading the record, so the file
// stays the truth; once the table is full, records beyond it are scanned.
constexpr std::size_t BidHashSlots = 16384;
constexpr int32_t BidHashMaxRecords = 12288;  // three quarters of the slots

struct BidHashEntry {
    uint32_t hash = 0;
    int32_t recordPlusOne = 0;  // 0: empty
};

// The bulletin-ID log "BBS/BID.MON": opened on first use, kept open.
struct BidLog {
    int fd = -1;
    int32_t records = 0;  // whole 26-byte records in the file
    int32_t hashed = 0;   // records 0 .. hashed-1 are in the table
    int32_t entries = 0;  // used slots of the table
    std::array<BidHashEntry, BidHashSlots> table{};

    bool isOpen() const { return fd >= 0; }
};

// Where the search for a free mail file name starts for one category and
// one beginning of bulletin IDs (the 7 characters the names are made of):
// the names below `next` were all taken when they were last tried, so a
// long-running store does not try hundreds of taken names for every mail.
// An entry is trusted for a minute from the search that began at 1; then
// the search begins at 1 again and finds names deleted by hand meanwhile.
struct MailNameHint {
    Text<40> category;
    Text<7> idStart;
    int32_t next = 0;       // 0: the entry is free
    int32_t checkedAt = 0;  // the frame's time (unixSecondsNow) of that search
    uint32_t lastUse = 0;   // the least recently used entry is replaced
};

constexpr int MailNameHints = 16;
constexpr int32_t MailNameHintSeconds = 60;

// One data file of a partial broadcast file, as the last look through
// "BBS" found it.
struct PartialFileSeen {
    int32_t fileNumber = 0;
    int64_t modifiedNs = 0;  // the data file's modification time
    int64_t size = 0;
    bool gone = false;  // removed, changed since, or complete: no longer a candidate
};

// The partial broadcast files in "BBS" (data files BBS/<8 hex digits>.$DT
// with their state files) and the bounds on them (--partial-files,
// --partial-mb; 0: no bound). They are counted at start and kept up to date
// as files are made, grow, complete and are removed; beyond a bound the one
// whose data file was modified longest ago goes. `oldest` holds the oldest
// data files of the last look through "BBS", oldest first: files made or
// changed since are newer than any of them, so the first of them still
// unchanged is the oldest of all.
struct PartialFiles {
    static constexpr std::size_t Remembered = 1024;
    int64_t maxFiles = 1000;
    int64_t maxBytes = int64_t(64) << 20;
    int64_t files = 0;
    int64_t bytes = 0;
    int64_t removed = 0;  // removed in this run
    // Nothing could be removed when last tried: not tried again until a
    // file is made or a slot given up.
    bool stuck = false;
    std::array<PartialFileSeen, Remembered> oldest{};
    std::size_t oldestCount = 0;
    bool bounded() const { return maxFiles > 0 || maxBytes > 0; }
};

struct MailState {
    std::array<BroadcastSlot, SlotCount> slots{};  // slot n is slots[n - 1]
    BidLog bidLog;
    std::array<MailNameHint, MailNameHints> nameHints{};
    uint32_t nameHintUses = 0;
    std::mt19937 random;              // seeded at start-up from the clock
    int32_t broadcastFrameCount = 0;  // frames taken with a good CRC
    int32_t broadcastMailCount = 0;   // broadcast files stored as mail
    PartialFiles partial;
    // Broadcast files whose slot was given up for another file before they
    // were complete, and bulletins the mail writer could not store (both
    // shown by the web view's metrics only).
    int32_t broadcastGivenUp = 0;
    int32_t mailsNotStored = 0;
};

struct MailEnv {
    DataDir& dir;
    Console& con;
    Settings& settings;
    StatusHooks& status;
    LocalTime now;
    std::string_view programTitle;    // "Vesk/Dos/KISS"
    std::string_view programVersion;  // "9.11.96 960726"
    FileWriter* writer = nullptr;     // null: the system's write
    FileFaults* faults = nullptr;     // where write errors are counted and named (null: nowhere)
    int64_t monotonicMs = 0;          // the monotonic clock now (when states are due)
};

// What the program's top hands the mail store, once: an environment is made
// of it for each call, at the time of that call's frame.
struct MailReach {
    DataDir& dir;
    Console& con;
    Settings& settings;
    StatusHooks& status;
    const Text<90>& programTitle;
    const Text<90>& programVersion;
    FileFaults* faults = nullptr;
    const Clock* clock = nullptr;
    MailEnv at(const LocalTime& now) const {
        return MailEnv{dir,
                       con,
                       settings,
                       status,
                       now,
                       programTitle.view(),
                       programVersion.view(),
                       nullptr,
                       faults,
                       clock ? clock->monotonicMs() : 0};
    }
};

// Writes all n bytes through the environment's writer.
inline bool storeWrite(const MailEnv& env, int fd, const void* data, std::size_t n) {
    return env.writer ? env.writer->write(fd, data, n) : writeAll(fd, data, n);
}

// Counts a write error of the file `name` and names it once a run.
inline void noteWriteError(const MailEnv& env, std::string_view name, int error) {
    if (env.faults) reportWriteError(*env.faults, env.con, env.settings.Farbe_Fehler, name, error);
}
