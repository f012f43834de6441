// Fuzz target: the whole program on a KISS byte stream, as a station runs it
// with every store on. Each input is played through runProgram (module
// start-up, receive loop, exit chain) on a link in memory, in a fresh data
// directory below a sentinel directory, once or several times over the same
// directory (the program ended and started again): the screen, the replay
// file, the spy with its files and index, bulletin capture, broadcast
// reception, the mail store with its indexes and the bulletin-ID log, and
// the TNC2 or JSON line of every frame.
//
// The input is split into runs at four FENDs in a row (which a KISS stream
// never needs: an empty frame is nothing). The first byte of each run,
// XOR-ed with 0xC0 (so that a capture starting with FEND runs as a station
// would), chooses its settings; it is part of the stream as well:
//   bit 0  IdxHTML off (indexes as text, spy files ".SPY")
//   bit 1  Binaer off
//   bits 2-3  the lines for other programs: none (the display), TNC2,
//             JSON, TNC2 with the time of arrival
//   bits 4-5  the header search's mode, bits 6-7 the data search's (3: a
//             value that is no mode), given as the command line gives them
// Spy, MailSpy, BCRx, COMP and --aprs are always on. The run's length
// chooses the rest: the two search expressions, the charset of received
// text, whether ShowBC/ShowIP or ShowAX/ShowFremdPID or AxBody are off,
// whether the stream comes whole or in chunks (and their sizes), and the
// keys typed between chunks (switches, status pages, the N list).
//
// The clock moves on with every chunk, from shortly before midnight, so that
// a long input's frames and mails fall on two days (two day indexes).
//
// After every input:
//   - nothing was written outside the data directory (the sentinel holds
//     only the way to it);
//   - every link of an index (spy index, meta, category and day indexes,
//     HTML or text) names a file that exists;
//   - no file name holds a control character;
//   - no two spy files hold one pair's text (their "From:"/"To:" headings
//     name distinct pairs);
//   - the replay file is a sequence of whole records;
//   - the exit chain left no temporary file, and every broadcast data file
//     its state file;
//   - the program ended with exit code 0;
//   - the link's frames were those a KISS decoder fed byte by byte finds.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/exit_chain.h"
#include "app/frame_lines.h"
#include "app/frame_processing.h"
#include "app/program_state.h"
#include "app/receive_loop.h"
#include "app/startup.h"
#include "fuzz_store.h"
#include "link/host_link.h"
#include "link/kiss.h"
#include "link/uart.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/text_screen.h"
#include "support/fake_platform.h"
#include "util/program_exit.h"

