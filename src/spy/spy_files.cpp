#include "spy/spy_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mail/broadcast.h"
#include "spy/bulletin.h"
#include "spy/connection_table.h"
#include "util/helpers.h"

namespace {

constexpr std::string_view SpyDirectory = "SPY";
constexpr std::string_view HtmlIndex = "SPY_IDX.HTM";
constexpr std::string_view TextIndex = "SPY_IDX.TXT";
constexpr std::string_view HtmlIndexHead = "<HTML><head><title>SPY-Index</title></head><BODY><pre>";
constexpr std::string_view LineEnd = "\r\n";
// Names tried for one identifier: identifier, identifier_2 ... identifier_100.
constexpr int MaxNamesPerIdentifier = 100;
// Enough of a spy file's start to hold its "From:" and "To:" lines.
constexpr std::size_t HeadingPeek = 128;

bool noHandleLeft(int error) { return error == EMFILE || error == ENFILE; }

Text<80> spyFileNameFor(int32_t id, int n, bool html) {
    Str255 name(SpyDirectory);
    appendChar(name, '/');
    appendText(name, longToText(id));
    if (n > 1) {
        appendChar(name, '_');
        appendText(name, longToText(n));
    }
    appendText(name, html ? ".TXT" : ".SPY");
    return Text<80>(name);
}

bool writeText(int fd, std::string_view text) { return writeAll(fd, text.data(), text.size()); }

// A callsign as the spy's own texts show it: control characters (CR and LF
// among them) as blanks, so that a received call cannot break a heading,
// index or message line. The table keeps the calls as received.
Str255 shownCall(std::string_view call) {
    Str255 shown(call);
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown.byteAt(i) < 0x20 || shown.byteAt(i) == 0x7F) shown[i] = ' ';
    return shown;
}

// "From: " + source, "To: " + destination, "Date: " + stamp, "X-Spy: " +
// title + " " + version, an empty line.
bool writeFileHeading(int fd, const SpyEnv& env, const FrameInfo& info) {
    Str255 line("From: ");
    appendText(line, shownCall(info.source));
    appendText(line, LineEnd);
    appendText(line, "To: ");
    appendText(line, shownCall(info.destination));
    appendText(line, LineEnd);
    appendText(line, "Date: ");
    appendText(line, info.stamp);
    appendText(line, LineEnd);
    if (!writeText(fd, line)) return false;
    line = "X-Spy: ";
    appendText(line, env.programTitle);
    appendChar(line, ' ');
    appendText(line, env.programVersion);
    appendText(line, LineEnd);
    appendText(line, LineEnd);
    return writeText(fd, line);
}

// Two empty lines, "======== " source»destination " (" via ") - " stamp " ========", an empty line.
Str255 followUpHeading(const FrameInfo& info) {
    Str255 line("\r\n\r\n======== ");
    appendText(line, shownCall(info.source));
    appendChar(line, '\xAF');
    appendText(line, shownCall(info.destination));
    appendText(line, " (");
    appendText(line, shownCall(info.via));
    appendText(line, ") - ");
    appendText(line, info.stamp);
    appendText(line, " ========\r\n\r\n");
    return line;
}

// The text after `key` on the line starting at `from` (up to CR LF); false
// when the line does not start with the key or does not end.
bool headingValue(std::string_view text, std::size_t& from, std::string_view key, std::string_view& value) {
    if (text.substr(from, key.size()) != key) return false;
    const std::size_t end = text.find(LineEnd, from);
    if (end == std::string_view::npos) return false;
    value = text.substr(from + key.size(), end - from - key.size());
    from = end + LineEnd.size();
    return true;
}

// True when the heading of the open file names the frame's two stations,
// in either order, as the heading shows them.
bool headingNamesPair(int fd, const FrameInfo& info) {
    char buf[HeadingPeek];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    const std::string_view text(buf, static_cast<std::size_t>(n));
    std::size_t at = 0;
    std::string_view from, to;
    if (!headingValue(text, at, "From: ", from) || !headingValue(text, at, "To: ", to)) return false;
    const Str255 source = shownCall(info.source);
    const Str255 destination = shownCall(info.destination);
    return (from == source.view() && to == destination.view()) ||
           (from == destination.view() && to == source.view());
}

