#include "serve/frame_database.h"

#include <chrono>
#include <cstring>

#include "decoders/aprs.h"
#include "decoders/json_line.h"
#include "serve/sqlite_library.h"
#include "serve/web_options.h"
#include "serve/web_pages.h"
#include "util/helpers.h"
#include "util/utf8.h"

namespace {

// The schema, version by version: step k brings a file of version k to
// version k + 1. A new file (version 0, no tables) runs them all.
constexpr const char* SchemaSteps[] = {
    // Version 1.
    "CREATE TABLE frames ("
    " id INTEGER PRIMARY KEY,"
    " time_us INTEGER NOT NULL,"  // arrival, microseconds since 1970 (UTC)
    " port INTEGER NOT NULL,"     // KISS port
    " kiss TEXT NOT NULL,"        // data, smack or command
    " length INTEGER NOT NULL,"   // AX.25 bytes (after the command byte, SMACK check bytes not counted)
    " damaged INTEGER NOT NULL,"  // 0 or 1
    " damage TEXT,"               // what is damaged (address_cut, bad_callsign, ...)
    " source TEXT,"
    " destination TEXT,"
    " path TEXT,"     // digipeaters, a * after each that has repeated (H bit)
    " control TEXT,"  // I, RR, UI, SABM, ...
    " ns INTEGER,"
    " nr INTEGER,"
    " poll_final INTEGER,"
    " pid INTEGER,"
    " info BLOB,"            // the information field
    " raw BLOB,"             // a damaged frame or KISS command: its bytes after the command byte
    " aprs_type TEXT,"       // position, mic_e, object, item, message, status, weather, ...
    " aprs_latitude REAL,"   // degrees, north positive
    " aprs_longitude REAL,"  // degrees, east positive
    " aprs_symbol TEXT,"     // table and code
    " aprs_course INTEGER,"  // degrees
    " aprs_speed_knots INTEGER,"
    " aprs_altitude_ft INTEGER,"
    " aprs_comment TEXT,"
    " aprs_name TEXT,"       // object or item
    " aprs_addressee TEXT,"  // message
    " aprs_message TEXT,"    // message, bulletin, telemetry parameters
    " aprs_weather TEXT,"    // JSON, as the JSON lines write it
    " aprs_telemetry TEXT"   // JSON
    ");"
    "CREATE INDEX frames_time ON frames(time_us);"
    "CREATE INDEX frames_source ON frames(source, time_us);"
    "CREATE TABLE stations ("
    " call TEXT PRIMARY KEY,"
    " first_heard_us INTEGER NOT NULL,"
    " last_heard_us INTEGER NOT NULL,"
    " frames INTEGER NOT NULL,"
    " bytes INTEGER NOT NULL,"
    " last_port INTEGER NOT NULL,"
    " last_destination TEXT NOT NULL,"
    " last_path TEXT NOT NULL,"
    " latitude REAL,"
    " longitude REAL,"
    " symbol TEXT,"
    " position_us INTEGER,"
    " comment TEXT"
    ") WITHOUT ROWID;"
    "CREATE INDEX stations_last ON stations(last_heard_us);",
};
static_assert(std::size(SchemaSteps) == DatabaseSchemaVersion);

constexpr const char* InsertFrameSql =
    "INSERT INTO frames(time_us, port, kiss, length, damaged, damage, source, destination, path, control,"
    " ns, nr, poll_final, pid, info, raw, aprs_type, aprs_latitude, aprs_longitude, aprs_symbol, aprs_course,"
    " aprs_speed_knots, aprs_altitude_ft, aprs_comment, aprs_name, aprs_addressee, aprs_message,"
    " aprs_weather, aprs_telemetry)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21,"
    " ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29)";

// A station's frames of one transaction at once: ?1 call, ?2 first heard,
// ?3 last heard, ?4 frames, ?5 bytes, ?6 port, ?7 destination, ?8 path (of
// the last frame), ?9 latitude, ?10 longitude, ?11 symbol, ?12 its time,
// ?13 comment (of the last frame with an own position; NULL without one).
constexpr const char* UpsertStationSql =
    "INSERT INTO stations(call, first_heard_us, last_heard_us, frames, bytes, last_port, last_destination,"
    " last_path, latitude, longitude, symbol, position_us, comment)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"
    " ON CONFLICT(call) DO UPDATE SET"
    " first_heard_us = min(first_heard_us, excluded.first_heard_us),"
    " last_heard_us = max(last_heard_us, excluded.last_heard_us),"
    " frames = frames + excluded.frames, bytes = bytes + excluded.bytes,"
    " last_port = excluded.last_port, last_destination = excluded.last_destination,"
    " last_path = excluded.last_path,"
    " latitude = coalesce(excluded.latitude, latitude), longitude = coalesce(excluded.longitude, longitude),"
    " symbol = coalesce(excluded.symbol, symbol), position_us = coalesce(excluded.position_us, position_us),"
    " comment = CASE WHEN excluded.latitude IS NULL THEN comment ELSE excluded.comment END";

// Old frames go in steps of this many rows, each its own short transaction.
constexpr int RetentionStepRows = 1000;
constexpr int RetentionStepsPerSecond = 10;
constexpr const char* RemoveOldSql =
    "DELETE FROM frames WHERE id IN (SELECT id FROM frames WHERE time_us < ?1 ORDER BY time_us LIMIT 1000)";

constexpr int64_t RetentionIntervalMs = 3600 * 1000;
constexpr int WriteIntervalMs = 1000;

int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Texts of one frame's row, in buffers of the writer's own.
struct RowTexts {
    char source[9];
    char comment[512], name[64], addressee[64], message[512];
    char weather[1024], telemetry[512];
    char symbol[2];
};

std::size_t pathText(const Ax25Frame& f, char* out) {
    std::size_t n = 0;
    for (int k = 0; k < f.digipeaterCount; ++k) {
        if (k > 0) out[n++] = ',';
        n += f.digipeaters[k].text(out + n);
        if (f.digipeaters[k].cBit) out[n++] = '*';
    }
    return n;
}

class Binder {
public:
    explicit Binder(sqlite3_stmt* s) : s_(s) {}
    void integer(int i, int64_t v) { sqlite().bind_int64(s_, i, v); }
    void real(int i, double v) { sqlite().bind_double(s_, i, v); }
    void text(int i, const char* t, std::size_t n) {
        sqlite().bind_text(s_, i, t, static_cast<int>(n), SQLITE_STATIC);
    }
    void text(int i, std::string_view t) { text(i, t.data(), t.size()); }
    void blob(int i, const ByteReader& b) {
        // An empty field is an empty BLOB, not NULL.
        static const uint8_t none = 0;
        sqlite().bind_blob(s_, i, b.size() ? b.data() : &none, static_cast<int>(b.size()), SQLITE_STATIC);
    }
    void null(int i) { sqlite().bind_null(s_, i); }
    template <class T>
    void value(int i, const AprsValue<T>& v) {
        if (v.valid())
            integer(i, v.value);
        else
            null(i);
    }
    bool run() {
        const int rc = sqlite().step(s_);
        sqlite().reset(s_);
        sqlite().clear_bindings(s_);
        return rc == SQLITE_DONE;
    }

private:
    sqlite3_stmt* s_;
};

// A text of the packet as UTF-8 in `out`.
std::string_view packetText(const ByteReader& info, AprsSpan span, char* out, std::size_t room) {
    if (span.empty() || span.offset >= info.size()) return {};
    const std::size_t n = info.size() - span.offset < span.length ? info.size() - span.offset : span.length;
    return std::string_view(out, copyAsUtf8(ByteReader(info.data() + span.offset, n), out, room));
}

bool isMessageKind(AprsKind k) {
    switch (k) {
        case AprsKind::Message:
        case AprsKind::Ack:
        case AprsKind::Reject:
        case AprsKind::Bulletin:
        case AprsKind::Announcement:
        case AprsKind::TelemetryNames:
        case AprsKind::TelemetryUnits:
        case AprsKind::TelemetryEquations:
        case AprsKind::TelemetryBits:
            return true;
        default:
            return false;
    }
}

void bindAprs(Binder& b, const Ax25Frame& f, const AprsRecord& r, RowTexts& t) {
    b.text(17, aprsKindCode(r.kind));
    if (r.position.state == AprsField::Valid) {
        b.real(18, r.position.latitude / 600000.0);
        b.real(19, r.position.longitude / 600000.0);
    }
    t.symbol[0] = r.position.symbolTable;
    t.symbol[1] = r.position.symbolCode;
    if (r.position.symbolCode) b.text(20, t.symbol, 2);
    b.value(21, r.course);
    b.value(22, r.speed);
    b.value(23, r.altitude);
    const std::string_view text = isMessageKind(r.kind)
                                      ? packetText(f.info, r.text, t.message, sizeof t.message)
                                      : packetText(f.info, r.text, t.comment, sizeof t.comment);
    if (!r.text.empty()) b.text(isMessageKind(r.kind) ? 27 : 24, text);
    if (!r.name.empty()) b.text(25, packetText(f.info, r.name, t.name, sizeof t.name));
    if (!r.addressee.empty()) b.text(26, packetText(f.info, r.addressee, t.addressee, sizeof t.addressee));
    if (r.weather.present) {
        JsonWriter w(t.weather, sizeof t.weather);
        writeJsonWeather(w, r.weather);
        if (!w.overflowed()) b.text(28, t.weather, w.size());
    }
    if (r.kind == AprsKind::Telemetry) {
        JsonWriter w(t.telemetry, sizeof t.telemetry);
        writeJsonTelemetry(w, f.info, r.telemetry);
        if (!w.overflowed()) b.text(29, t.telemetry, w.size());
    }
}

std::string_view kissText(const Ax25Frame& f) {
    if (f.kind == FrameKind::KissCommand) return "command";
    return f.smack ? "smack" : "data";
}

// Frames copied out of the queue at a time.
constexpr std::size_t FrameBlock = 64;

}  // namespace

