// The frame database (--db): every frame the run shows goes into an SQLite
// file in WAL mode — its time, port, addresses with the path and its H bits,
// control field, PID, information bytes, damage, and for APRS packets the
// decoded fields — and a table of the stations heard is kept current.
//
// The receive loop only copies each frame into a bounded queue (FrameQueue);
// a writer thread of its own takes them out in one transaction a second, or
// every 5,000 frames, with prepared statements. While the database is busy,
// locked or the disk is full the frames wait in the queue and the write is
// tried again each second; beyond its bound the oldest are dropped and
// counted. Older frames are removed in small steps once an hour (--db-days);
// the stations keep their rows.
//
// The schema carries its version in PRAGMA user_version; a file of an older
// version is brought up to this one when it is opened, one of a newer
// version is refused.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serve/frame_queue.h"
#include "serve/heard_stations.h"
#include "serve/message_box.h"
#include "util/str255.h"

struct sqlite3;
struct sqlite3_stmt;
class StationBatch;

struct DatabaseOptions {
    bool enabled = false;
    std::string path;  // as given; relative to the directory the program was started in
    int days = 90;     // frames older than this are removed; 0 keeps everything
};

// The version of the schema this program writes.
constexpr int DatabaseSchemaVersion = 1;

// Frames written in one transaction at most.
constexpr std::size_t DatabaseBatchFrames = 5000;

class FrameDatabase {
public:
    explicit FrameDatabase(DatabaseOptions options, std::size_t queueCapacity = FrameQueue::DefaultCapacity);
    ~FrameDatabase();
    FrameDatabase(const FrameDatabase&) = delete;
    FrameDatabase& operator=(const FrameDatabase&) = delete;

    // Loads libsqlite3, opens or creates the file, brings its schema up to
    // date and prepares the statements. False and the reason (for exit 69)
    // when the file cannot be opened or created, is no database, or holds a
    // newer version.
    bool open(std::string& error);
    // The writer thread.
    void start();
    // Writes what waits (one more try when the database fails) and ends the
    // writer thread; the lines of what could not be written are posted.
    void stop();

    // --- the receive loop ----------------------------------------------------
    FrameQueue& queue() { return queue_; }
    // A line for the console: the writer's failures and recoveries, and a
    // full queue; false when there is none.
    bool takeMessage(Str255& line);
    // Whether the last write went through (a file read at full speed waits
    // for room in the queue only then).
    bool writing() const { return !failing_.load(std::memory_order_relaxed); }

    uint64_t framesStored() const { return stored_.load(std::memory_order_relaxed); }
    uint64_t queueDropped() const { return queue_.dropped(); }
    std::size_t queueSize() const { return queue_.size(); }
    const std::string& path() const { return options_.path; }

private:
    void run();
    // One transaction of at most DatabaseBatchFrames frames; false when it
    // failed (the frames stay queued).
    bool writeBatch();
    bool insertFrame(const QueuedFrame& q);
    // The stations of the transaction, each once.
    bool writeStations();
    void removeOldFrames(int64_t nowMicros);
    bool exec(const char* sql);
    std::string lastError() const;
    void failed(const std::string& what);
    void recovered();

    DatabaseOptions options_;
    FrameQueue queue_;
    MessageBox messages_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insertFrame_ = nullptr;
    sqlite3_stmt* upsertStation_ = nullptr;
    sqlite3_stmt* removeOld_ = nullptr;
    std::thread writer_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failing_{false};
    std::atomic<uint64_t> stored_{0};
    // Old frames are being removed, until this many microseconds.
    int64_t removeBefore_ = 0;
    int64_t nextRetentionMs_ = 0;
    // What the loop says of dropped frames; the count comes at the end.
    DropReport drops_;
    bool stopped_ = false;
    // The frames being written, copied out of the queue a block at a time
    // (the writer's own), and their stations summed up.
    std::unique_ptr<QueuedFrame[]> block_;
    std::unique_ptr<StationBatch> stations_;
};

// --- reading the database (the web view) -------------------------------------

// Stations of the stations table, a page of StationsPerPage in the order
// asked; heard as the web view's in-memory list holds them.
constexpr int StationsPerPage = 1000;

enum class StationColumn : uint8_t { Call, First, Last, Frames, Bytes, Port, Distance };

struct StationQuery {
    StationColumn order = StationColumn::Last;
    bool descending = true;
    int page = 0;  // from 0
    // Distance: from this point (degrees); stations without a position
    // come last either way.
    double fromLatitude = 0, fromLongitude = 0;
};

struct StationPage {
    std::vector<HeardStation> stations;
    int64_t total = 0;  // rows of the table
};

// The channel's load by hour for the last `hours` hours up to `endMicros`:
// frames, damaged frames, AX.25 bytes, per KISS port (for the airtime).
struct LoadHour {
    int64_t hour = 0;  // hours since 1970 (UTC)
    uint32_t frames = 0, damaged = 0;
    uint64_t bytes = 0;
    uint64_t airMicros = 0;
};

class DatabaseReader {
public:
    explicit DatabaseReader(std::string path) : path_(std::move(path)) {}
    // False and the reason when the file cannot be read.
    bool stations(const StationQuery& query, StationPage& out, std::string& error) const;
    // air: the bit rate of each KISS port.
    bool loadByHour(int64_t endMicros, int hours, const uint32_t* airBaud, std::vector<LoadHour>& out,
                    std::string& error) const;

private:
    std::string path_;
};