// The index line of a new spy file, in the form IdxHTML chooses. Errors are ignored.
void addIndexLine(const SpyEnv& env, const Connection& c, int32_t id) {
    const bool html = env.settings.IdxHTML;
    const std::string_view name = html ? HtmlIndex : TextIndex;
    int fd = spyOpen(env, name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL);
    const bool created = fd >= 0;
    if (!created) fd = spyOpen(env, name, O_WRONLY | O_APPEND);
    if (fd < 0) {
        noteWriteError(env, name, errno);
        return;
    }
    const Str255 source = shownCall(c.firstSource);
    const Str255 destination = shownCall(c.firstDestination);
    Str255 line;
    if (html) {
        if (created) {
            appendText(line, HtmlIndexHead);
            appendText(line, LineEnd);
            if (!writeText(fd, line)) {
                // A new index without its head goes again, to be made
                // anew, head first, with the next spy file.
                noteWriteError(env, name, errno);
                ::close(fd);
                env.dir.remove(name);
                return;
            }
            line.clear();
        }
        Str255 calls(source);
        appendText(calls, "\xAE\xAF");
        appendText(calls, destination);
        appendText(line, "ID:");
        Str255 number = longToText(id);
        for (std::size_t i = number.size(); i < 7; ++i) appendChar(line, ' ');
        appendText(line, number);
        appendText(line, "  <A HREF=");
        appendText(line, c.spyFileName);
        appendChar(line, '>');
        appendText(line, htmlEscape(calls));
        appendText(line, "</A> <br>");
    } else {
        for (std::size_t i = source.size(); i < 12; ++i) appendChar(line, ' ');
        appendText(line, source);
        for (std::size_t i = destination.size(); i < 12; ++i) appendChar(line, ' ');
        appendText(line, destination);
        appendText(line, c.spyFileName);
        appendText(line, "  ID:");
        appendText(line, longToText(id));
    }
    appendText(line, LineEnd);
    if (!writeText(fd, line)) noteWriteError(env, name, errno);
    ::close(fd);
}

// A new spy file under `name` with both headings and its index line; 0, or
// the error that stopped it.
int createSpyFile(const SpyEnv& env, const Connection& c, std::string_view name, const FrameInfo& info,
                  int32_t id) {
    const int fd = spyOpen(env, name, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) {
        const int error = errno;
        if (error != EEXIST && error != ENOENT && !noHandleLeft(error)) noteWriteError(env, name, error);
        return error;
    }
    if (!writeFileHeading(fd, env, info) || !writeText(fd, followUpHeading(info))) {
        const int error = errno;
        // A file without its headings would be taken for another pair's, or
        // begin its text without them: it goes, and the frame with it.
        noteWriteError(env, name, error);
        ::close(fd);
        env.dir.remove(name);
        return error;
    }
    ::close(fd);
    addIndexLine(env, c, id);
    return 0;
}

SpyFileBuffer& waitingOf(SpyState& st, int slot) {
    return st.files.waiting[static_cast<std::size_t>(slot - 1)];
}

// Closes the one spy file kept open.
void closeOpenSpyFile(SpyFiles& f) {
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
    f.slot = 0;
}

// The spy file of the slot, kept open; -1 when it cannot be opened.
int openSpyFileOf(SpyState& st, const SpyEnv& env, int slot) {
    SpyFiles& f = st.files;
    if (f.fd >= 0 && f.slot == slot) return f.fd;
    closeOpenSpyFile(f);
    f.fd = spyOpen(env, st.connections.slot(slot).spyFileName, O_WRONLY | O_APPEND);
    if (f.fd >= 0) f.slot = slot;
    return f.fd;
}

// What waits for the slot's file goes to it; false when the file cannot be
// opened or does not take all of it (a full disk; the error is named): what
// was not written stays waiting.
bool flushSlot(SpyState& st, const SpyEnv& env, int slot) {
    SpyFileBuffer& w = waitingOf(st, slot);
    if (w.pending == 0) return true;
    const int fd = openSpyFileOf(st, env, slot);
    if (fd < 0) return false;
    const std::size_t written = writeUpTo(fd, w.bytes.data(), w.pending);
    if (written == w.pending) {
        w.pending = 0;
        return true;
    }
    noteWriteError(env, st.connections.slot(slot).spyFileName, errno);
    std::memmove(w.bytes.data(), w.bytes.data() + written, w.pending - written);
    w.pending = static_cast<uint16_t>(w.pending - written);
    return false;
}