// The stations of one transaction, each summed up from its frames as the
// per-frame rows would have it: first and last heard, frames and bytes,
// port, destination and path of its last frame, and the last own position
// with its symbol, time and comment. Written once per transaction. Its
// entries are allocated once and touched as they fill; a transaction has
// at most DatabaseBatchFrames stations.
class StationBatch {
public:
    struct Entry {
        char call[9];
        uint8_t callLength;
        uint8_t port;
        uint8_t destinationLength;
        uint8_t pathLength;
        uint8_t commentLength;
        bool position;
        bool symbolSet;
        int64_t first, last, frames, bytes;
        double latitude, longitude;
        int64_t positionTime;
        char destination[9];
        char symbol[2];
        char path[MaxDigipeaters * 10];
        char comment[HeardCommentMax * 3];
    };

    StationBatch() : entries_(new Entry[DatabaseBatchFrames]) { index_.fill(-1); }

    void clear() {
        if (count_ == 0) return;
        index_.fill(-1);
        count_ = 0;
    }
    std::size_t count() const { return count_; }
    const Entry& at(std::size_t i) const { return entries_[i]; }

    // The station's entry, new (first heard at `time`) when it has none yet.
    Entry& heard(std::string_view call, int64_t time) {
        std::size_t h = 2166136261u;
        for (char c : call) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        for (h &= Buckets - 1;; h = (h + 1) & (Buckets - 1)) {
            const int16_t i = index_[h];
            if (i < 0) break;
            Entry& e = entries_[static_cast<std::size_t>(i)];
            if (std::string_view(e.call, e.callLength) == call) return e;
        }
        index_[h] = static_cast<int16_t>(count_);
        Entry& e = entries_[count_++];
        e.callLength = static_cast<uint8_t>(call.copy(e.call, sizeof e.call));
        e.first = e.last = time;
        e.frames = e.bytes = 0;
        e.position = e.symbolSet = false;
        return e;
    }

private:
    static constexpr std::size_t Buckets = 8192;  // a power of two above DatabaseBatchFrames
    static_assert(Buckets > DatabaseBatchFrames);
    std::unique_ptr<Entry[]> entries_;
    std::array<int16_t, Buckets> index_;
    std::size_t count_ = 0;
};

