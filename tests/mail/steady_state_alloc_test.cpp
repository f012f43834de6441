// The per-frame path of the mail store allocates nothing on the heap:
// frames received and written, slots given up and restored, files completed
// and stored as mail with their indexes, bulletin IDs looked up and logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "mail_fixture.h"
#include "support/allocation_counter.h"

namespace {

using pacsat::Bytes;

TEST(SteadyState, ReceivingCompletingAndStoringAllocateNothing) {
    MailStore m;
    // Five files at once in three slots, their frames interleaved, with
    // repeats; then the first file once more (a duplicate), and a bulletin
    // captured from a session.
    std::vector<Bytes> frames;
    std::vector<std::vector<Bytes>> perFile;
    for (uint32_t i = 0; i < 5; ++i) {
        pacsat::Bulletin b;
        b.fileNumber = 0x200 + i;
        b.bulletinId = "ALLOC" + std::to_string(i);
        b.destination = i % 2 ? "ALL @WW" : "DL1XYZ";
        b.body = std::string(2500 + 300 * i, static_cast<char>('a' + i));
        perFile.push_back(pacsat::chunks(pacsat::bulletinFile(b), b.fileNumber, 150));
    }
    for (std::size_t k = 0; k < 30; ++k)
        for (const auto& f : perFile)
            if (k < f.size()) frames.push_back(f[k]);
    std::mt19937 rng(99);
    for (int i = 0; i < 20; ++i) frames.push_back(frames[rng() % frames.size()]);
    for (const Bytes& f : perFile[0]) frames.push_back(f);
    m.temp.write("$mspy$1.$DT", "head\r\nEin Bulletin aus einer Verbindung\r\n");
    FileHeaderInfo captured;
    captured.destination = "ALL";
    captured.bulletinId = "SPIED1";
    captured.bodyOffset = 6;

    FrameInfo info;
    info.source = "DB0ABC-15";
    const MailEnv env = m.env();
    MailResult spied = MailResult::NotStored;
    AllocationCounter::start();
    for (const Bytes& f : frames) receiveBroadcastFrame(*m.st, env, info, ByteReader(f.data(), f.size()));
    spied = writeMail(*m.st, env, "$mspy$1", "Vesk", captured);
    for (int slot = 1; slot <= SlotCount; ++slot) closeSlot(*m.st, env, slot);
    const long allocations = AllocationCounter::stop();
    if (allocations != 0) AllocationCounter::printTraces();
    EXPECT_EQ(allocations, 0);

    // Everything was stored inside the window, each file once.
    EXPECT_EQ(m.st->broadcastMailCount, 5);
    EXPECT_EQ(spied, MailResult::Stored);
    EXPECT_EQ(m.mails("ALL").size(), 3u);
    EXPECT_EQ(m.mails("DL1XYZ").size(), 3u);
    EXPECT_EQ(m.read("BBS/BID.MON").size(), 6u * 26);
}

}  // namespace
