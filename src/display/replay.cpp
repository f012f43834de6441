#include "display/replay.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "display/header_line.h"
#include "link/program.h"
#include "platform/files.h"
#include "util/helpers.h"

namespace {

// One record: length byte, header line, 32-bit body length, body.
constexpr std::size_t RecordMax = 1 + 255 + 4 + RawFrameMax;

void closeFile(ReplayState& replay, bool fatal) {
    if (replay.fd < 0) return;
    const int result = ::close(replay.fd);
    const int error = errno;
    replay.fd = -1;
    if (result != 0 && fatal && error != EINTR) throw ProgramExit{error};
}

}  // namespace

void setReplayMode(ProgramState& st, uint8_t mode, const Str255& fileName) {
    ReplayState& replay = st.replay;
    if (mode == replay.mode) return;
    const uint8_t oldMode = replay.mode;
    replay.mode = mode;
    if (mode == 0) {
        closeFile(replay, true);
        return;
    }
    if (oldMode != 0) return;  // between 1 and 2 the file stays open

    if (!fileName.empty()) replay.fileName = fileName;
    Str255 name = replay.fileName.empty() ? Str255("default.rpl") : replay.fileName;

    // Opening for appending creates the file when it is missing and never
    // truncates one that is there, so earlier runs' records are kept.
    const int fd = st.io.dir.open(name.str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        Console& con = st.console();
        con.endLine();
        con.write("Can't write ");
        con.write(name.view());
        con.writeNumber(error, 5);
        con.endLine();
        throw ProgramExit{4};
    }
    replay.fd = fd;
}

void writeReplayRecord(ProgramState& st, const Str255& headerLine, const uint8_t* bytes, int32_t length) {
    if (st.replay.fd < 0) return;
    if (length < 0) length = 0;
    if (length > RawFrameMax) length = RawFrameMax;
    uint8_t record[RecordMax];
    std::size_t n = 0;
    record[n++] = static_cast<uint8_t>(headerLine.size());
    std::memcpy(record + n, headerLine.data(), headerLine.size());
    n += headerLine.size();
    const uint32_t l = static_cast<uint32_t>(length);
    record[n++] = static_cast<uint8_t>(l);
    record[n++] = static_cast<uint8_t>(l >> 8);
    record[n++] = static_cast<uint8_t>(l >> 16);
    record[n++] = static_cast<uint8_t>(l >> 24);
    if (length > 0) std::memcpy(record + n, bytes, static_cast<std::size_t>(length));
    n += static_cast<std::size_t>(length);
    if (!writeAll(st.replay.fd, record, n)) throw ProgramExit{errno};
}

void closeReplayFile(ProgramState& st) { closeFile(st.replay, false); }
