// make_hostile_broadcast: N frames of the sample channel's mix in which every
// broadcast frame carries a random file number (and a CRC made to match) -
// what a station sending broadcast frames with ever new file numbers, or
// months of a busy satellite channel, puts on a channel: every broadcast
// frame starts a partial file of its own, none completes. Written as a raw
// KISS byte stream (--file):
//
//   make_hostile_broadcast N SEED OUT.kiss
//
// The same N and SEED give the same stream. A frame counts as a broadcast
// frame where the program takes it for one: PID 0xBB, or a UI frame to
// QST-1 with PID 0xF0. A broadcast frame whose CRC is damaged stays damaged.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "sample_channel.h"
#include "support/broadcast_builder.h"

namespace {

using ax25::Bytes;

constexpr std::size_t AddressLength = 7;
constexpr uint8_t BroadcastPid = 0xBB;
constexpr uint8_t TextPid = 0xF0;

// Where the information field of a UI frame to QST-1 or with PID 0xBB
// starts in the KISS payload (command byte first); 0 for any other frame.
std::size_t broadcastBodyAt(const Bytes& payload) {
    if (payload.size() < 1 + 2 * AddressLength + 2 || payload[0] != 0x00) return 0;
    std::size_t at = 1;
    while (at + AddressLength <= payload.size()) {
        const bool last = payload[at + AddressLength - 1] & 0x01;
        at += AddressLength;
        if (last) break;
    }
    if (at + 2 > payload.size() || (payload[at] & 0xEF) != 0x03) return 0;  // a UI frame
    const uint8_t pid = payload[at + 1];
    std::string destination;
    for (std::size_t i = 0; i < 6; ++i) destination += static_cast<char>(payload[1 + i] >> 1);
    const int ssid = (payload[1 + 6] >> 1) & 0x0F;
    const bool qst1 = destination == "QST   " && ssid == 1;
    if (pid != BroadcastPid && !(pid == TextPid && qst1)) return 0;
    return at + 2;
}

// A new file number for a broadcast body (flags, file number, type, offset,
// data, CRC high byte first) whose CRC is good.
void renumber(Bytes& payload, std::size_t body, std::mt19937& random) {
    if (payload.size() < body + 11) return;
    const std::size_t length = payload.size() - body;
    if (pacsat::crcXmodem(payload.data() + body, length) != 0) return;  // damaged: stays so
    uint32_t number = 0;
    while (number == 0) number = static_cast<uint32_t>(random());
    for (int i = 0; i < 4; ++i)
        payload[body + 1 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(number >> (8 * i));
    const uint16_t crc = pacsat::crcXmodem(payload.data() + body, length - 2);
    payload[payload.size() - 2] = static_cast<uint8_t>(crc >> 8);
    payload[payload.size() - 1] = static_cast<uint8_t>(crc);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_hostile_broadcast N SEED OUT.kiss\n");
        return 64;
    }
    const long wanted = std::strtol(argv[1], nullptr, 10);
    if (wanted <= 0) {
        std::fprintf(stderr, "make_hostile_broadcast: N must be a positive number of frames\n");
        return 64;
    }
    std::mt19937 random(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out) {
        std::perror(argv[3]);
        return 73;
    }
    long written = 0, renumbered = 0;
    bool ok = true;
    sampleChannel(wanted, [&](const Bytes& original) {
        if (written == wanted) return;
        Bytes payload = original;
        if (const std::size_t body = broadcastBodyAt(payload)) {
            renumber(payload, body, random);
            renumbered += payload != original;
        }
        const Bytes framed = ax25::kissFrame(payload);
        ok = ok && std::fwrite(framed.data(), 1, framed.size(), out) == framed.size();
        ++written;
    });
    if (std::fclose(out) != 0 || !ok) {
        std::perror(argv[3]);
        return 74;
    }
    std::printf("%s: %ld frames, %ld broadcast frames with random file numbers\n", argv[3], written,
                renumbered);
    return 0;
}
