#include "spy/bulletin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "spy/spy_files.h"
#include "util/helpers.h"
#include "util/program_exit.h"
#include "util/time_stamps.h"

namespace {

constexpr std::size_t MaxPiece = 254;
// Only longer lines can be start lines.
constexpr std::size_t StartLineMin = 31;
// Room for a form 2 bulletin's header lines before the empty line that ends them.
constexpr int32_t HeaderRoom = 500;
constexpr std::string_view CaptureExtension = ".$DT";
constexpr std::string_view BulletinIdKey = "*** Bulletin-ID:";
constexpr std::string_view PathHead = "Vesk";

// Access by 1-based character positions, as the start-line forms are given.
char charAt(std::string_view line, std::size_t pos) {
    return pos >= 1 && pos <= line.size() ? line[pos - 1] : '\0';
}

bool holdsAt(std::string_view line, std::size_t pos, std::string_view what) {
    return pos >= 1 && line.size() >= pos - 1 + what.size() && line.substr(pos - 1, what.size()) == what;
}

// 1-based position of the first occurrence, 0 when absent.
std::size_t position(std::string_view line, std::string_view what) {
    const std::size_t at = line.find(what);
    return at == std::string_view::npos ? 0 : at + 1;
}

// Characters from..to (1-based, inclusive), cut to the line.
std::string_view chars(std::string_view line, std::size_t from, std::size_t to) {
    if (from < 1 || from > line.size() || to < from) return {};
    return line.substr(from - 1, to - from + 1);
}

std::string_view charsFrom(std::string_view line, std::size_t from) {
    return from >= 1 && from <= line.size() ? line.substr(from - 1) : std::string_view();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What a start line announces.
struct StartLine {
    BulletinForm kind = BulletinForm::None;
    int32_t datePos = 0;
    int32_t sizeEndPos = 0;
    Text<40> destination;
    Text<40> distribution;
    Text<40> source;
};

bool detectBulletinStart(std::string_view line, StartLine& s) {
    if (line.size() < StartLineMin) return false;
    if (holdsAt(line, 18, "de:") && holdsAt(line, 54, "Byte")) {
        const std::size_t at = position(line, " @");
        if (at == 0) return false;
        s.kind = BulletinForm::One;
        s.destination = chars(line, 1, at - 1);
        s.distribution = chars(line, at + 2, at + 6);
        s.source = chars(line, 21, 26);
        s.datePos = 28;
        s.sizeEndPos = 52;
        return true;
    }
    const std::size_t bytes = position(line, " Bytes ");
    const std::size_t lines = position(line, " Lines ");
    const std::size_t zeilen = position(line, " Zeilen ");
    const std::size_t arrow = position(line, " >");
    if (charAt(line, 8) != '>' || bytes <= 40 || (lines <= 30 && zeilen <= 30) || arrow == 0) return false;
    s.kind = BulletinForm::Two;
    s.source = chars(line, 1, arrow);
    const std::string_view rest = charsFrom(line, arrow + 3);
    const std::size_t blank = rest.find(' ');
    s.destination = blank == std::string_view::npos ? std::string_view() : rest.substr(0, blank + 1);
    s.datePos = 19;
    s.sizeEndPos = static_cast<int32_t>(bytes - 1);
    return true;
}

// The run of digits that ends at `end`, read as a decimal number; 0 when
// there is none, -1 when it does not fit a signed 32-bit count.
int32_t byteCountEndingAt(std::string_view line, std::size_t end) {
    std::size_t first = end + 1;
    while (first > 1 && isDigit(charAt(line, first - 1))) --first;
    int64_t value = 0;
    for (std::size_t pos = first; pos <= end; ++pos) {
        value = value * 10 + (charAt(line, pos) - '0');
        if (value > INT32_MAX) return -1;
    }
    return static_cast<int32_t>(value);
}

// A two-digit field of the date; a leading blank counts as 0, anything
// else that is not a digit makes the field 0.
uint8_t twoDigits(std::string_view line, std::size_t pos) {
    const char tens = charAt(line, pos);
    const char ones = charAt(line, pos + 1);
    if (!isDigit(ones) || !(isDigit(tens) || tens == ' ')) return 0;
    return static_cast<uint8_t>((tens == ' ' ? 0 : (tens - '0') * 10) + (ones - '0'));
}

int32_t addSaturated(int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

Text<80> captureFileName(const Text<80>& base) {
    Text<80> name = base;
    name.append(CaptureExtension);
    return name;
}

ProgramExit exitNaming(int code, std::string_view name, int error) {
    ProgramExit e{code};
    appendText(e.reason, name);
    appendText(e.reason, ": ");
    appendText(e.reason, std::strerror(error));
    return e;
}

// Makes the capture file "$mspy$" + n, empty, for the first n from
// `from` on that is free; 0 when none up to 65535 is (errno says why).
uint16_t makeCaptureFile(const SpyEnv& env, uint32_t from, uint32_t to) {
    for (uint32_t n = from; n <= to; ++n) {
        Text<80> base("$mspy$");
        base.append(wordToText(static_cast<uint16_t>(n)));
        const Text<80> name = captureFileName(base);
        const int fd = spyOpen(env, name, O_WRONLY | O_CREAT | O_EXCL);
        if (fd >= 0) {
            if (::close(fd) != 0) throw exitNaming(6, name, errno);
            return static_cast<uint16_t>(n);
        }
        if (errno == EEXIST) continue;
        if (errno == EMFILE || errno == ENFILE) throw exitNaming(41, name, errno);
        throw exitNaming(2, name, errno);
    }
    return 0;
}

// Takes the first free capture name and makes its file, empty. The search
// starts where the names this run found taken end, and goes round to 1.
void takeCaptureName(SpyState& st, const SpyEnv& env, BulletinState& b) {
    const uint32_t start = st.firstFreeCapture;
    uint16_t n = makeCaptureFile(env, start, UINT16_MAX);
    if (n == 0 && start > 1) n = makeCaptureFile(env, 1, start - 1);
    if (n == 0) throw exitNaming(2, "$mspy$65535.$DT", EEXIST);
    b.captureNumber = n;
    b.tempBaseName = "$mspy$";
    b.tempBaseName.append(wordToText(n));
    st.firstFreeCapture = static_cast<uint16_t>(n == UINT16_MAX ? 1 : n + 1);
}

void startCapture(SpyState& st, const SpyEnv& env, BulletinState& b, const StartLine& s,
                  std::string_view line, const LocalTime& now) {
    const int32_t count = byteCountEndingAt(line, static_cast<std::size_t>(s.sizeEndPos));
    if (count < 1) return;
    if (b.active) finishBulletin(st, env, b);

    // The new capture replaces the old one; the calls of the connection stay.
    const Text<6> uploader = b.header.uploader;
    const Text<6> downloader = b.header.downloader;
    b.header = FileHeaderInfo{};
    b.header.uploader = uploader;
    b.header.downloader = downloader;
    b.header.destination = s.destination;
    b.header.distribution = s.distribution;
    b.header.source = s.source;
    b.datePos = s.datePos;
    b.sizeEndPos = s.sizeEndPos;
    b.kind = s.kind;
    b.phase = s.kind == BulletinForm::Two ? BulletinPhase::Header : BulletinPhase::None;
    b.byteCount = 0;
    b.lineCount = 0;
    b.header.fileSize = count;
    b.remaining = s.kind == BulletinForm::Two ? addSaturated(count, HeaderRoom) : count;
    const std::size_t d = static_cast<std::size_t>(s.datePos);
    b.header.createTime = unixSeconds(twoDigits(line, d), twoDigits(line, d + 3), twoDigits(line, d + 6),
                                      twoDigits(line, d + 9), twoDigits(line, d + 12), 0);
    b.header.downloadTime = unixSecondsNow(now);
    b.tempBaseName.clear();
    b.damaged = false;
    takeCaptureName(st, env, b);
    ++st.bulletinsStarted;
    b.active = true;
}

// The line and CR LF appended to the capture file. A line that cannot be
// appended (a full disk, the file gone) leaves the capture damaged.
void appendCaptureLine(const SpyEnv& env, BulletinState& b, std::string_view line) {
    const Text<80> name = captureFileName(b.tempBaseName);
    const int fd = spyOpen(env, name, O_WRONLY | O_APPEND);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE) throw exitNaming(11, name, errno);
        noteWriteError(env, name, errno);
        b.damaged = true;
        return;
    }
    char buf[MaxPiece + 2];
    const std::size_t n = line.size() < MaxPiece ? line.size() : MaxPiece;
    if (n > 0) std::memcpy(buf, line.data(), n);
    buf[n] = '\r';
    buf[n + 1] = '\n';
    if (!writeAll(fd, buf, n + 2)) {
        noteWriteError(env, name, errno);
        b.damaged = true;
    }
    ::close(fd);
}

uint16_t offsetOf(int32_t byteCount) {
    return static_cast<uint16_t>(byteCount > UINT16_MAX ? UINT16_MAX : byteCount);
}

}  // namespace