void spyWrite(SpyState& st, const SpyEnv& env, int slot, std::string_view bytes) {
    if (bytes.empty()) return;
    SpyFileBuffer& w = waitingOf(st, slot);
    if (bytes.size() > w.bytes.size() - w.pending) flushSlot(st, env, slot);
    if (bytes.size() <= w.bytes.size() - w.pending) {
        std::memcpy(w.bytes.data() + w.pending, bytes.data(), bytes.size());
        w.pending = static_cast<uint16_t>(w.pending + bytes.size());
        return;
    }
    if (w.pending == 0) {
        // More than a buffer holds: straight to the file.
        const int fd = openSpyFileOf(st, env, slot);
        if (fd >= 0) {
            const std::size_t written = writeUpTo(fd, bytes.data(), bytes.size());
            if (written == bytes.size()) return;
            noteWriteError(env, st.connections.slot(slot).spyFileName, errno);
            bytes.remove_prefix(written);
        }
    }
    // No room while the file cannot be opened or written: these bytes are
    // lost, what waits stays.
    st.files.droppedBytes += bytes.size();
}

// An earlier spy file of this pair, found open for writing: it becomes the
// one kept open, and its follow-up heading waits with the slot's text.
void adoptSpyFile(SpyState& st, const SpyEnv& env, int slot, int fd, const FrameInfo& info) {
    closeOpenSpyFile(st.files);
    st.files.fd = fd;
    st.files.slot = slot;
    spyWrite(st, env, slot, followUpHeading(info));
}

// Writes what waits for the slot's file and closes it when it is the open
// one. What cannot be written then is lost with the connection (counted).
void closeConnectionFile(SpyState& st, const SpyEnv& env, int slot) {
    SpyFileBuffer& w = waitingOf(st, slot);
    if (!flushSlot(st, env, slot)) {
        st.files.droppedBytes += w.pending;
        w.pending = 0;
    }
    if (st.files.slot == slot) closeOpenSpyFile(st.files);
}

// Hands a running capture over; an exit code raised on the way is kept for later.
void finishKeepingExit(PendingExit& pending, SpyState& st, const SpyEnv& env, BulletinState& b) {
    try {
        finishBulletin(st, env, b);
    } catch (const ProgramExit& e) {
        pending.note(e);
    }
}

// Both directions written out from the frame after the last one written.
void flushConnection(SpyState& st, const SpyEnv& env, int slot, const LocalTime& now, PendingExit& pending) {
    for (int direction : {1, 0}) flushDirection(st, env, slot, direction, now, &pending);
}

}  // namespace

int spyOpen(const SpyEnv& env, std::string_view name, int flags) {
    const int fd = env.dir.open(name, flags);
    if (fd >= 0 || !noHandleLeft(errno) || env.mail == nullptr) return fd;
    releaseDataFiles(*env.mail);
    return env.dir.open(name, flags);
}

bool spyFileWritable(const SpyEnv& env, const Connection& c) { return env.settings.Spy && c.fileReady; }

void writeSpyMessage(const SpyEnv& env, std::string_view what, int slot, const Connection& c) {
    Console& con = env.con;
    setTextAttribute(con, env.settings.Farbe_Systemmeldung);
    con.write("\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0");
    con.write(what);
    con.writeNumber(slot);
    con.write("\xB0\xB0\xB0");
    con.writeReceived(shownCall(c.firstSource));
    con.write("\xAE\xAF");
    con.writeReceived(shownCall(c.firstDestination));
    con.write("\xB0\xB0\xB0");
    con.endLine();
}