namespace {

namespace fs = std::filesystem;
using fuzzstore::broken;

constexpr std::size_t InputMax = 0xFFFF;
constexpr int MaxRuns = 6;
constexpr std::string_view RunSeparator = "\xC0\xC0\xC0\xC0";

// --- the choices of a run ----------------------------------------------------------

// Search expressions: empty, short ones found in many header lines and
// bodies, control bytes (a NUL among them), one longer than any body.
using namespace std::string_view_literals;
constexpr std::string_view SearchTexts[] = {
    ""sv,
    " to "sv,
    "-1"sv,
    " via "sv,
    "CQ"sv,
    "\r"sv,
    "\xC0"sv,
    "pid CC"sv,
    "[DAMA]"sv,
    "A"sv,
    "E\0"sv,
    "@"sv,
    ("0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"sv),
};
constexpr std::size_t SearchTextCount = sizeof(SearchTexts) / sizeof(SearchTexts[0]);

// Keys a user may type while the channel runs (no end key, no space bar):
// the switches, the searches' modes, the status pages, the connection list.
const uint8_t Keys[] = {'S', 'M', 'R', 'P',        'C',        'B',      'T', 'A', 'F', 'J',
                        'V', 'N', 'Q', Key::CtrlD, Key::CtrlH, Key::Tab, 'S', 'R', 'M'};
constexpr std::size_t KeyCount = sizeof(Keys) / sizeof(Keys[0]);

struct RunChoices {
    bool html = true;
    bool binaer = true;
    OutputFormat format = OutputFormat::Display;
    bool timestamps = false;
    uint8_t headerMode = 0, dataMode = 0;
    std::size_t headerText = 0, dataText = 0;
    Charset charset = Charset::Cp437;
    int hidden = 0;  // 1 ShowBC/ShowIP off, 2 ShowAX/ShowFremdPID off, 3 AxBody off
    bool whole = false;
};

RunChoices choicesOf(uint8_t control, std::size_t size) {
    RunChoices c;
    c.html = !(control & 0x01);
    c.binaer = !(control & 0x02);
    switch ((control >> 2) & 3) {
        case 1:
            c.format = OutputFormat::Tnc2;
            break;
        case 2:
            c.format = OutputFormat::Json;
            break;
        case 3:
            c.format = OutputFormat::Tnc2;
            c.timestamps = true;
            break;
        default:
            break;
    }
    c.headerMode = static_cast<uint8_t>((control >> 4) & 3);
    c.dataMode = static_cast<uint8_t>((control >> 6) & 3);
    c.headerText = (size / 4) % SearchTextCount;
    c.dataText = (size / 4 + 5) % SearchTextCount;
    static const Charset Charsets[] = {Charset::Cp437, Charset::Latin1, Charset::Utf8};
    c.charset = Charsets[(size / 3) % 3];
    const int hidden = static_cast<int>((size / 64) % 8);
    c.hidden = hidden >= 5 ? hidden - 4 : 0;
    c.whole = (size / 2) % 4 == 0;
    return c;
}

std::string settingsFileFor(const RunChoices& c) {
    std::string ini = "Spy=true\r\nMailSpy=true\r\nBCRx=true\r\nCOMP=true\r\nOnlyDataFrames=false\r\n";
    ini += c.binaer ? "Binaer=true\r\n" : "Binaer=false\r\n";
    ini += c.html ? "IdxHTML=true\r\n" : "IdxHTML=false\r\n";
    if (c.hidden == 1) ini += "ShowBC=false\r\nShowIP=false\r\n";
    if (c.hidden == 2) ini += "ShowAX=false\r\nShowFremdPID=false\r\n";
    if (c.hidden == 3) ini += "AxBody=false\r\n";
    return ini;
}

// --- the platform of a run -----------------------------------------------------------

// A clock that moves on as the link hands out chunks.
class MovingClock final : public Clock {
public:
    explicit MovingClock(int64_t startMicros) : micros_(startMicros) {}
    LocalTime now() const override { return momentOfUnixMicros(micros_).local; }
    Moment moment() const override { return momentOfUnixMicros(micros_); }
    int64_t monotonicMs() const override { return micros_ / 1000; }
    void advance(int64_t micros) { micros_ += micros; }
    int64_t micros() const { return micros_; }

private:
    int64_t micros_;
};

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

// The run's bytes in chunks; ends when all are handed out. Every chunk
// moves the clock on by 0.7 s.
class ChunkLink final : public HostLink {
public:
    ChunkLink(const uint8_t* data, std::size_t size, bool whole, MovingClock& clock)
        : HostLink("fuzz"),
          data_(data),
          size_(size),
          whole_(whole),
          clock_(clock),
          chunks_{static_cast<uint32_t>(size) * 2654435761u | 1u} {
        cameUp();
    }
    int pollFd() const override { return -1; }
    int wakeAfterMs() const override { return 0; }
    std::size_t read(uint8_t* buf, std::size_t n) override {
        if (at_ >= size_) return 0;
        std::size_t k = whole_ ? size_ - at_ : chunks_.next();
        if (k > size_ - at_) k = size_ - at_;
        if (k > n) k = n;
        std::memcpy(buf, data_ + at_, k);
        at_ += k;
        ++handedOut_;
        clock_.advance(700'000);
        return k;
    }
    bool write(const uint8_t*, std::size_t) override { return true; }
    bool up() const override { return true; }
    bool ended() const override { return at_ >= size_; }
    bool serial() const override { return false; }
    int handedOut() const { return handedOut_; }

private:
    const uint8_t* data_;
    std::size_t size_;
    bool whole_;
    MovingClock& clock_;
    ChunkSizes chunks_;
    std::size_t at_ = 0;
    int handedOut_ = 0;
};

// A key now and then between chunks: after every fifth chunk, the next of
// the table from a place the run's length chooses. No keyboard is present,
// so the N list's pauses return at once.
class KeysBetweenChunks final : public Keyboard {
public:
    KeysBetweenChunks(const ChunkLink& link, std::size_t size) : link_(link), next_(size % KeyCount) {}
    bool present() const override { return false; }
    bool keyPressed() override { return link_.handedOut() >= typedAfter_ + 5; }
    uint8_t readKey() override {
        if (!keyPressed()) return 0;
        typedAfter_ = link_.handedOut();
        return Keys[next_++ % KeyCount];
    }

private:
    const ChunkLink& link_;
    int typedAfter_ = 0;
    std::size_t next_;
};

// --- the checks -------------------------------------------------------------------------

// The frames the receive loop hands on must be those a decoder fed byte by
// byte finds, in the same order.
struct ReferenceFrames {
    const uint8_t* data = nullptr;
    std::size_t size = 0, at = 0;
    KissDecoder decoder;
};
ReferenceFrames gReference;

void checkedFrame(ProgramState& st, const Ax25Frame& frame, const Moment& arrival) {
    ReferenceFrames& r = gReference;
    bool found = false;
    while (r.at < r.size && !found)
        if (r.decoder.push(r.data[r.at++])) {
            if (static_cast<std::size_t>(r.decoder.frameLength()) != frame.bytes.size() ||
                std::memcmp(r.decoder.frame(), frame.bytes.data(), frame.bytes.size()) != 0)
                broken("the receive loop delivered another frame than a byte-by-byte decoder");
            found = true;
        }
    if (!found) broken("a frame the byte-by-byte decoder does not see");
    processFrame(st, frame, arrival);
}

void checkNoFrameLeft() {
    ReferenceFrames& r = gReference;
    while (r.at < r.size)
        if (r.decoder.push(r.data[r.at++])) broken("a frame the receive loop did not deliver");
}

// --- one run ---------------------------------------------------------------------------

int gDevNull = -1;

void playRun(const fs::path& data, const uint8_t* bytes, std::size_t size, MovingClock& clock) {
    const RunChoices c = choicesOf(static_cast<uint8_t>(bytes[0] ^ 0xC0), size);
    {
        const std::string ini = settingsFileFor(c);
        const int fd = ::open((data / "Vesk.Ini").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, ini.data(), ini.size()) != static_cast<ssize_t>(ini.size()))
            broken("cannot write Vesk.Ini");
        ::close(fd);
    }