void initBulletinState(BulletinState& b, std::string_view source, std::string_view destination) {
    b.header.uploader = source;
    b.header.downloader = destination;
    b.active = false;
}

void feedBulletinText(SpyState& st, const SpyEnv& env, BulletinState& b, ByteReader text,
                      const LocalTime& now) {
    if (!env.settings.MailSpy) return;
    while (!text.atEnd()) {
        Str255 line = b.pendingLine;
        b.pendingLine.clear();
        bool endedByCr = false;
        while (line.size() < MaxPiece && !text.atEnd()) {
            const char c = static_cast<char>(text.u8());
            if (c == '\r') {
                endedByCr = true;
                break;
            }
            line.push(c);
        }
        std::string_view piece = line.view();
        if (!piece.empty() && piece.front() == '\n') piece.remove_prefix(1);
        if (endedByCr || !text.atEnd())
            handleBulletinLine(st, env, b, piece, now);
        else
            b.pendingLine = piece;
    }
}

void handleBulletinLine(SpyState& st, const SpyEnv& env, BulletinState& b, std::string_view line,
                        const LocalTime& now) {
    if (!env.settings.MailSpy) return;
    // A start line counts even while a capture runs: it ends that capture.
    StartLine start;
    if (detectBulletinStart(line, start)) startCapture(st, env, b, start, line, now);
    if (!b.active) return;

    const int32_t length = static_cast<int32_t>(line.size());
    b.byteCount = addSaturated(b.byteCount, length + 2);
    b.lineCount = addSaturated(b.lineCount, 1);
    if (b.kind == BulletinForm::One) {
        if (b.lineCount == 2) b.header.title = line;
        if (b.lineCount == 3 && line.substr(0, BulletinIdKey.size()) == BulletinIdKey) {
            b.header.bulletinId = charsFrom(line, 18);
            // The ID is followed by four characters of decoration.
            const std::size_t idLength = b.header.bulletinId.size();
            if (idLength > 3) b.header.bulletinId.truncate(idLength - 4);
        }
        if (b.lineCount == 4) b.header.bodyOffset = offsetOf(b.byteCount);
    } else {
        if (line.empty() && b.phase == BulletinPhase::Header) {
            b.phase = BulletinPhase::Body;
            b.header.bodyOffset = offsetOf(b.byteCount);
            b.remaining = b.header.fileSize;
        }
        if (b.phase == BulletinPhase::Header && line.substr(0, 5) == "Subj:") b.header.title = line.substr(5);
    }
    appendCaptureLine(env, b, line);
    b.remaining -= length;
    if (b.remaining <= 0) finishBulletin(st, env, b);
}

void finishBulletin(SpyState& st, const SpyEnv& env, BulletinState& b) {
    if (!b.active) return;
    b.active = false;
    b.phase = BulletinPhase::None;
    if (b.damaged) {
        // Lines are missing: no mail of it, and its ID stays unknown, so
        // that the next copy is stored whole.
        env.dir.remove(captureFileName(b.tempBaseName));
        if (b.captureNumber != 0 && b.captureNumber < st.firstFreeCapture)
            st.firstFreeCapture = b.captureNumber;
        return;
    }
    const MailResult result = env.bulletins.storeBulletin(b.tempBaseName.view(), PathHead, b.header);
    // Stored or a duplicate: the capture file is gone and its name free again.
    if (result != MailResult::NotStored && b.captureNumber != 0 && b.captureNumber < st.firstFreeCapture)
        st.firstFreeCapture = b.captureNumber;
    if (result == MailResult::Stored) {
        ++st.bulletinsMailed;
        env.status.drawStatus();
    }
}