// --- FrameDatabase ----------------------------------------------------------

FrameDatabase::FrameDatabase(DatabaseOptions options, std::size_t queueCapacity)
    : options_(std::move(options)),
      queue_(queueCapacity),
      block_(new QueuedFrame[FrameBlock]),
      stations_(std::make_unique<StationBatch>()) {}

FrameDatabase::~FrameDatabase() {
    stop();
    if (!db_) return;
    for (sqlite3_stmt* s : {insertFrame_, upsertStation_, removeOld_})
        if (s) sqlite().finalize(s);
    sqlite().close_v2(db_);
}

std::string FrameDatabase::lastError() const {
    return db_ ? std::string(sqlite().errmsg(db_)) : std::string("out of memory");
}

bool FrameDatabase::exec(const char* sql) {
    return sqlite().exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool FrameDatabase::open(std::string& error) {
    const std::string name = "--db " + options_.path + ": ";
    std::string why;
    if (!loadSqliteLibrary(why)) {
        error = name + why;
        return false;
    }
    const SqliteLibrary& q = sqlite();
    if (q.open_v2(options_.path.c_str(), &db_,
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        error = name + lastError();
        return false;
    }
    q.busy_timeout(db_, 200);
    // Reading the version is the first read of the file: one that is no
    // database fails here.
    sqlite3_stmt* s = nullptr;
    int version = -1;
    if (q.prepare_v2(db_, "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK && q.step(s) == SQLITE_ROW)
        version = static_cast<int>(q.column_int64(s, 0));
    if (s) q.finalize(s);
    if (version < 0) {
        error = name + lastError();
        return false;
    }
    if (version > DatabaseSchemaVersion) {
        error = name + "made by a newer veskterm (schema version " + std::to_string(version) +
                ", this one writes " + std::to_string(DatabaseSchemaVersion) + ")";
        return false;
    }
    if (version == 0) {
        // A version-0 file must be empty: another program's tables are left alone.
        int tables = -1;
        if (q.prepare_v2(db_, "SELECT count(*) FROM sqlite_schema", -1, &s, nullptr) == SQLITE_OK &&
            q.step(s) == SQLITE_ROW)
            tables = static_cast<int>(q.column_int64(s, 0));
        if (s) q.finalize(s);
        if (tables != 0) {
            error = name + (tables < 0 ? lastError() : "holds tables of another program");
            return false;
        }
    }
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL")) {
        error = name + lastError();
        return false;
    }
    // Every step of the schema and its version in one transaction: a file
    // is brought up whole or left as it was.
    if (version < DatabaseSchemaVersion) {
        bool ok = exec("BEGIN IMMEDIATE");
        for (int v = version; ok && v < DatabaseSchemaVersion; ++v) ok = exec(SchemaSteps[v]);
        ok = ok && exec(("PRAGMA user_version=" + std::to_string(DatabaseSchemaVersion)).c_str());
        if (!ok || !exec("COMMIT")) {
            error = name + lastError();
            exec("ROLLBACK");
            return false;
        }
    }
    if (q.prepare_v2(db_, InsertFrameSql, -1, &insertFrame_, nullptr) != SQLITE_OK ||
        q.prepare_v2(db_, UpsertStationSql, -1, &upsertStation_, nullptr) != SQLITE_OK ||
        q.prepare_v2(db_, RemoveOldSql, -1, &removeOld_, nullptr) != SQLITE_OK) {
        error = name + lastError();
        return false;
    }
    return true;
}

void FrameDatabase::start() {
    if (!db_ || writer_.joinable()) return;
    writer_ = std::thread([this] { run(); });
}

void FrameDatabase::stop() {
    if (!writer_.joinable()) return;
    stopping_.store(true);
    queue_.wake();
    writer_.join();
    stopped_ = true;
}

bool FrameDatabase::takeMessage(Str255& line) {
    if (messages_.take(line)) return true;
    Str255 output = "Datenbank ";
    appendText(output, options_.path);
    return drops_.take(queue_, output.view(), "es wird wieder geschrieben", writing(), stopped_,
                       monotonicMs(), line);
}

void FrameDatabase::failed(const std::string& what) {
    if (failing_.exchange(true)) return;
    Str255 line = "Datenbank ";
    appendText(line, options_.path);
    appendText(line, ": ");
    appendText(line, what);
    appendText(line, " - neuer Versuch jede Sekunde");
    messages_.post(line);
}

void FrameDatabase::recovered() {
    if (!failing_.exchange(false)) return;
    Str255 line = "Datenbank ";
    appendText(line, options_.path);
    appendText(line, ": wieder geschrieben");
    messages_.post(line);
}

void FrameDatabase::run() {
    nextRetentionMs_ = monotonicMs();
    int64_t nextWriteMs = monotonicMs() + WriteIntervalMs;
    for (;;) {
        const bool stopping = stopping_.load();
        const int64_t now = monotonicMs();
        if (!stopping && queue_.size() < DatabaseBatchFrames && now < nextWriteMs) {
            queue_.waitFor(DatabaseBatchFrames, static_cast<int>(nextWriteMs - now));
            continue;
        }
        // A second has passed, a batch is full, or the program ends.
        bool ok = true;
        while (ok && queue_.size() > 0) {
            ok = writeBatch();
            if (!stopping && queue_.size() < DatabaseBatchFrames) break;
        }
        if (ok) removeOldFrames(nowMicros());
        nextWriteMs = monotonicMs() + WriteIntervalMs;
        if (stopping) break;
    }
    if (queue_.size() > 0) {
        Str255 line = "Datenbank ";
        appendText(line, options_.path);
        appendText(line, ": ");
        appendText(line, std::to_string(queue_.size()));
        appendText(line, " Frames nicht geschrieben");
        messages_.post(line);
    }
}

bool FrameDatabase::writeBatch() {
    if (!exec("BEGIN IMMEDIATE")) {
        failed(lastError());
        return false;
    }
    stations_->clear();
    uint64_t first = queue_.head();
    uint64_t number = first;
    bool firstRead = false;
    std::size_t written = 0;
    uint64_t skipped = 0;  // dropped between two blocks before they were read
    bool ok = true;
    while (ok && written < DatabaseBatchFrames) {
        const std::size_t room = std::min(FrameBlock, DatabaseBatchFrames - written);
        const uint64_t wanted = number;
        const std::size_t n = queue_.read(number, block_.get(), room);
        if (firstRead) skipped += number - wanted;
        if (n == 0) break;
        if (!firstRead) {
            first = number;
            firstRead = true;
        }
        for (std::size_t i = 0; ok && i < n; ++i) ok = insertFrame(block_[i]);
        number += n;
        written += n;
    }
    ok = ok && writeStations() && exec("COMMIT");
    if (!ok) {
        const std::string why = lastError();
        if (!sqlite().get_autocommit(db_)) exec("ROLLBACK");
        failed(why);
        return false;
    }
    queue_.release(first, number, skipped);
    stored_.fetch_add(written, std::memory_order_relaxed);
    recovered();
    return true;
}

bool FrameDatabase::insertFrame(const QueuedFrame& q) {
    Ax25Frame f;
    q.read(f);
    RowTexts t;
    Binder b(insertFrame_);
    b.integer(1, q.reading.unixMicros);
    b.integer(2, f.port);
    b.text(3, kissText(f));
    b.integer(4, static_cast<int64_t>(f.length));
    const bool damaged = f.kind == FrameKind::Data && !f.whole();
    b.integer(5, damaged ? 1 : 0);
    if (!f.whole()) {
        if (damaged) b.text(6, damageCode(f.damage));
        b.blob(16, f.ax25);
        return b.run();
    }
    AprsRecord aprs;
    const bool isAprs = parseAprsFrame(f, aprs);
    StationBatch::Entry& st =
        stations_->heard(std::string_view(t.source, f.source.text(t.source)), q.reading.unixMicros);
    b.text(7, st.call, st.callLength);
    st.destinationLength = static_cast<uint8_t>(f.destination.text(st.destination));
    b.text(8, st.destination, st.destinationLength);
    st.pathLength = static_cast<uint8_t>(pathText(f, st.path));
    b.text(9, st.path, st.pathLength);
    b.text(10, f.controlName());
    if (f.isInformation() || f.isSupervisory()) b.integer(12, f.nr());
    if (f.isInformation()) b.integer(11, f.ns());
    b.integer(13, f.pollFinal() ? 1 : 0);
    if (f.hasPid) b.integer(14, f.pid);
    b.blob(15, f.info);
    if (isAprs) bindAprs(b, f, aprs, t);
    if (!b.run()) return false;

    // What the frame adds to its station.
    st.first = std::min(st.first, q.reading.unixMicros);
    st.last = std::max(st.last, q.reading.unixMicros);
    ++st.frames;
    st.bytes += static_cast<int64_t>(f.length);
    st.port = f.port;
    if (isAprs && ownPosition(aprs)) {
        st.position = true;
        st.latitude = aprs.position.latitude / 600000.0;
        st.longitude = aprs.position.longitude / 600000.0;
        st.positionTime = q.reading.unixMicros;
        if (aprs.position.symbolCode) {
            st.symbol[0] = aprs.position.symbolTable;
            st.symbol[1] = aprs.position.symbolCode;
            st.symbolSet = true;
        }
        st.commentLength =
            static_cast<uint8_t>(packetText(f.info, aprs.text, st.comment, sizeof st.comment).size());
    }
    return true;
}

bool FrameDatabase::writeStations() {
    for (std::size_t i = 0; i < stations_->count(); ++i) {
        // Bound as they are: the entries live until the statement has run.
        const StationBatch::Entry& e = stations_->at(i);
        Binder s(upsertStation_);
        s.text(1, e.call, e.callLength);
        s.integer(2, e.first);
        s.integer(3, e.last);
        s.integer(4, e.frames);
        s.integer(5, e.bytes);
        s.integer(6, e.port);
        s.text(7, e.destination, e.destinationLength);
        s.text(8, e.path, e.pathLength);
        if (e.position) {
            s.real(9, e.latitude);
            s.real(10, e.longitude);
            if (e.symbolSet) s.text(11, e.symbol, 2);
            s.integer(12, e.positionTime);
            if (e.commentLength > 0) s.text(13, e.comment, e.commentLength);
        }
        if (!s.run()) return false;
    }
    return true;
}

void FrameDatabase::removeOldFrames(int64_t now) {
    if (options_.days <= 0) return;
    const int64_t ms = monotonicMs();
    if (removeBefore_ == 0) {
        if (ms < nextRetentionMs_) return;
        nextRetentionMs_ = ms + RetentionIntervalMs;
        removeBefore_ = now - static_cast<int64_t>(options_.days) * 86400LL * 1'000'000LL;
    }
    // A few small steps a second, each its own transaction, until no row is left.
    for (int step = 0; step < RetentionStepsPerSecond; ++step) {
        sqlite().bind_int64(removeOld_, 1, removeBefore_);
        const int rc = sqlite().step(removeOld_);
        sqlite().reset(removeOld_);
        if (rc != SQLITE_DONE) {
            failed(lastError());
            return;
        }
        if (sqlite().changes(db_) < RetentionStepRows) {
            removeBefore_ = 0;
            return;
        }
    }
}

// --- DatabaseReader ---------------------------------------------------------

namespace {

class ReadConnection {
public:
    explicit ReadConnection(const std::string& path) {
        std::string why;
        if (!loadSqliteLibrary(why)) {
            error_ = why;
            return;
        }
        if (sqlite().open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK)
            fail();
        else
            sqlite().busy_timeout(db_, 500);
    }
    ~ReadConnection() {
        if (stmt_) sqlite().finalize(stmt_);
        if (db_) sqlite().close_v2(db_);
    }
    bool prepare(const char* sql) {
        if (!db_ || !error_.empty()) return false;
        if (stmt_) sqlite().finalize(stmt_);
        stmt_ = nullptr;
        if (sqlite().prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) return fail();
        return true;
    }
    sqlite3_stmt* stmt() { return stmt_; }
    // A function of the connection's own for the statements to come.
    void function(const char* name, int arguments, void (*f)(sqlite3_context*, int, sqlite3_value**),
                  const void* data) {
        if (db_ && error_.empty())
            sqlite().create_function(db_, name, arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                     const_cast<void*>(data), f, nullptr, nullptr);
    }
    // SQLITE_ROW, or false at the end or on an error.
    bool row() {
        const int rc = sqlite().step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail();
        return false;
    }
    const std::string& error() const { return error_; }
    std::string_view text(int column) {
        const unsigned char* t = sqlite().column_text(stmt_, column);
        return t ? std::string_view(reinterpret_cast<const char*>(t),
                                    static_cast<std::size_t>(sqlite().column_bytes(stmt_, column)))
                 : std::string_view();
    }
    int64_t integer(int column) { return sqlite().column_int64(stmt_, column); }
    double real(int column) { return sqlite().column_double(stmt_, column); }
    bool null(int column) { return sqlite().column_type(stmt_, column) == SQLITE_NULL; }

private:
    bool fail() {
        error_ = db_ ? sqlite().errmsg(db_) : "out of memory";
        return false;
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::string error_;
};

const char* columnName(StationColumn c) {
    switch (c) {
        case StationColumn::Call:
            return "call";
        case StationColumn::First:
            return "first_heard_us";
        case StationColumn::Frames:
            return "frames";
        case StationColumn::Bytes:
            return "bytes";
        case StationColumn::Port:
            return "last_port";
        case StationColumn::Last:
        case StationColumn::Distance:
            break;
    }
    return "last_heard_us";
}

// "DB0AAA*,WIDE2-1" back into the station's path and H bits.
void readPath(std::string_view text, HeardStation& s) {
    s.pathCount = 0;
    s.repeated = 0;
    while (!text.empty() && s.pathCount < MaxDigipeaters) {
        const std::size_t comma = text.find(',');
        std::string_view call = text.substr(0, comma);
        if (!call.empty() && call.back() == '*') {
            call.remove_suffix(1);
            s.repeated = static_cast<uint8_t>(s.repeated | (1u << s.pathCount));
        }
        s.path[s.pathCount++] = call;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
}

// distance_km(latitude, longitude): the great-circle distance from the
// point the query is sorted from; NULL without a position.
void distanceFunction(sqlite3_context* context, int, sqlite3_value** args) {
    const SqliteLibrary& q = sqlite();
    if (q.value_type(args[0]) == SQLITE_NULL || q.value_type(args[1]) == SQLITE_NULL) {
        q.result_null(context);
        return;
    }
    const auto* from = static_cast<const StationQuery*>(q.user_data(context));
    double km = 0, bearing = 0;
    distanceAndBearing(from->fromLatitude, from->fromLongitude, q.value_double(args[0]),
                       q.value_double(args[1]), km, bearing);
    q.result_double(context, km);
}

}  // namespace

bool DatabaseReader::stations(const StationQuery& query, StationPage& out, std::string& error) const {
    ReadConnection c(path_);
    out.stations.clear();
    out.total = 0;
    if (c.prepare("SELECT count(*) FROM stations") && c.row()) out.total = c.integer(0);
    const char* direction = query.descending ? " DESC" : " ASC";
    std::string order;
    if (query.order == StationColumn::Distance) {
        c.function("distance_km", 2, distanceFunction, &query);
        order = std::string("latitude IS NULL, distance_km(latitude, longitude)") + direction;
    } else {
        order = std::string(columnName(query.order)) + direction;
    }
    const std::string sql =
        "SELECT call, first_heard_us, last_heard_us, frames, bytes, last_port, last_destination, last_path,"
        " latitude, longitude, symbol, position_us, comment FROM stations ORDER BY " +
        order + ", call LIMIT " + std::to_string(StationsPerPage) + " OFFSET " +
        std::to_string(static_cast<int64_t>(query.page < 0 ? 0 : query.page) * StationsPerPage);
    if (c.prepare(sql.c_str())) {
        while (c.row()) {
            HeardStation& s = out.stations.emplace_back();
            s.call = c.text(0);
            s.firstHeard = c.integer(1);
            s.lastHeard = c.integer(2);
            s.frames = static_cast<uint64_t>(c.integer(3));
            s.bytes = static_cast<uint64_t>(c.integer(4));
            s.port = static_cast<uint8_t>(c.integer(5));
            s.destination = c.text(6);
            readPath(c.text(7), s);
            if (!c.null(8) && !c.null(9)) {
                s.hasPosition = true;
                s.latitude = static_cast<int32_t>(c.real(8) * 600000.0 + (c.real(8) < 0 ? -0.5 : 0.5));
                s.longitude = static_cast<int32_t>(c.real(9) * 600000.0 + (c.real(9) < 0 ? -0.5 : 0.5));
                const std::string_view symbol = c.text(10);
                if (symbol.size() == 2) {
                    s.symbolTable = symbol[0];
                    s.symbolCode = symbol[1];
                }
                s.positionHeard = c.integer(11);
                const std::string_view comment = c.text(12);
                s.commentLength = static_cast<uint8_t>(comment.size() < s.comment.size() ? comment.size()
                                                                                         : s.comment.size());
                if (s.commentLength > 0) std::memcpy(s.comment.data(), comment.data(), s.commentLength);
            }
        }
    }
    if (!c.error().empty()) {
        error = c.error();
        return false;
    }
    return true;
}

bool DatabaseReader::loadByHour(int64_t endMicros, int hours, const uint32_t* airBaud,
                                std::vector<LoadHour>& out, std::string& error) const {
    out.clear();
    ReadConnection c(path_);
    const int64_t endHour = endMicros / 3'600'000'000LL;
    const int64_t from = (endHour - hours + 1) * 3'600'000'000LL;
    const std::string sql =
        "SELECT time_us / 3600000000, port, count(*), sum(damaged), sum(length) FROM frames"
        " WHERE time_us >= " +
        std::to_string(from) + " AND time_us < " + std::to_string((endHour + 1) * 3'600'000'000LL) +
        " GROUP BY 1, 2 ORDER BY 1";
    if (c.prepare(sql.c_str())) {
        while (c.row()) {
            const int64_t hour = c.integer(0);
            if (out.empty() || out.back().hour != hour) out.push_back(LoadHour{hour});
            LoadHour& h = out.back();
            const int64_t port = c.integer(1);
            h.frames += static_cast<uint32_t>(c.integer(2));
            h.damaged += static_cast<uint32_t>(c.integer(3));
            const uint64_t bytes = static_cast<uint64_t>(c.integer(4));
            h.bytes += bytes;
            // Each frame's airtime is that of its bytes and four more (airtimeMicros).
            const uint32_t baud = port >= 0 && port < KissPorts ? airBaud[port] : 1200;
            const uint64_t frames = static_cast<uint64_t>(c.integer(2));
            if (baud > 0) h.airMicros += (bytes + 4 * frames) * 8 * 1'000'000 / baud;
        }
    }
    if (!c.error().empty()) {
        error = c.error();
        return false;
    }
    return true;
}