    RunOptions run;
    run.link = LinkKind::File;
    run.dir = data.string();
    run.plain = true;
    run.aprs = true;
    run.charset = c.charset;
    run.format = c.format;
    run.timestamps = c.timestamps;
    run.headerSearch = RunSearch{c.headerMode, Str255(SearchTexts[c.headerText])};
    run.dataSearch = RunSearch{c.dataMode, Str255(SearchTexts[c.dataText])};

    DataDir dir;
    if (!dir.openPath(data.string())) broken("cannot open the data directory");
    ChunkLink link(bytes, size, c.whole, clock);
    KeysBetweenChunks keyboard(link, size);
    RecordingSpeaker speaker;
    TextScreen screen(25);
    auto uart = std::make_unique<Uart>(link);
    uart->setKeyboard(&keyboard);
    auto st = std::make_unique<ProgramState>(Platform{screen, keyboard, speaker, clock, dir, uart.get()});
    st->useRunOptions(run);
    std::unique_ptr<FrameLines> lines;
    if (c.format != OutputFormat::Display) lines = std::make_unique<FrameLines>(gDevNull, run, true);
    LinkSession session{*uart, LinkParameters{}, false, true, nullptr};
    session.parameters.portAddress = 0x2F8;
    session.onFrame = checkedFrame;
    session.lines = lines.get();

    gReference.data = bytes;
    gReference.size = size;
    gReference.at = 0;
    gReference.decoder.reset();

    int code = 0;
    std::string reason;
    try {
        runProgram(*st, session);
    } catch (const ProgramExit& e) {
        code = e.code;
        reason = e.reason.str();
    }
    runExitHandlers(*st);
    if (code == 0) code = st->exitChain.exitCode;
    if (code != 0) broken("the program ended with exit code " + std::to_string(code) + ": " + reason);
    checkNoFrameLeft();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0 || size > InputMax) return 0;
    static const fuzzstore::Places places;
    if (gDevNull < 0) gDevNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    places.fresh();

    // 21 December 1996, 23:58:20 local time: a long input crosses midnight.
    MovingClock clock(unixMicrosOfLocal(LocalTime{1996, 12, 21, 23, 58, 20, 0}));
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (int runs = 0; runs < MaxRuns && start < size; ++runs) {
        std::size_t end = input.find(RunSeparator, start);
        if (end == std::string_view::npos || runs == MaxRuns - 1) end = size;
        if (end > start) playRun(places.data, data + start, end - start, clock);
        start = end + RunSeparator.size();
        clock.advance(90'000'000);  // a minute and a half until the next start
    }

    fuzzstore::checkAll(places);
    return 0;
}
