#include "mail/bid_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::string_view BbsDir = "BBS";
constexpr std::string_view LogName = "BBS/BID.MON";
// Records read at once while loading or scanning.
constexpr std::size_t BlockRecords = 78;

// An ID as a record holds it: at most 24 characters.
std::string_view recordText(std::string_view id) { return id.substr(0, BidLength); }

uint32_t hashOf(std::string_view text) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (char c : text) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

// The text of one record, or an empty view when its length byte is out of
// range (such a record matches nothing).
std::string_view textOf(const uint8_t* record, bool& valid) {
    valid = record[0] <= BidLength;
    return valid ? std::string_view(reinterpret_cast<const char*>(record + 1), record[0])
                 : std::string_view();
}

bool readAt(int fd, void* buf, std::size_t n, off_t offset, std::size_t& got) {
    got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, static_cast<char*>(buf) + got, n - got, offset + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool writeAt(int fd, const void* buf, std::size_t n, off_t offset) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t w =
            ::pwrite(fd, static_cast<const char*>(buf) + done, n - done, offset + static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

std::size_t homeOf(uint32_t hash) { return hash & (BidHashSlots - 1); }

// Enters record `index` under its text; false when the table is full.
bool enter(BidLog& log, std::string_view text, int32_t index) {
    if (log.entries >= BidHashMaxRecords) return false;
    const uint32_t h = hashOf(text);
    std::size_t i = homeOf(h);
    while (log.table[i].recordPlusOne != 0) i = (i + 1) & (BidHashSlots - 1);
    log.table[i] = BidHashEntry{h, index + 1};
    ++log.entries;
    return true;
}

bool recordHolds(const BidLog& log, int32_t index, std::string_view text) {
    uint8_t record[BidRecordSize];
    std::size_t got = 0;
    if (!readAt(log.fd, record, sizeof record, static_cast<off_t>(index) * BidRecordSize, got) ||
        got != sizeof record)
        return false;
    bool valid = false;
    const std::string_view held = textOf(record, valid);
    return valid && held == text;
}

// Reads the whole records from `first` on, calling onRecord(index, text) for
// each until it returns true. False when a read fails.
template <class OnRecord>
bool forEachRecord(const BidLog& log, int32_t first, OnRecord&& onRecord, bool& stopped) {
    stopped = false;
    uint8_t block[BlockRecords * BidRecordSize];
    for (int32_t index = first; index < log.records;) {
        const int32_t want = log.records - index < static_cast<int32_t>(BlockRecords)
                                 ? log.records - index
                                 : static_cast<int32_t>(BlockRecords);
        std::size_t got = 0;
        if (!readAt(log.fd, block, static_cast<std::size_t>(want) * BidRecordSize,
                    static_cast<off_t>(index) * BidRecordSize, got))
            return false;
        const int32_t whole = static_cast<int32_t>(got / BidRecordSize);
        for (int32_t k = 0; k < whole; ++k) {
            bool valid = false;
            const std::string_view text = textOf(block + static_cast<std::size_t>(k) * BidRecordSize, valid);
            if (valid && onRecord(index + k, text)) {
                stopped = true;
                return true;
            }
        }
        if (whole < want) break;  // the file is shorter than it was
        index += whole;
    }
    return true;
}

}  // namespace

bool isBulletinId(std::string_view id) { return id.find_first_not_of(' ') != std::string_view::npos; }

void openBidLog(BidLog& log, const DataDir& dir) {
    if (log.isOpen()) return;
    makeDirectory(dir, BbsDir);
    int fd = dir.open(LogName, O_RDWR);
    if (fd < 0 && errno == ENOENT) fd = dir.open(LogName, O_RDWR | O_CREAT);
    if (fd < 0) return;
    struct stat sb {};
    if (::fstat(fd, &sb) != 0) {
        ::close(fd);
        return;
    }
    log.fd = fd;
    log.records = static_cast<int32_t>(sb.st_size / static_cast<off_t>(BidRecordSize));
    log.hashed = 0;
    log.entries = 0;
    log.table.fill(BidHashEntry{});
    // Records whose length byte is out of range match nothing and need no entry.
    int32_t full = log.records;
    bool stopped = false;
    const bool readable = forEachRecord(
        log, 0,
        [&](int32_t index, std::string_view text) {
            if (enter(log, text, index)) return false;
            full = index;
            return true;
        },
        stopped);
    log.hashed = readable ? full : 0;
}

bool bidKnown(BidLog& log, const DataDir& dir, std::string_view id) {
    if (!isBulletinId(id)) return false;
    openBidLog(log, dir);
    if (!log.isOpen()) return false;
    const std::string_view text = recordText(id);
    const uint32_t h = hashOf(text);
    for (std::size_t i = homeOf(h); log.table[i].recordPlusOne != 0; i = (i + 1) & (BidHashSlots - 1)) {
        const BidHashEntry& e = log.table[i];
        if (e.hash == h && recordHolds(log, e.recordPlusOne - 1, text)) return true;
    }
    if (log.hashed == log.records) return false;
    bool found = false;
    const bool readable = forEachRecord(
        log, log.hashed, [&](int32_t, std::string_view held) { return held == text; }, found);
    return readable && found;
}

bool bidRemember(BidLog& log, const DataDir& dir, std::string_view id, bool checkFirst) {
    if (!isBulletinId(id)) return true;
    openBidLog(log, dir);
    if (!log.isOpen()) return true;
    if (checkFirst && bidKnown(log, dir, id)) return true;
    const std::string_view text = recordText(id);
    uint8_t record[BidRecordSize] = {};
    record[0] = static_cast<uint8_t>(text.size());
    std::memcpy(record + 1, text.data(), text.size());
    const off_t at = static_cast<off_t>(log.records) * BidRecordSize;
    if (!writeAt(log.fd, record, sizeof record, at)) {
        // Not kept: whatever of the record reached the file goes again, so
        // that no ID stands for a mail that is not stored.
        const int error = errno;
        if (::ftruncate(log.fd, at) != 0) {
            // The next record is written at the same place all the same.
        }
        errno = error;
        return false;
    }
    if (log.hashed == log.records && enter(log, text, log.records)) ++log.hashed;
    ++log.records;
    return true;
}

void cutBidLogToWholeRecords(const DataDir& dir) {
    const int fd = dir.open(LogName, O_RDWR);
    if (fd < 0) return;
    struct stat sb {};
    if (::fstat(fd, &sb) == 0 && sb.st_size % static_cast<off_t>(BidRecordSize) != 0) {
        if (::ftruncate(fd, sb.st_size - sb.st_size % static_cast<off_t>(BidRecordSize)) != 0) {
            // Left as it is: records are appended after the last whole one.
        }
    }
    ::close(fd);
}

void closeBidLog(MailState& st, const MailEnv& env) {
    BidLog& log = st.bidLog;
    if (!log.isOpen()) return;
    const int result = ::close(log.fd);
    log.fd = -1;
    if (result != 0) {
        if (env.con.column() != 1) env.con.endLine();
        env.con.write("IO-Fehler beim Schliessend von BID.MON");
        env.con.endLine();
    }
}
