#include "display/replay.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "decoders/header_line.h"
#include "platform/files.h"
#include "util/helpers.h"
#include "util/program_exit.h"

namespace {

// One record: length byte, header line, 32-bit body length, body.
constexpr std::size_t RecordMax = 1 + 255 + 4 + RawFrameMax;
static_assert(RecordMax <= sizeof(ReplayState::block), "a record fits in the block");

std::string_view fileNameOf(const ReplayState& replay) {
    return replay.fileName.empty() ? std::string_view("default.rpl") : replay.fileName.view();
}

// Ends the program with the code; the reason names the file and the error.
[[noreturn]] void fail(const ReplayState& replay, int code, int error) {
    Str255 reason(fileNameOf(replay));
    appendText(reason, ": ");
    appendText(reason, std::strerror(error));
    throw ProgramExit{code, reason};
}

// Writes the waiting records; false with errno when the write fails (the
// records are then dropped, so a later close does not retry them).
bool writePending(ReplayState& replay) {
    if (replay.fd < 0 || replay.pending == 0) return true;
    const bool ok = writeAll(replay.fd, replay.block.data(), replay.pending);
    replay.pending = 0;
    return ok;
}

void closeFile(ReplayState& replay, bool fatal) {
    if (replay.fd < 0) return;
    const bool written = writePending(replay);
    int error = errno;
    const int result = ::close(replay.fd);
    if (written) error = errno;
    replay.fd = -1;
    if (fatal && (!written || (result != 0 && error != EINTR))) fail(replay, error, error);
}

}  // namespace

void setReplayMode(ReplayState& replay, const DataDir& dir, Console& con, ReplayMode mode,
                   const Str255& fileName) {
    if (mode == replay.mode) return;
    const ReplayMode oldMode = replay.mode;
    replay.mode = mode;
    if (mode == ReplayMode::Off) {
        closeFile(replay, true);
        return;
    }
    if (oldMode != ReplayMode::Off) return;  // between the two recording modes the file stays open

    if (!fileName.empty()) replay.fileName = fileName;
    Str255 name = replay.fileName.empty() ? Str255("default.rpl") : replay.fileName;

    // Opening for appending creates the file when it is missing and never
    // truncates one that is there, so earlier runs' records are kept.
    const int fd = dir.open(name.str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        con.endLine();
        con.write("Can't write ");
        con.write(name.view());
        con.writeNumber(error, 5);
        con.endLine();
        fail(replay, 4, error);
    }
    replay.fd = fd;
}

void writeReplayRecord(ReplayState& replay, const Str255& headerLine, ByteReader body) {
    if (replay.fd < 0) return;
    const ByteReader bytes = body.slice(0, RawFrameMax);
    const std::size_t length = bytes.size();
    const std::size_t n = 1 + headerLine.size() + 4 + length;
    if (replay.pending + n > replay.block.size() && !writePending(replay)) fail(replay, errno, errno);
    uint8_t* record = replay.block.data() + replay.pending;
    std::size_t at = 0;
    record[at++] = static_cast<uint8_t>(headerLine.size());
    std::memcpy(record + at, headerLine.data(), headerLine.size());
    at += headerLine.size();
    const uint32_t l = static_cast<uint32_t>(length);
    record[at++] = static_cast<uint8_t>(l);
    record[at++] = static_cast<uint8_t>(l >> 8);
    record[at++] = static_cast<uint8_t>(l >> 16);
    record[at++] = static_cast<uint8_t>(l >> 24);
    if (length > 0) std::memcpy(record + at, bytes.data(), length);
    replay.pending += n;
}

void flushReplayFile(ReplayState& replay) {
    if (!writePending(replay)) fail(replay, errno, errno);
}

// At exit the chain must go on: a last block that cannot be written is
// reported on the console instead of ending the program.
void closeReplayFile(ReplayState& replay, Console& con) {
    if (replay.fd < 0) return;
    if (!writePending(replay)) {
        const int error = errno;
        if (con.column() != 1) con.endLine();
        con.write("Can't write ");
        con.write(fileNameOf(replay));
        con.writeNumber(error, 5);
        con.endLine();
    }
    closeFile(replay, false);
}
