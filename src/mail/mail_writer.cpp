#include "mail/mail_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mail/bid_log.h"
#include "mail/line_buffer.h"
#include "mail/mail_index.h"
#include "mail/safe_name.h"
#include "util/helpers.h"
#include "util/time_stamps.h"

namespace {

constexpr int MaxSequence = 500;
// A bulletin without an ID is named by its number alone (1.Txt, 2.Txt ...),
// which stays within 8 characters up to this: the names of a busy
// category's bulletins without an ID do not run out after the 500th.
constexpr int MaxSequenceWithoutId = 99'999'999;
constexpr std::size_t CopyBlock = 2048;
// A header line with its CR LF fits the 255 characters of one line.
constexpr std::size_t MaxLineText = 253;

using Group = LineBuffer<2048>;

Str255 withSuffix(std::string_view base, std::string_view suffix) {
    Str255 path(base);
    appendText(path, suffix);
    return path;
}

template <std::size_t Cap>
void blankControls(Text<Cap>& text) {
    char* c = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        if (static_cast<uint8_t>(c[i]) < 0x20) c[i] = ' ';
}

void blankControls(FileHeaderInfo& h) {
    blankControls(h.title);
    blankControls(h.keywords);
    blankControls(h.destination);
    blankControls(h.distribution);
    blankControls(h.source);
    blankControls(h.bulletinId);
    blankControls(h.uploader);
    blankControls(h.downloader);
}

// One header line: name and value, the value shortened so that the line
// keeps its CR LF within 255 characters.
void addLine(Group& group, std::string_view name, std::string_view value, std::string_view more = {},
             std::string_view end = {}) {
    Str255 line(name);
    appendText(line, value);
    appendText(line, more);
    appendText(line, end);
    line.truncate(MaxLineText);
    group += line;
    group += "\r\n";
}

bool writeGroup(const MailEnv& env, int fd, const Group& g) {
    return g.size() == 0 || storeWrite(env, fd, g.data(), g.size());
}

bool writeHeader(const MailEnv& env, int fd, const FileHeaderInfo& h, std::string_view pathHead) {
    const Str255 up = trimmed(h.uploader);
    const bool hasBid = isBulletinId(h.bulletinId);
    Group g;

    addLine(g, "Subject: ", h.title);
    addLine(g, "From: ", h.source);
    if (!writeGroup(env, fd, g)) return false;

    g.clear();
    if (!up.empty() || !h.downloader.empty()) {
        Str255 path(pathHead);
        appendText(path, "!");
        appendText(path, h.downloader);
        appendText(path, "!");
        appendText(path, up);
        appendText(path, "!...!");
        appendText(path, trimmed(h.source));
        addLine(g, "Path: ", path);
    }
    if (!writeGroup(env, fd, g)) return false;

    g.clear();
    const Str255 destination = lowerGerman(h.destination);
    if (hasBid) {
        addLine(g, "Newsgroup: ampr.bbs.", destination);
        addLine(g, "Distribution: ", trimmed(h.distribution));
        Str255 id("<");
        appendText(id, h.bulletinId);
        appendText(id, "@");
        addLine(g, "Message-ID: ", id, env.settings.MailDomain, ">");
    } else {
        addLine(g, "To: ", destination);
    }
    addLine(g, "Date: ", mailDateText(h.createTime));
    if (!withoutSpaces(h.keywords).empty()) addLine(g, "Keywords: ", trimmed(h.keywords));
    if (!writeGroup(env, fd, g)) return false;

    g.clear();
    addLine(g, "X-Length: ", longToText(h.fileSize), " Bytes ");
    if (h.lastModifiedTime > 0) addLine(g, "X-Last-Mod: ", mailDateText(h.lastModifiedTime));
    if (h.uploadTime > 0) addLine(g, "X-Uploadt.: ", mailDateText(h.uploadTime));
    if (h.downloadTime > 0) addLine(g, "X-Download: ", mailDateText(h.downloadTime));
    if (h.expireTime > 0) addLine(g, "X-Lifetime: ", mailDateText(h.expireTime));
    if (h.downloadCount > 0) addLine(g, "X-Downloadcount: ", longToText(h.downloadCount));
    if (static_cast<uint8_t>(h.messageType) > 0x20)
        addLine(g, "X-BBS-Msg-Type: ", std::string_view(&h.messageType, 1));
    if (!writeGroup(env, fd, g)) return false;

    g.clear();
    if (hasBid) addLine(g, "X-BBS-BID: ", h.bulletinId);
    if (h.fileNumber > 0) {
        addLine(g, "X-BBS-BC-FID: ", longToText(h.fileNumber), "@", up);
        addLine(g, "X-BBS-BC-Filetype: ", wordToText(h.fileType));
    }
    addLine(g, "X-RX-Program: ", env.programTitle, " ", env.programVersion);
    g += "\r\n";
    return writeGroup(env, fd, g);
}

// Copies the body from the data file; false when it could not be copied
// whole (writeError then holds the errno of a failed write, 0 when the data
// file could not be read).
bool copyBody(const MailEnv& env, int to, std::string_view dataFile, const FileHeaderInfo& h,
              BodyExtent extent, int& writeError) {
    writeError = 0;
    const int from = env.dir.open(dataFile, O_RDONLY);
    if (from < 0) return false;
    bool ok = ::lseek(from, h.bodyOffset, SEEK_SET) == static_cast<off_t>(h.bodyOffset);
    const bool bounded = extent == BodyExtent::FileSize;
    int64_t left = bounded ? int64_t(h.fileSize) - h.bodyOffset : 0;
    if (left < 0) left = 0;
    char block[CopyBlock];
    while (ok && (!bounded || left > 0)) {
        const std::size_t want =
            bounded && left < int64_t(CopyBlock) ? static_cast<std::size_t>(left) : CopyBlock;
        const ssize_t n = ::read(from, block, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) {
            if (bounded) ok = false;  // the file ends before its body does
            break;
        }
        ok = storeWrite(env, to, block, static_cast<std::size_t>(n));
        if (!ok) writeError = errno ? errno : EIO;
        left -= n;
    }
    ::close(from);
    return ok;
}

// The item's data and state files, and a temporary state a run may have
// left behind.
void removeDataFiles(const MailEnv& env, std::string_view basePath) {
    env.dir.remove(withSuffix(basePath, ".$DT"));
    env.dir.remove(withSuffix(basePath, ".$WR"));
    env.dir.remove(withSuffix(basePath, ".$WT"));
}

// True when the mail under `placed` carries the bulletin ID `key` (in any
// letter case): put in place by a run that ended before it logged the ID.
// Its header may differ from the one the bulletin gets now (the session
// it was captured from may have been heard the other way round).
bool holdsBulletin(const DataDir& dir, std::string_view placed, std::string_view key) {
    const int fd = dir.open(placed, O_RDONLY);
    if (fd < 0) return false;
    char head[4096];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    if (n <= 0) return false;
    const std::string_view text(head, std::size_t(n));
    const std::string_view header = text.substr(0, text.find("\r\n\r\n"));
    constexpr std::string_view Field = "\r\nX-BBS-BID: ";
    const std::size_t at = header.find(Field);
    if (at == std::string_view::npos) return false;
    std::string_view id = header.substr(at + Field.size());
    id = id.substr(0, id.find("\r\n"));
    return upperGerman(id).view() == key;
}

// The hint of a category and bulletin-ID beginning; a new one (in a free
// entry, or the least recently used) and one older than a minute start at 1.
MailNameHint& nameHintFor(MailState& st, std::string_view category, std::string_view idStart, int32_t now) {
    MailNameHint* hint = nullptr;
    MailNameHint* spare = &st.nameHints[0];
    for (MailNameHint& h : st.nameHints) {
        if (h.next != 0 && h.category == category && h.idStart == idStart) {
            hint = &h;
            break;
        }
        const bool free = h.next == 0, spareFree = spare->next == 0;
        if (free != spareFree ? free : h.lastUse < spare->lastUse) spare = &h;
    }
    const int64_t age = hint ? int64_t(now) - hint->checkedAt : 0;
    if (!hint) {
        hint = spare;
        hint->category = category;
        hint->idStart = idStart;
        hint->next = 0;
    }
    if (hint->next == 0 || age < 0 || age >= MailNameHintSeconds) {
        hint->next = 1;
        hint->checkedAt = now;
    }
    hint->lastUse = ++st.nameHintUses;
    return *hint;
}

// Renames the temporary file to the first free name from the hint on
// (making "BBS" and the category's folder when they are missing) and moves
// the hint past the names found taken. A bulletin with an ID that finds a
// mail of its ID under a taken name was stored by a run that ended before
// it logged the ID: that file stands and the temporary one goes. False when no name up to the 500th (for a
// bulletin without an ID, the 99,999,999th) was free or the rename fails otherwise.
bool placeMail(const MailEnv& env, std::string_view temp, std::string_view directory, MailNameHint& hint,
               FileHeaderInfo& header, std::string_view key) {
    const bool hasBid = isBulletinId(header.bulletinId);
    bool madeDirectories = false;
    int32_t sequence = hint.next;
    const int32_t most = header.bulletinId.empty() ? MaxSequenceWithoutId : MaxSequence;
    for (; sequence <= most; ++sequence) {
        header.mailSequence = sequence;
        header.mailFileName = mailFileNameFor(header.bulletinId, sequence);
        Str255 target(directory);
        appendText(target, "/");
        appendText(target, header.mailFileName);
        bool placed = env.dir.renameNoReplace(temp, target);
        if (!placed && errno == ENOENT && !madeDirectories) {
            makeDirectory(env.dir, "BBS");
            makeDirectory(env.dir, directory);
            madeDirectories = true;
            placed = env.dir.renameNoReplace(temp, target);
        }
        const int error = placed ? 0 : errno;
        if (error == EEXIST && hasBid && holdsBulletin(env.dir, target, key)) {
            env.dir.remove(temp);
            placed = true;
        }
        if (placed) {
            hint.next = sequence + 1;
            return true;
        }
        if (error != EEXIST) break;  // no name will do (no directory)
    }
    hint.next = sequence;
    return false;
}

}  // namespace

