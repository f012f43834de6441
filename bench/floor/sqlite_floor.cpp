// sqlite_floor: SQLite's own speed for the frame database's rows on this
// machine, the floor under the --db benchmark (bench/db_mqtt.py). It reads
// every row of a database the program wrote, then inserts the same rows into
// new files of the same schema (WAL, synchronous=FULL) in transactions of
// 5,000 with prepared statements and nothing else to do, and prints the
// seconds of each way:
//
//   frames             the frames rows alone
//   frames+stations    and each station's row once a transaction
//   frames-no-indexes  the frames rows into a table without its indexes
//
//   sqlite_floor FRAMES.db WORKDIR
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Row {
    std::vector<sqlite3_value*> values;
};

bool check(sqlite3* db, int rc, const char* what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    std::fprintf(stderr, "sqlite_floor: %s: %s\n", what, sqlite3_errmsg(db));
    return false;
}

bool exec(sqlite3* db, const std::string& sql) {
    return check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), sql.c_str());
}

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sqlite_floor FRAMES.db WORKDIR\n");
        return 64;
    }
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3* source = nullptr;
    if (sqlite3_open_v2(argv[1], &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 66;
    // The schema as the program made it, and every frame.
    std::vector<std::string> schema;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(source, "SELECT type, sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY type DESC",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        schema.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
    sqlite3_finalize(s);
    sqlite3_prepare_v2(source, "SELECT * FROM frames ORDER BY id", -1, &s, nullptr);
    const int columns = sqlite3_column_count(s);
    std::string names, marks;
    for (int c = 1; c < columns; ++c) {
        names += std::string(c > 1 ? ", " : "") + sqlite3_column_name(s, c);
        marks += c > 1 ? ", ?" : "?";
    }
    std::vector<Row> rows;
    while (sqlite3_step(s) == SQLITE_ROW) {
        Row& r = rows.emplace_back();
        for (int c = 1; c < columns; ++c) r.values.push_back(sqlite3_value_dup(sqlite3_column_value(s, c)));
    }
    sqlite3_finalize(s);
    int sourceColumn = 0, timeColumn = 0, lengthColumn = 0, portColumn = 0, destinationColumn = 0,
        pathColumn = 0;
    {
        sqlite3_prepare_v2(source, "SELECT * FROM frames LIMIT 0", -1, &s, nullptr);
        for (int c = 1; c < columns; ++c) {
            const std::string n = sqlite3_column_name(s, c);
            int* to = n == "source"        ? &sourceColumn
                      : n == "time_us"     ? &timeColumn
                      : n == "length"      ? &lengthColumn
                      : n == "port"        ? &portColumn
                      : n == "destination" ? &destinationColumn
                      : n == "path"        ? &pathColumn
                                           : nullptr;
            if (to) *to = c - 1;
        }
        sqlite3_finalize(s);
    }
    std::printf("%zu frames\n", rows.size());

    for (const std::string way : {"frames", "frames+stations", "frames-no-indexes"}) {
        const std::string path = std::string(argv[2]) + "/floor.db";
        for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr);
        exec(db, "PRAGMA journal_mode=WAL");
        exec(db, "PRAGMA synchronous=FULL");
        for (const std::string& sql : schema)
            if (way != "frames-no-indexes" || sql.rfind("CREATE INDEX", 0) != 0) exec(db, sql);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, ("INSERT INTO frames(" + names + ") VALUES(" + marks + ")").c_str(), -1,
                           &insert, nullptr);
        sqlite3_stmt* upsert = nullptr;
        sqlite3_prepare_v2(
            db,
            "INSERT INTO stations(call, first_heard_us, last_heard_us, frames, bytes, last_port,"
            " last_destination, last_path) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
            " ON CONFLICT(call) DO UPDATE SET first_heard_us = min(first_heard_us, excluded.first_heard_us),"
            " last_heard_us = max(last_heard_us, excluded.last_heard_us), frames = frames + excluded.frames,"
            " bytes = bytes + excluded.bytes, last_port = excluded.last_port,"
            " last_destination = excluded.last_destination, last_path = excluded.last_path",
            -1, &upsert, nullptr);
        struct Station {
            int64_t first, last, frames = 0, bytes = 0, port;
            const Row* lastRow;
        };
        std::map<std::string, Station> stations;
        const auto start = std::chrono::steady_clock::now();
        bool ok = true;
        for (std::size_t i = 0; ok && i < rows.size(); i += 5000) {
            ok = exec(db, "BEGIN IMMEDIATE");
            stations.clear();
            for (std::size_t k = i; ok && k < rows.size() && k < i + 5000; ++k) {
                const Row& r = rows[k];
                for (std::size_t c = 0; c < r.values.size(); ++c)
                    sqlite3_bind_value(insert, static_cast<int>(c + 1), r.values[c]);
                ok = check(db, sqlite3_step(insert), "insert");
                sqlite3_reset(insert);
                if (way != "frames+stations" || sqlite3_value_type(r.values[sourceColumn]) == SQLITE_NULL)
                    continue;
                const int64_t t = sqlite3_value_int64(r.values[timeColumn]);
                Station& st =
                    stations
                        .try_emplace(
                            reinterpret_cast<const char*>(sqlite3_value_text(r.values[sourceColumn])),
                            Station{t, t, 0, 0, 0, &r})
                        .first->second;
                st.first = std::min(st.first, t);
                st.last = std::max(st.last, t);
                ++st.frames;
                st.bytes += sqlite3_value_int64(r.values[lengthColumn]);
                st.port = sqlite3_value_int64(r.values[portColumn]);
                st.lastRow = &r;
            }
            for (const auto& [call, st] : stations) {
                sqlite3_bind_text(upsert, 1, call.data(), static_cast<int>(call.size()), SQLITE_STATIC);
                sqlite3_bind_int64(upsert, 2, st.first);
                sqlite3_bind_int64(upsert, 3, st.last);
                sqlite3_bind_int64(upsert, 4, st.frames);
                sqlite3_bind_int64(upsert, 5, st.bytes);
                sqlite3_bind_int64(upsert, 6, st.port);
                sqlite3_bind_value(upsert, 7, st.lastRow->values[destinationColumn]);
                sqlite3_bind_value(upsert, 8, st.lastRow->values[pathColumn]);
                ok = ok && check(db, sqlite3_step(upsert), "upsert");
                sqlite3_reset(upsert);
            }
            ok = ok && exec(db, "COMMIT");
        }
        std::printf("%-18s %6.3f s\n", way.c_str(), seconds(start));
        sqlite3_finalize(insert);
        sqlite3_finalize(upsert);
        sqlite3_close_v2(db);
        if (!ok) return 1;
    }
    for (Row& r : rows)
        for (sqlite3_value* v : r.values) sqlite3_value_free(v);
    sqlite3_close_v2(source);
    return 0;
}
