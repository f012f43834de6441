#include "mail/broadcast.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "decoders/file_header.h"
#include "mail/mail_writer.h"
#include "util/crc.h"
#include "util/helpers.h"
#include "util/time_stamps.h"

namespace {

constexpr std::size_t OffFlags = 0;
constexpr std::size_t OffFileNumber = 1;
constexpr std::size_t OffOffset = 6;
constexpr std::size_t OffData = 9;
constexpr std::size_t HeadAndCrc = 11;
constexpr uint8_t LastChunkBit = 0x20;
constexpr std::size_t HeaderBytes = 500;

// The state record's layout.
constexpr std::size_t RecChunkOffset = 0;
constexpr std::size_t RecChunkLength = 4;
constexpr std::size_t RecFileNumber = 8;
constexpr std::size_t RecLastChunk = 12;
constexpr std::size_t RecStation = 13;
constexpr std::size_t StationChars = 8;
constexpr std::size_t RecBasePath = 22;
constexpr std::size_t BasePathChars = 80;
constexpr std::size_t RecRangeCount = 103;
constexpr std::size_t RecRanges = 105;
static_assert(RecRanges + MaxRanges * 8 == SlotRecordSize);

BroadcastSlot& slotAt(MailState& st, int slot) { return st.slots[static_cast<std::size_t>(slot - 1)]; }

Str255 withSuffix(std::string_view base, std::string_view suffix) {
    Str255 path(base);
    appendText(path, suffix);
    return path;
}

Text<80> basePathOf(int32_t fileNumber) {
    Text<80> path("BBS/");
    path += longToHex(static_cast<uint32_t>(fileNumber));
    return path;
}

// --- the state record ---------------------------------------------------------

void putLe32(uint8_t* at, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(u >> (8 * i));
}

template <std::size_t Cap>
void putText(uint8_t* at, const Text<Cap>& text, std::size_t chars) {
    const std::size_t n = text.size() < chars ? text.size() : chars;
    at[0] = static_cast<uint8_t>(n);
    std::memcpy(at + 1, text.data(), n);
}

void encodeSlot(const BroadcastSlot& s, uint8_t (&rec)[SlotRecordSize]) {
    std::memset(rec, 0, sizeof rec);
    putLe32(rec + RecChunkOffset, s.chunkOffset);
    putLe32(rec + RecChunkLength, s.chunkLength);
    putLe32(rec + RecFileNumber, s.fileNumber);
    rec[RecLastChunk] = s.lastChunk;
    putText(rec + RecStation, s.station, StationChars);
    putText(rec + RecBasePath, s.basePath, BasePathChars);
    rec[RecRangeCount] = static_cast<uint8_t>(s.rangeCount);
    rec[RecRangeCount + 1] = static_cast<uint8_t>(s.rangeCount >> 8);
    for (std::size_t i = 0; i < MaxRanges; ++i) {
        putLe32(rec + RecRanges + 8 * i, s.ranges[i].start);
        putLe32(rec + RecRanges + 8 * i + 4, s.ranges[i].end);
    }
}

int32_t le32At(const ByteReader& r, std::size_t offset) {
    ByteReader field = r.slice(offset, 4);
    return static_cast<int32_t>(field.le32());
}

// Takes the ranges and the last chunk's fields of a state record into the
// slot, whose file number, path and data file stay its own whatever the
// record says; false (the slot unchanged) when the record cannot be
// believed for a data file of `dataSize` bytes.
bool decodeSlot(ByteReader rec, int64_t dataSize, BroadcastSlot& slot) {
    if (rec.size() != SlotRecordSize) return false;
    ByteReader count = rec.slice(RecRangeCount, 2);
    const uint16_t rangeCount = count.le16();
    if (rangeCount > MaxRanges) return false;
    std::array<ReceivedRange, MaxRanges> ranges{};
    int64_t lastEnd = -2;
    for (std::size_t i = 0; i < rangeCount; ++i) {
        const ReceivedRange r{le32At(rec, RecRanges + 8 * i), le32At(rec, RecRanges + 8 * i + 4)};
        if (r.start < 0 || r.end < r.start || int64_t(r.start) <= lastEnd + 1 || int64_t(r.end) >= dataSize)
            return false;
        ranges[i] = r;
        lastEnd = r.end;
    }
    slot.ranges = ranges;
    slot.rangeCount = rangeCount;
    slot.chunkOffset = le32At(rec, RecChunkOffset);
    slot.chunkLength = le32At(rec, RecChunkLength);
    slot.lastChunk = rec.at(RecLastChunk) ? 1 : 0;
    const uint8_t stationLength = rec.at(RecStation);
    const ByteReader station =
        rec.slice(RecStation + 1, stationLength < StationChars ? stationLength : StationChars);
    slot.station.assign(station.data(), station.size());
    return true;
}

// Reads the state file of basePath into rec: `got` bytes, 0 when it is
// missing or cannot be read. False when no file handle was left to open it:
// the state is then still unknown, not lost.
bool readStateFile(const MailEnv& env, std::string_view basePath, uint8_t (&rec)[SlotRecordSize + 1],
                   std::size_t& got) {
    got = 0;
    const int fd = env.dir.open(withSuffix(basePath, ".$WR"), O_RDONLY);
    if (fd < 0) return errno != EMFILE && errno != ENFILE;
    while (got < sizeof rec) {
        const ssize_t n = ::read(fd, rec + got, sizeof rec - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) got = 0;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

// Flushes the chunks written to the slot's data file to the disk, so that
// a state naming them is never on the disk before they are; false (the
// error named) when that fails.
bool syncData(const MailEnv& env, BroadcastSlot& s) {
    if (!s.dataUnsynced) return true;
    const Str255 name = withSuffix(s.basePath, ".$DT");
    const int fd = s.dataFd >= 0 ? s.dataFd : env.dir.open(name, O_RDONLY);
    bool ok = fd >= 0 && ::fdatasync(fd) == 0;
    if (!ok) noteWriteError(env, name, errno);
    if (fd >= 0 && fd != s.dataFd) ::close(fd);
    if (ok) s.dataUnsynced = false;
    return ok;
}

// Writes the slot's state record whole in the place of the old state file
// (as BBS/<...>.$WT, flushed, renamed over BBS/<...>.$WR), its chunks
// flushed first; false (the old state, no temporary file, the error named)
// when it cannot be written.
bool writeStateFile(const MailEnv& env, BroadcastSlot& s) {
    s.savedAtMs = env.monotonicMs;
    if (!syncData(env, s)) return false;
    uint8_t rec[SlotRecordSize];
    encodeSlot(s, rec);
    const Str255 temp = withSuffix(s.basePath, ".$WT");
    const int error =
        replaceWhole(env.dir, withSuffix(s.basePath, ".$WR"), temp, rec, sizeof rec, env.writer);
    if (error != 0) {
        noteWriteError(env, temp, error);
        return false;
    }
    s.stateOnDisk = true;
    s.stateDirty = false;
    return true;
}

bool writeChunk(const MailEnv& env, int fd, int32_t offset, ByteReader data) {
    if (::lseek(fd, offset, SEEK_SET) != static_cast<off_t>(offset)) return false;
    return data.size() == 0 || storeWrite(env, fd, data.data(), data.size());
}

// The data file of a partial broadcast file: "BBS/" + 8 upper-case hex
// digits + ".$DT". The file number, or 0 for any other name.
int32_t partialFileNumber(std::string_view name) {
    if (name.size() != 12 || name.substr(8) != ".$DT") return 0;
    uint32_t n = 0;
    for (char c : name.substr(0, 8)) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return 0;
        n = n << 4 | static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(n);
}

// A temporary file a run ended before renaming: a state ("$WT") or a mail
// ("$$$") of a broadcast file.
bool leftTemporary(std::string_view name) {
    return name.size() == 12 && (name.substr(8) == ".$WT" || name.substr(8) == ".$$$");
}

int64_t modifiedNs(const struct stat& sb) {
    return int64_t(sb.st_mtim.tv_sec) * 1'000'000'000 + sb.st_mtim.tv_nsec;
}

bool olderSeen(const PartialFileSeen& a, const PartialFileSeen& b) {
    return a.modifiedNs != b.modifiedNs ? a.modifiedNs < b.modifiedNs : a.fileNumber < b.fileNumber;
}

// Looks through "BBS": counts the partial files and their bytes, keeps the
// oldest of them, and removes the temporary files an earlier run left.
// Reads the directory in blocks on the stack: nothing is allocated.
void lookThroughBbs(MailState& st, const MailEnv& env) {
    PartialFiles& p = st.partial;
    p.oldestCount = 0;
    const int fd = env.dir.open("BBS", O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        if (errno == ENOENT) p.files = p.bytes = 0;
        return;
    }
    int64_t files = 0, bytes = 0;
    alignas(8) char block[8192];
    for (;;) {
        const ssize_t n = ::getdents64(fd, block, sizeof block);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(block + at);
            at += e->d_reclen;
            const std::string_view name(e->d_name);
            if (leftTemporary(name)) {
                ::unlinkat(fd, e->d_name, 0);
                continue;
            }
            const int32_t number = partialFileNumber(name);
            struct stat sb {};
            if (number == 0 || ::fstatat(fd, e->d_name, &sb, 0) != 0 || !S_ISREG(sb.st_mode)) continue;
            ++files;
            bytes += sb.st_size;
            const PartialFileSeen seen{number, modifiedNs(sb), sb.st_size, false};
            auto first = p.oldest.begin(), last = first + static_cast<std::ptrdiff_t>(p.oldestCount);
            if (p.oldestCount < PartialFiles::Remembered) {
                *last = seen;
                std::push_heap(first, last + 1, olderSeen);
                ++p.oldestCount;
            } else if (olderSeen(seen, *first)) {
                std::pop_heap(first, last, olderSeen);
                *(last - 1) = seen;
                std::push_heap(first, last, olderSeen);
            }
        }
    }
    ::close(fd);
    std::sort_heap(p.oldest.begin(), p.oldest.begin() + static_cast<std::ptrdiff_t>(p.oldestCount),
                   olderSeen);
    p.files = files;
    p.bytes = bytes;
}

// True when a recorded range holds all of start..end.
bool covered(const BroadcastSlot& s, int32_t start, int32_t end) {
    for (std::size_t i = 0; i < s.rangeCount; ++i)
        if (s.ranges[i].start <= start && end <= s.ranges[i].end) return true;
    return false;
}

bool inSlot(const MailState& st, int32_t fileNumber) {
    for (const BroadcastSlot& s : st.slots)
        if (s.fileNumber == fileNumber) return true;
    return false;
}

// True when the partial file's state says it is complete (one range from 0
// that holds the file header and reaches the size it announces), or when
// that cannot be told: such a file waits for the mail store, it is not
// removed.
bool looksComplete(const MailEnv& env, int32_t fileNumber, int64_t dataSize) {
    const Text<80> base = basePathOf(fileNumber);
    uint8_t rec[SlotRecordSize + 1];
    std::size_t got = 0;
    if (!readStateFile(env, base, rec, got)) return true;
    BroadcastSlot s;
    if (!decodeSlot(ByteReader(rec, got), dataSize, s) || s.rangeCount != 1 || s.ranges[0].start != 0)
        return false;
    const int fd = env.dir.open(withSuffix(base, ".$DT"), O_RDONLY);
    if (fd < 0) return true;
    uint8_t head[HeaderBytes];
    const std::size_t want =
        int64_t(s.ranges[0].end) + 1 < int64_t(HeaderBytes) ? std::size_t(s.ranges[0].end) + 1 : HeaderBytes;
    const ssize_t n = ::pread(fd, head, want, 0);
    ::close(fd);
    FileHeaderInfo header;
    return n > 0 && parseFileHeader(ByteReader(head, static_cast<std::size_t>(n)), header) &&
           int64_t(s.ranges[0].end) + 1 >= header.fileSize;
}

// Which bound the partial files are beyond, as the removal line says it;
// empty when within both.
Str255 boundExceeded(const PartialFiles& p) {
    Str255 why;
    if (p.maxFiles > 0 && p.files > p.maxFiles) {
        appendText(why, "mehr als ");
        appendText(why, std::to_string(p.maxFiles));
        appendText(why, " Teildateien");
    } else if (p.maxBytes > 0 && p.bytes > p.maxBytes) {
        appendText(why, "mehr als ");
        appendText(why, std::to_string(p.maxBytes >> 20));
        appendText(why, " MB in Teildateien");
    }
    return why;
}

// Removes the partial file whose data file was modified longest ago, with
// its state file, and says so; never a file in a slot, never one that is
// complete. False when there is none.
bool removeOldestPartial(MailState& st, const MailEnv& env, const Str255& why) {
    PartialFiles& p = st.partial;
    for (int look = 0; look < 2; ++look) {
        if (look == 1) lookThroughBbs(st, env);
        for (std::size_t i = 0; i < p.oldestCount; ++i) {
            PartialFileSeen& e = p.oldest[i];
            if (e.gone || inSlot(st, e.fileNumber)) continue;
            const Text<80> base = basePathOf(e.fileNumber);
            const Str255 data = withSuffix(base, ".$DT");
            struct stat sb {};
            if (!env.dir.stat(data, sb)) {
                // Gone meanwhile (by hand): it counts no longer.
                e.gone = true;
                --p.files;
                p.bytes -= e.size;
                continue;
            }
            if (modifiedNs(sb) != e.modifiedNs || looksComplete(env, e.fileNumber, sb.st_size)) {
                e.gone = true;
                continue;
            }
            if (!env.dir.remove(data)) continue;
            env.dir.remove(withSuffix(base, ".$WR"));
            e.gone = true;
            --p.files;
            p.bytes -= sb.st_size;
            ++p.removed;
            Str255 more(" entfernt (");
            appendText(more, why);
            appendText(more, ")");
            writeSystemLine(env.con, env.settings.Farbe_Systemmeldung, "Unvollst\x84ndige Datei ", base,
                            more);
            return true;
        }
    }
    return false;
}

// Holds the partial files within their bounds.
void boundPartialFiles(MailState& st, const MailEnv& env) {
    PartialFiles& p = st.partial;
    if (!p.bounded() || p.stuck) return;
    for (Str255 why = boundExceeded(p); !why.empty(); why = boundExceeded(p)) {
        if (!removeOldestPartial(st, env, why)) {
            p.stuck = true;
            return;
        }
    }
}

// The slot's data file, opened when it is not open yet: made when it is
// missing (a new partial file, counted), never cut short, for what it holds
// stays good whatever became of the state file. At the slot's first open
// the state file is read first (so the two need one file handle at a time)
// and its ranges are taken when they can be believed; with none, the chunks
// overwrite the data as they come again. -1 when the file cannot be opened,
// or no handle was left to read its state.
int dataFileOf(MailState& st, const MailEnv& env, BroadcastSlot& s) {
    if (s.dataFd >= 0) return s.dataFd;
    uint8_t rec[SlotRecordSize + 1];
    std::size_t got = 0;
    if (!s.stateRead && !readStateFile(env, s.basePath, rec, got)) return -1;
    const Str255 name = withSuffix(s.basePath, ".$DT");
    bool made = false;
    s.dataFd = env.dir.open(name, O_RDWR);
    if (s.dataFd < 0 && errno == ENOENT) {
        s.dataFd = env.dir.open(name, O_RDWR | O_CREAT | O_EXCL);
        made = s.dataFd >= 0;
    }
    if (s.dataFd >= 0 && !s.stateRead) {
        struct stat sb {};
        if (::fstat(s.dataFd, &sb) == 0) {
            s.stateOnDisk = decodeSlot(ByteReader(rec, got), int64_t(sb.st_size), s);
            s.dataSize = sb.st_size;
        }
        s.stateRead = true;
    }
    if (made) {
        ++st.partial.files;
        st.partial.stuck = false;
        boundPartialFiles(st, env);
    }
    return s.dataFd;
}

// Closes the data file, its chunks flushed to the disk first unless
// `flush` says they need not be (the file is about to be stored and
// removed; should it stay, they are flushed before a state names them).
void closeDataFile(BroadcastSlot& s, bool flush = true) {
    if (s.dataFd < 0) return;
    if (flush && s.dataUnsynced && ::fdatasync(s.dataFd) == 0) s.dataUnsynced = false;
    ::close(s.dataFd);
    s.dataFd = -1;
}

// The slot free again, its data file closed (its state, where it matters,
// written before).
void releaseSlot(BroadcastSlot& s) {
    closeDataFile(s, false);
    s = BroadcastSlot{};
}

}  // namespace

void startBroadcastReception(MailState& st, const LocalTime& now) {
    st.slots.fill(BroadcastSlot{});
    st.random.seed(static_cast<uint32_t>(unixSecondsNow(now)) * 100u + static_cast<uint32_t>(now.hundredths));
}

bool mergeRanges(BroadcastSlot& slot, int32_t start, int32_t end) {
    auto& r = slot.ranges;
    const std::size_t count = slot.rangeCount;
    // The first range that does not end more than one byte before the chunk ...
    std::size_t first = 0;
    while (first < count && int64_t(r[first].end) + 1 < start) ++first;
    // ... and the ranges from there that begin no more than one byte after it.
    std::size_t last = first;
    while (last < count && int64_t(r[last].start) <= int64_t(end) + 1) ++last;
    if (last == first) {  // touches none: a range of its own
        if (count >= MaxRanges) return false;
        for (std::size_t i = count; i > first; --i) r[i] = r[i - 1];
        r[first] = ReceivedRange{start, end};
        ++slot.rangeCount;
        return true;
    }
    const ReceivedRange merged{start < r[first].start ? start : r[first].start,
                               end > r[last - 1].end ? end : r[last - 1].end};
    r[first] = merged;
    const std::size_t removed = last - first - 1;
    for (std::size_t i = first + 1; i + removed < count; ++i) r[i] = r[i + removed];
    slot.rangeCount = static_cast<uint16_t>(count - removed);
    for (std::size_t i = slot.rangeCount; i < count; ++i) r[i] = ReceivedRange{};
    return true;
}

int assignSlot(MailState& st, const MailEnv& env, int32_t fileNumber) {
    for (int n = 1; n <= SlotCount; ++n)
        if (slotAt(st, n).fileNumber == fileNumber) return n;

    if (makeDirectory(env.dir, "BBS") == MakeDirectoryResult::Failed) {
        env.settings.BCRx = false;
        env.status.drawStatus();
        return 0;
    }
    int slot = 0;
    for (int n = SlotCount; n >= 1; --n)
        if (slotAt(st, n).fileNumber == 0) slot = n;
    if (slot == 0) {
        slot = std::uniform_int_distribution<int>(1, SlotCount)(st.random);
        if (!tryCompleteFile(st, env, slot)) ++st.broadcastGivenUp;
        closeSlot(st, env, slot);
    }
    BroadcastSlot& s = slotAt(st, slot);
    releaseSlot(s);
    s.fileNumber = fileNumber;
    s.basePath = basePathOf(fileNumber);
    s.savedAtMs = env.monotonicMs;
    dataFileOf(st, env, s);  // the data file made, the state restored
    return slot;
}

void receiveBroadcastFrame(MailState& st, const MailEnv& env, const FrameInfo& info, ByteReader body) {
    if (body.size() < HeadAndCrc || body.size() > 0xFFFF) return;
    if (crcXmodem(0, body.data(), static_cast<uint16_t>(body.size())) != 0) return;
    ++st.broadcastFrameCount;
    if (body.size() == HeadAndCrc) return;  // no data to store

    ByteReader number = body.slice(OffFileNumber, 4);
    const int32_t fileNumber = static_cast<int32_t>(number.le32());
    if (fileNumber == 0) return;  // 0 marks a free slot: no file has it
    const int slot = assignSlot(st, env, fileNumber);
    if (slot == 0) return;
    BroadcastSlot& s = slotAt(st, slot);
    const int fd = dataFileOf(st, env, s);
    if (fd < 0) return;

    const ByteReader data = body.slice(OffData, body.size() - HeadAndCrc);
    s.chunkOffset = static_cast<int32_t>(body.le24At(OffOffset));
    s.chunkLength = static_cast<int32_t>(data.size());
    s.lastChunk = (body.at(OffFlags) & LastChunkBit) ? 1 : 0;
    s.station = info.source;
    // Only bytes that reached the file count as received.
    if (writeChunk(env, fd, s.chunkOffset, data)) {
        // A chunk heard before changes no range: the state on the disk
        // still tells the truth, and is not written again for it.
        const int32_t last = s.chunkOffset + s.chunkLength - 1;
        if (!covered(s, s.chunkOffset, last)) {
            mergeRanges(s, s.chunkOffset, last);
            s.stateDirty = true;
        }
        s.dataUnsynced = true;
        const int64_t end = int64_t(s.chunkOffset) + s.chunkLength;
        if (end > s.dataSize) {
            st.partial.bytes += end - s.dataSize;
            s.dataSize = end;
            boundPartialFiles(st, env);
        }
    } else {
        noteWriteError(env, withSuffix(s.basePath, ".$DT"), errno);
    }
    if (s.chunkOffset < static_cast<int32_t>(HeaderBytes)) s.headerKnown = false;

    if ((s.rangeCount == 1 && s.ranges[0].start == 0) || s.lastChunk) tryCompleteFile(st, env, slot);
}

bool tryCompleteFile(MailState& st, const MailEnv& env, int slot) {
    BroadcastSlot& s = slotAt(st, slot);
    if (s.fileNumber == 0 || s.rangeCount != 1 || s.ranges[0].start != 0) return false;
    if (!s.headerKnown) {
        // Only bytes received: a hole's zeros would read as an end item.
        uint8_t head[HeaderBytes];
        const std::size_t want = int64_t(s.ranges[0].end) + 1 < int64_t(HeaderBytes)
                                     ? std::size_t(s.ranges[0].end) + 1
                                     : HeaderBytes;
        const int fd = dataFileOf(st, env, s);
        if (fd < 0) return false;
        ssize_t got = 0;
        do {
            got = ::pread(fd, head, want, 0);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return false;
        if (!parseFileHeader(ByteReader(head, static_cast<std::size_t>(got)), s.header)) return false;
        s.headerKnown = true;
    }
    if (int64_t(s.ranges[0].end) + 1 < s.header.fileSize) return false;
    FileHeaderInfo header = s.header;

    closeDataFile(s, false);  // the mail writer reads it and deletes it once stored
    const MailResult result = writeMail(st, env, s.basePath, s.station, header, BodyExtent::FileSize);
    if (result == MailResult::NotStored) return false;
    if (result == MailResult::Stored) {
        ++st.broadcastMailCount;
        env.status.drawStatus();
    }
    // The data and state files are gone with it.
    if (st.partial.files > 0) --st.partial.files;
    st.partial.bytes = st.partial.bytes > s.dataSize ? st.partial.bytes - s.dataSize : 0;
    releaseSlot(s);
    return true;
}

void closeSlot(MailState& st, const MailEnv& env, int slot) {
    if (slot < 1 || slot > SlotCount) return;
    BroadcastSlot& s = slotAt(st, slot);
    if (s.fileNumber == 0) return;
    if (tryCompleteFile(st, env, slot)) return;
    closeDataFile(s);  // first, so that its handle serves the state file
    // A slot that never read its state received nothing: the state file on
    // disk stays as it is; so does one that received nothing since.
    if (s.stateRead && (s.stateDirty || !s.stateOnDisk)) writeStateFile(env, s);
    releaseSlot(s);
    st.partial.stuck = false;
}

void keepStatesCurrent(MailState& st, const MailEnv& env) {
    for (BroadcastSlot& s : st.slots)
        if (s.fileNumber != 0 && s.stateDirty && env.monotonicMs - s.savedAtMs >= StateSaveIntervalMs)
            writeStateFile(env, s);
}

bool statesWaiting(const MailState& st) {
    for (const BroadcastSlot& s : st.slots)
        if (s.stateDirty) return true;
    return false;
}

void releaseDataFiles(MailState& st) {
    for (BroadcastSlot& s : st.slots) closeDataFile(s);
}

void countPartialFiles(MailState& st, const MailEnv& env) {
    lookThroughBbs(st, env);
    st.partial.stuck = false;
    if (env.settings.BCRx) boundPartialFiles(st, env);
}
