// Fuzz target: the whole path from KISS bytes to the screen and the replay
// file, as the receive loop takes it. The input is a KISS byte stream; it goes
// through the link's KissDecoder in chunks and every frame through
// processFrame (header decoder, dispatcher, every body decoder), with the
// replay file open in the process's own temporary data directory.
//
// The first byte, XOR-ed with 0xC0 (so that a capture starting with FEND runs
// with the program's settings), chooses the settings:
//   bit 0  COMP on                 bit 1  Binaer on
//   bit 2  ShowTCPIPHeader off     bit 3  OnlyDataFrames on (else off, so
//                                         frames without body are shown too)
//   bits 4-5  SuchHeader mode      bits 6-7  SuchData mode (3: a stored
//                                            value that is no mode)
// It is part of the stream as well. The input's length chooses the rest: the
// search expressions, whether the stream is fed whole or in chunks, the chunk
// sizes, whether recording starts in replay mode 1 or 2, and for a few lengths
// in eight the display switches (AxBody off; ShowAX and ShowFremdPID off;
// ShowBC and ShowIP off). The replay mode changes between 1 and 2 at every
// chunk, and the waiting records go to the file there, as they do when the
// link falls idle.
//
// The chunked decoder is checked against a second one fed byte by byte: both
// must deliver the same frames.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "app/frame_processing.h"
#include "decoders/header_line.h"
#include "display/replay.h"
#include "fuzz_program.h"
#include "link/kiss.h"

