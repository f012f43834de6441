// Fuzz target: the broadcast receiver's state file (basePath + ".$WR") read
// from arbitrary bytes - a file cut short by a crash, written by another
// version, or damaged on the card - beside a data file that holds the
// file's first bytes as they were received.
//
// The input: byte 0 says how much of the file the data file holds (its
// share of 255 of the file's length, 0 for none); byte 1 how the file is
// then broadcast:
//   bits 0-1  the order of the chunks: as they come, last first, the odd
//             ones first, or shuffled (from the input's length)
//   bit 2     the program ends and starts again halfway through a pass
//   bit 3     the data file holds the whole file and 1 + byte 0 bytes
//             beyond its end
//   bits 4-5  the chunk size: 50, 100, 173 or 256 bytes
// and the rest is the state file as found (no state file when it is empty).
//
// Whatever the state file says, the file must be stored exactly once, byte
// for byte as broadcast, within four passes of all its chunks (a server
// repeats its files; the 30 ranges the state holds may keep chunks of the
// first pass from being recorded), with no data, state or temporary file
// left of it; after every frame the slots hold what the receiver promises;
// and the store's files are as every store must leave them (fuzz_store.h).
// A restart halfway gives the file back the ranges it had.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_store.h"
#include "mail/broadcast.h"
#include "support/broadcast_builder.h"

namespace {

using fuzzstore::broken;
namespace fs = std::filesystem;

constexpr uint32_t FileNumber = 0x2A0;
constexpr const char* BasePath = "BBS/000002A0";
constexpr int MaxPasses = 4;

// The bulletin's text: some thirty chunks of 50 bytes.
const std::string& bulletinBody() {
    static const std::string body = [] {
        std::string text;
        for (int line = 1; text.size() < 1500; ++line)
            text += "Zeile " + std::to_string(line) + " des Rundspruchs, gesendet als Broadcast-Datei.\r\n";
        return text;
    }();
    return body;
}

const pacsat::Bytes& broadcastFile() {
    static const pacsat::Bytes file = [] {
        pacsat::Bulletin b;
        b.fileNumber = FileNumber;
        b.bulletinId = "4711_DB0ZDF";
        b.body = bulletinBody();
        return pacsat::bulletinFile(b);
    }();
    return file;
}

void writeFile(const fs::path& path, const uint8_t* bytes, std::size_t n) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes, n) != static_cast<ssize_t>(n)) broken("cannot write " + path.string());
    ::close(fd);
}

std::vector<std::size_t> chunkOrder(std::size_t count, int how, std::size_t seed) {
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    switch (how) {
        case 1:
            std::reverse(order.begin(), order.end());
            break;
        case 2:
            std::stable_partition(order.begin(), order.end(), [](std::size_t i) { return i % 2 == 1; });
            break;
        case 3: {
            uint32_t state = static_cast<uint32_t>(seed) * 2654435761u | 1u;
            for (std::size_t i = count; i > 1; --i) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                std::swap(order[i - 1], order[state % i]);
            }
            break;
        }
        default:
            break;
    }
    return order;
}

// The program ends (the slots given up, the log closed) and starts again.
void restart(fuzzstore::StoreProgram& p) {
    const MailEnv env = p.st.mailEnv();
    for (int slot = 1; slot <= SlotCount; ++slot) closeSlot(p.st.mail, env, slot);
    closeBidLog(p.st.mail, env);
    p.st.mail = MailState{};
    startBroadcastReception(p.st.mail, p.clock.now());
}

const BroadcastSlot* slotOfTheFile(const MailState& st) {
    for (const BroadcastSlot& s : st.slots)
        if (s.fileNumber == static_cast<int32_t>(FileNumber)) return &s;
    return nullptr;
}

void checkStoredOnce(const fuzzstore::StoreProgram& p) {
    const fs::path category = p.places.data / "BBS" / "ALL";
    int mails = 0;
    for (const auto& e : fs::directory_iterator(category)) {
        const std::string name = e.path().filename().string();
        if (name == "INDEX.HTM" || name == "INDEX.TXT") continue;
        ++mails;
        const std::string mail = storecheck::readFile(e.path());
        const std::size_t end = mail.find("\r\n\r\n");
        if (end == std::string::npos || mail.substr(end + 4) != bulletinBody())
            broken("the stored mail's body is not the file's: " + name);
    }
    if (mails != 1) broken("the file stored " + std::to_string(mails) + " times");
    for (const char* suffix : {".$DT", ".$WR", ".$WT", ".$$$"})
        if (fs::exists(p.places.data / (std::string(BasePath) + suffix)))
            broken(std::string("a file of the stored mail is left: ") + suffix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2 || size > 2048) return 0;
    static fuzzstore::StoreProgram p;
    p.fresh();
    p.st.settings.BCRx = true;
    const pacsat::Bytes& file = broadcastFile();

    // The data file: the file's first bytes, or all of them and more beyond
    // its end.
    fs::create_directory(p.places.data / "BBS");
    const bool beyond = data[1] & 0x08;
    std::vector<uint8_t> held(
        file.begin(),
        beyond ? file.end() : file.begin() + static_cast<std::ptrdiff_t>(file.size() * data[0] / 255));
    if (beyond) held.insert(held.end(), 1 + data[0], 0x5A);
    if (data[0] > 0 || beyond)
        writeFile(p.places.data / (std::string(BasePath) + ".$DT"), held.data(), held.size());
    if (size > 2) writeFile(p.places.data / (std::string(BasePath) + ".$WR"), data + 2, size - 2);

    static const std::size_t ChunkSizes[] = {50, 100, 173, 256};
    const std::vector<pacsat::Bytes> chunks =
        pacsat::chunks(file, FileNumber, ChunkSizes[(data[1] >> 4) & 3]);
    const std::vector<std::size_t> order = chunkOrder(chunks.size(), data[1] & 3, size);
    const bool restartHalfway = data[1] & 0x04;

    FrameInfo info;
    info.source = "DB0BCS-1";
    info.destination = "QST";
    info.pid = 0xBB;
    bool stored = false;
    for (int pass = 0; pass < MaxPasses && !stored; ++pass) {
        for (std::size_t k = 0; k < order.size() && !stored; ++k) {
            if (restartHalfway && k == order.size() / 2) {
                const BroadcastSlot* before = slotOfTheFile(p.st.mail);
                const std::vector<ReceivedRange> ranges =
                    before ? std::vector<ReceivedRange>(before->ranges.begin(),
                                                        before->ranges.begin() + before->rangeCount)
                           : std::vector<ReceivedRange>();
                restart(p);
                if (before) {
                    const BroadcastSlot& after = p.st.mail.slots[static_cast<std::size_t>(
                        assignSlot(p.st.mail, p.st.mailEnv(), FileNumber) - 1)];
                    if (after.rangeCount != ranges.size() ||
                        !std::equal(ranges.begin(), ranges.end(), after.ranges.begin(),
                                    [](const ReceivedRange& a, const ReceivedRange& b) {
                                        return a.start == b.start && a.end == b.end;
                                    }))
                        broken("a restart lost the ranges received");
                }
            }
            const pacsat::Bytes& body = chunks[order[k]];
            receiveBroadcastFrame(p.st.mail, p.st.mailEnv(), info, ByteReader(body.data(), body.size()));
            fuzzstore::checkSlots(p.st.mail);
            stored = stored || p.st.mail.broadcastMailCount > 0;
        }
    }
    if (!stored) broken("the file was not stored after four passes of all its chunks");
    restart(p);
    checkStoredOnce(p);
    fuzzstore::checkAll(p.places);
    return 0;
}
