// Fuzz target: the broadcast receiver (receiveBroadcastFrame) with its data
// and state files in a real temporary data directory, the mail writer, the
// indexes and the bulletin-ID log behind it, over several runs of the
// program.
//
// The input is a list of steps, each starting with an op byte; op & 0x0F:
//   0x0-0xB  a frame: the next byte is the length L of the body, the L bytes
//            after it are the body (fewer where the input ends). Unless op
//            bit 0x10 is set, the body's file number (bytes 1-4) becomes one
//            of five (0x100 + byte 1 modulo 5), so that files compete for
//            the three slots; unless bit 0x20 is set, the CRC that makes the
//            frame sound is appended (high byte first). Bit 0x40 writes the
//            indexes as text (IdxHTML off), bit 0x80 names the sending
//            station DL1ABC-15 (longer than the state file's 8 characters)
//            instead of DB0BCS-1.
//   0xC      the program ends and starts again: the slots are given up as at
//            shutdown, the bulletin-ID log closed, and a fresh state (the
//            next run) finds the data and state files left behind.
//   0xD      a state file damaged between runs: the next byte picks one of
//            the five files, the two after it a position, the one after that
//            a value; 0xFF cuts the file there, any other value is written
//            there.
//   0xE      a data file lost between runs: the next byte picks the file.
//   0xF      one slot given up now: the next byte picks it (0-3; 0 is none).
//
// After every step the slots must hold what the receiver promises: at most
// 30 ranges, sorted, apart, not touching, a base path of its own file
// number; and nothing may appear in the data directory beside "BBS".
// Every input starts from an empty data directory and a fresh state.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_program.h"
#include "fuzz_store.h"
#include "mail/bid_log.h"
#include "mail/broadcast.h"
#include "util/crc.h"
#include "util/helpers.h"

namespace {

constexpr uint32_t FirstFile = 0x100;
constexpr int Files = 5;
// The length byte gives at most 255 body bytes; the CRC may follow them.
constexpr std::size_t BodyMax = 255;

struct Input {
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool atEnd() const { return at >= size; }
    uint8_t u8() { return at < size ? data[at++] : 0; }
};

void checkDirectory(const TempDir& temp) {
    for (const auto& e : std::filesystem::directory_iterator(temp.path()))
        if (e.path().filename() != "BBS") fuzzstore::broken("a file outside BBS");
}

std::string fileOf(const TempDir& temp, uint8_t pick, const char* suffix) {
    char name[32];
    std::snprintf(name, sizeof name, "BBS/%08X%s", FirstFile + pick % Files, suffix);
    return temp.file(name);
}

// The shutdown of one run and the start of the next.
void restart(TestProgram& p, const MailEnv& env) {
    for (int slot = 1; slot <= SlotCount; ++slot) closeSlot(p.st.mail, env, slot);
    closeBidLog(p.st.mail, env);
    p.st.mail = MailState{};
    startBroadcastReception(p.st.mail, p.clock.now());
}

void frame(TestProgram& p, const MailEnv& env, uint8_t op, Input& in) {
    uint8_t body[BodyMax + 2];
    const std::size_t wanted = in.u8();
    std::size_t n = 0;
    while (n < wanted && n < BodyMax && !in.atEnd()) body[n++] = in.u8();
    if (!(op & 0x10) && n >= 5) {
        const uint32_t file = FirstFile + body[1] % Files;
        for (int i = 0; i < 4; ++i) body[1 + i] = static_cast<uint8_t>(file >> (8 * i));
    }
    if (!(op & 0x20)) {
        const uint16_t crc = crcXmodem(0, body, static_cast<uint16_t>(n));
        body[n++] = static_cast<uint8_t>(crc >> 8);
        body[n++] = static_cast<uint8_t>(crc);
    }
    p.st.settings.IdxHTML = !(op & 0x40);
    FrameInfo info;
    info.source = (op & 0x80) ? "DL1ABC-15" : "DB0BCS-1";
    info.destination = "QST";
    info.pid = 0xBB;
    receiveBroadcastFrame(p.st.mail, env, info, ByteReader(body, n));
}

void damageState(const TempDir& temp, Input& in) {
    const std::string path = fileOf(temp, in.u8(), ".$WR");
    const uint16_t position = static_cast<uint16_t>(in.u8() | (in.u8() << 8)) % 400;
    const uint8_t value = in.u8();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (value == 0xFF) {
        if (::ftruncate(fd, position) != 0) { /* the file stays as it was */
        }
    } else if (::pwrite(fd, &value, 1, position) != 1) {
        /* the file stays as it was */
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    TestProgram& p = fuzzProgram();
    resetFuzzProgram(p);
    p.st.ProgramTitle = "Vesk/Dos/KISS";
    p.st.ProgramVersion = "9.11.96 960726";
    closeBidLog(p.st.mail, p.st.mailEnv());
    std::error_code ec;
    std::filesystem::remove_all(p.temp.file("BBS"), ec);
    p.st.mail = MailState{};
    startBroadcastReception(p.st.mail, p.clock.now());

    const MailEnv env = p.st.mailEnv();
    Input in{data, size};
    while (!in.atEnd()) {
        const uint8_t op = in.u8();
        switch (op & 0x0F) {
            case 0xC:
                restart(p, env);
                break;
            case 0xD:
                damageState(p.temp, in);
                break;
            case 0xE:
                ::unlink(fileOf(p.temp, in.u8(), ".$DT").c_str());
                break;
            case 0xF:
                closeSlot(p.st.mail, env, in.u8() % 4);
                break;
            default:
                frame(p, env, op, in);
                break;
        }
        p.st.settings.BCRx = true;  // a failed BBS would switch it off; the next step tries again
        fuzzstore::checkSlots(p.st.mail);
    }
    restart(p, env);
    fuzzstore::checkSlots(p.st.mail);
    checkDirectory(p.temp);
    return 0;
}