namespace {

constexpr const char* ReplayFileName = "fuzz.rpl";
// The replay file is cut back to nothing once it is larger than this.
constexpr off_t ReplayFileLimit = 4 << 20;

// Search expressions: empty, short ones found in many header lines and
// bodies, control bytes, one longer than any body.
const char* const SearchTexts[] = {
    "",
    " to ",
    "-1",
    " via ",
    "CQ",
    "\r",
    "\xC0",
    "pid CC",
    "[DAMA]",
    "A",
    "\x45\x00",
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789",
};
constexpr std::size_t SearchTextCount = sizeof(SearchTexts) / sizeof(SearchTexts[0]);

// Chunk sizes: a small generator of our own, seeded from the input length.
struct ChunkSizes {
    uint32_t state;
    std::size_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Mostly short chunks (a serial line delivers a few bytes at a
        // time), now and then a long one.
        return (state & 0x300) ? 1 + (state % 16) : 1 + (state % 600);
    }
};

void applySettings(Settings& s, uint8_t control, std::size_t size) {
    s.COMP = control & 0x01;
    s.Binaer = control & 0x02;
    s.ShowTCPIPHeader = !(control & 0x04);
    s.OnlyDataFrames = control & 0x08;
    s.SuchHeader = static_cast<uint8_t>((control >> 4) & 3);
    s.SuchData = static_cast<uint8_t>((control >> 6) & 3);
    s.SuchHeaderString = SearchTexts[(size / 4) % SearchTextCount];
    s.SuchDataString = SearchTexts[(size / 4 + 3) % SearchTextCount];
    switch ((size / 64) % 8) {
        case 5:
            s.ShowBC = s.ShowIP = false;
            break;
        case 6:
            s.ShowAX = s.ShowFremdPID = false;
            break;
        case 7:
            s.AxBody = false;
            break;
        default:
            break;
    }
}

// Opens the replay file once; later inputs switch between modes 1 and 2
// with the file staying open.
void startReplay(ProgramState& st, ReplayMode mode) {
    if (st.replay.mode == ReplayMode::Off)
        setReplayMode(st.replay, st.io.dir, st.io.console, mode, Str255(ReplayFileName));
    setReplayMode(st.replay, st.io.dir, st.io.console, mode, Str255());
}

// The records one input adds must tile the file's new bytes exactly: a
// length byte, that many bytes of header line, a 32-bit little-endian body
// length of at most RawFrameMax, the body. (An input of FuzzInputMax bytes
// adds well under a megabyte.) Then the file is cut back to nothing once it
// is larger than ReplayFileLimit.
struct ReplayCheck {
    int readFd = -1;
    off_t checkedSize = 0;
};

void checkReplayFile(ProgramState& st, ReplayCheck& check) {
    flushReplayFile(st.replay);
    if (check.readFd < 0) check.readFd = st.io.dir.open(ReplayFileName, O_RDONLY | O_CLOEXEC);
    struct stat sb {};
    if (check.readFd < 0 || ::fstat(st.replay.fd, &sb) != 0) __builtin_trap();
    static uint8_t added[1 << 20];
    const off_t end = sb.st_size;
    const std::size_t n = static_cast<std::size_t>(end - check.checkedSize);
    if (n > sizeof(added) || ::pread(check.readFd, added, n, check.checkedSize) != static_cast<ssize_t>(n))
        __builtin_trap();
    std::size_t at = 0;
    while (at < n) {
        const std::size_t header = added[at];
        if (at + 1 + header + 4 > n) __builtin_trap();
        const uint8_t* l = added + at + 1 + header;
        const uint32_t body = l[0] | (l[1] << 8) | (l[2] << 16) | (static_cast<uint32_t>(l[3]) << 24);
        if (body > static_cast<uint32_t>(RawFrameMax)) __builtin_trap();
        at += 1 + header + 4 + body;
    }
    if (at != n) __builtin_trap();
    check.checkedSize = end;
    if (end > ReplayFileLimit) {
        // Opened for appending: the next record goes to the new end.
        if (::ftruncate(st.replay.fd, 0) != 0) __builtin_trap();
        check.checkedSize = 0;
    }
}

// The byte-by-byte decoder's next frame must be the one the chunked decoder
// just delivered.
void checkSameFrame(KissDecoder& reference, const uint8_t* data, std::size_t size, std::size_t& at,
                    const uint8_t* frame, int32_t length) {
    while (at < size)
        if (reference.push(data[at++])) {
            if (reference.frameLength() != length ||
                std::memcmp(reference.frame(), frame, static_cast<std::size_t>(length)) != 0)
                __builtin_trap();
            return;
        }
    __builtin_trap();  // a frame the byte-by-byte decoder does not see
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0 || size > FuzzInputMax) return 0;
    TestProgram& p = fuzzProgram();
    resetFuzzProgram(p);
    ProgramState& st = p.st;
    applySettings(st.settings, static_cast<uint8_t>(data[0] ^ 0xC0), size);

    ReplayMode mode = (size & 1) ? ReplayMode::OtherFrames : ReplayMode::TextFrames;
    startReplay(st, mode);

    KissDecoder kiss;
    KissDecoder reference;
    std::size_t referenceAt = 0;
    ChunkSizes chunks{static_cast<uint32_t>(size) * 2654435761u | 1u};
    const bool whole = (size / 2) % 4 == 0;

    std::size_t at = 0;
    while (at < size) {
        std::size_t end = whole ? size : at + chunks.next();
        if (end > size) end = size;
        while (at < end) {
            at += kiss.feed(data + at, end - at);
            if (kiss.frameReady()) {
                checkSameFrame(reference, data, size, referenceAt, kiss.frame(), kiss.frameLength());
                processFrame(st, kiss.frame(), kiss.frameLength());
            }
        }
        // Between chunks the link is idle: the records go to the file.
        flushReplayFile(st.replay);
        mode = mode == ReplayMode::TextFrames ? ReplayMode::OtherFrames : ReplayMode::TextFrames;
        setReplayMode(st.replay, st.io.dir, st.io.console, mode, Str255());
    }
    // No frame left that only the byte-by-byte decoder delivers.
    while (referenceAt < size)
        if (reference.push(data[referenceAt++])) __builtin_trap();

    static ReplayCheck replayCheck;
    checkReplayFile(st, replayCheck);
    return 0;
}