Text<40> mailFileNameFor(std::string_view bulletinId, int32_t sequence) {
    const Str255 number = longToText(sequence);
    const std::size_t room = number.size() < 8 ? 8 - number.size() : 0;
    Str255 stem(bulletinId.substr(0, room < 7 ? room : 7));
    appendText(stem, number);
    for (std::size_t i = 0; i < stem.size(); ++i)
        if (stem[i] == '+') stem[i] = 'X';
    Text<40> name = safeFileName(stem);
    name += ".Txt";
    return name;
}

namespace {

MailResult storeMail(MailState& st, const MailEnv& env, std::string_view basePath, std::string_view pathHead,
                     FileHeaderInfo& header, BodyExtent extent) {
    blankControls(header);
    Text<40> head(pathHead);
    blankControls(head);

    // A bulletin without an ID (or with blanks only) is never a duplicate
    // and leaves nothing in the log.
    const Str255 key = upperGerman(header.bulletinId);
    if (bidKnown(st.bidLog, env.dir, key)) {
        removeDataFiles(env, basePath);
        return MailResult::Duplicate;
    }

    header.downloader = trimmed(header.downloader);
    const Str255 temp = withSuffix(basePath, ".$$$");
    const int fd = env.dir.open(temp, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        noteWriteError(env, temp, errno);
        return MailResult::NotStored;
    }
    // The mail reaches the disk whole before it gets its name, and its name
    // before its ID is logged: a logged ID always has its mail.
    int error = 0;
    if (!writeHeader(env, fd, header, head)) error = errno ? errno : EIO;
    bool whole = error == 0 && copyBody(env, fd, withSuffix(basePath, ".$DT"), header, extent, error);
    if (whole && ::fdatasync(fd) != 0) error = errno;
    if (::close(fd) != 0 && whole && errno != EINTR) error = errno;
    whole = whole && error == 0;
    if (!whole) {
        if (error != 0) noteWriteError(env, temp, error);
        env.dir.remove(temp);
        return MailResult::NotStored;
    }

    const Text<40> category = categoryName(header.destination);
    Str255 directory("BBS/");
    appendText(directory, category);
    MailNameHint& hint =
        nameHintFor(st, category, header.bulletinId.view().substr(0, 7), unixSecondsNow(env.now));
    if (!placeMail(env, temp, directory, hint, header, key.view())) {
        header.mailFileName.clear();
        env.dir.remove(temp);
        return MailResult::NotStored;
    }
    Str255 placed(directory);
    appendText(placed, "/");
    appendText(placed, header.mailFileName);
    error = env.dir.syncDirectoryOf(placed);
    if (error == 0 && !bidRemember(st.bidLog, env.dir, key, false)) {
        error = errno ? errno : EIO;
        noteWriteError(env, "BBS/BID.MON", error);
    } else if (error != 0) {
        noteWriteError(env, directory, error);
    }
    if (error != 0) {
        // Not on the disk for sure, or its ID not logged: the mail goes
        // again, its name is free again, and the bulletin is stored when it
        // is tried again.
        env.dir.remove(placed);
        hint.next = header.mailSequence;
        header.mailFileName.clear();
        return MailResult::NotStored;
    }

    removeDataFiles(env, basePath);
    header.destination = category;
    indexMail(env, header);
    env.status.drawStatus();
    return MailResult::Stored;
}

}  // namespace

MailResult writeMail(MailState& st, const MailEnv& env, std::string_view basePath, std::string_view pathHead,
                     FileHeaderInfo& header, BodyExtent extent) {
    const MailResult result = storeMail(st, env, basePath, pathHead, header, extent);
    if (result == MailResult::NotStored) ++st.mailsNotStored;
    return result;
}