bool prepareSpyFile(SpyState& st, const SpyEnv& env, int slot, const FrameInfo& info, int32_t id,
                    const LocalTime& now) {
    if (!st.spyDirectoryKnown) {
        if (makeDirectory(env.dir, SpyDirectory) == MakeDirectoryResult::Failed)
            env.settings.Spy = false;
        else
            st.spyDirectoryKnown = true;
    }
    const bool html = env.settings.IdxHTML;
    Connection& c = st.connections.slot(slot);
    c.spyFileName = spyFileNameFor(id, 1, html);
    c.fileReady = false;
    if (!env.settings.Spy) return true;

    bool directoryRemade = false;
    for (int n = 1; n <= MaxNamesPerIdentifier;) {
        const Text<80> name = spyFileNameFor(id, n, html);
        // Opened for appending as well, to be written to at once when it is
        // this pair's; one that may only be read is still looked at.
        int fd = spyOpen(env, name, O_RDWR | O_APPEND);
        const bool writable = fd >= 0;
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            fd = env.dir.open(name, O_RDONLY);
        if (fd < 0 && noHandleLeft(errno)) {
            // The mail store's data files have given way and still no
            // handle is left: make room by closing the least recently
            // active connection, then try again.
            if (evictOldest(st, env, now) == 0) return false;
            continue;
        }
        bool ok;
        if (fd >= 0) {
            if (!headingNamesPair(fd, info)) {
                ::close(fd);
                ++n;
                continue;
            }
            c.spyFileName = name;
            ok = writable;
            if (writable)
                adoptSpyFile(st, env, slot, fd, info);
            else
                ::close(fd);
        } else {
            c.spyFileName = name;
            const int error = createSpyFile(env, c, name, info, id);
            if (error == ENOENT && !directoryRemade) {
                // "SPY" was removed while the program ran: made again, and
                // the file tried once more.
                directoryRemade = true;
                if (makeDirectory(env.dir, SpyDirectory) == MakeDirectoryResult::Failed) {
                    env.settings.Spy = false;
                    return true;
                }
                continue;
            }
            ok = error == 0;
        }
        if (!ok) return false;
        c.fileReady = true;
        return true;
    }
    // Every name of the identifier belongs to another pair: the connection
    // is followed without a file, its statistics and bulletins go on.
    return true;
}

void appendSpyData(SpyState& st, const SpyEnv& env, int slot, ByteReader bytes) {
    spyWrite(st, env, slot, bytes.restView());
}

void writeGapMarker(SpyState& st, const SpyEnv& env, int slot, int direction) {
    const Connection& c = st.connections.slot(slot);
    Str255 line(direction == 1 ? "\r\n-->??? " : "\r\n--<??? ");
    appendText(line, shownCall(direction == 1 ? c.firstSource.view() : c.firstDestination.view()));
    appendText(line, direction == 1 ? " ???"
                                      ">--\r\n"
                                    : " ???"
                                      "<--\r\n");
    spyWrite(st, env, slot, line);
}

void flushSpyFiles(SpyState& st, const SpyEnv& env) {
    for (int slot = 1; slot <= ConnectionSlots; ++slot) flushSlot(st, env, slot);
}

void closeSpyFiles(SpyState& st, const SpyEnv& env) {
    flushSpyFiles(st, env);
    closeOpenSpyFile(st.files);
}

int evictOldest(SpyState& st, const SpyEnv& env, const LocalTime& now) {
    const int chosen = evictionCandidate(st);
    if (chosen == 0) return 0;

    // The connection is closed whole before an exit code met on the way is raised.
    PendingExit pending;
    flushConnection(st, env, chosen, now, pending);
    Connection& c = st.connections.slot(chosen);
    if (spyFileWritable(env, c)) spyWrite(st, env, chosen, "\r\n= = = = = = = geschlossen = = = = = = =\r\n");
    closeConnectionFile(st, env, chosen);
    finishKeepingExit(pending, st, env, c.bulletin);
    if (env.settings.SystemMeldungen && env.settings.Spy) writeSpyMessage(env, "Closing spy ", chosen, c);
    clearConnection(c);
    --st.openSpyCount;
    env.status.drawStatus();
    pending.raiseIfAny();
    return chosen;
}

void closeAllConnections(SpyState& st, const SpyEnv& env, const LocalTime& now) {
    if (env.settings.SystemMeldungen && env.settings.Spy) writeConnectionList(st, env);
    PendingExit pending;
    for (int slot = 1; slot <= ConnectionSlots; ++slot) {
        Connection& c = st.connections.slot(slot);
        if (c.connectionId == 0) continue;
        flushConnection(st, env, slot, now, pending);
        closeConnectionFile(st, env, slot);
        finishKeepingExit(pending, st, env, c.bulletin);
        clearConnection(c);
    }
    closeSpyFiles(st, env);
    st.openSpyCount = 0;
    env.status.drawStatus();
    pending.raiseIfAny();
}
