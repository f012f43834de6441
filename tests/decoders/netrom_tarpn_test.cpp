// NET/ROM and NODES frames of a real capture between two nodes, K4DBZ-1 and
// K4DBZ-9. The field values were checked once against tshark's NET/ROM
// dissector (circuit index and id, sequence numbers, opcodes, choke flag,
// window, user and node of the connect request).
#include <gtest/gtest.h>

#include "decoders/netrom.h"
#include "support/decoder_capture.h"

namespace {

using net::Bytes;
using net::cp;

// The NET/ROM bodies (after the PID 0xCF) of the capture's data frames.
std::vector<Bytes> netRomBodies(const std::string& path) {
    return net::bodiesWithPid(ax25::kissPayloadsOfFile(path), 0xCF);
}

constexpr const char* OpcodeTexts[] = {"extPID", "ConReq", "ConAck", "DisReq", "DisAck", "Info", "InfAck"};

net::Screen decode(const Bytes& body) { return net::captureBody(decodeNetRom, body); }

TEST(NetRomCapture, NodesBroadcastsAndTransportFrames) {
    const std::vector<Bytes> bodies = netRomBodies(VESK_SOURCE_DIR "/tests/data/tarpn_live.kiss");
    ASSERT_EQ(bodies.size(), 24u);

    std::vector<std::string> nodesHeads;
    std::vector<std::size_t> entryCounts;
    int opcodes[7] = {};
    int chokedInfo = 0;
    std::vector<net::Screen> transport;
    for (const Bytes& body : bodies) {
        const net::Screen s = decode(body);
        if (body[0] == 0xFF) {
            nodesHeads.push_back(s.lines[0]);
            std::size_t entries = 0;
            for (std::size_t i = 1; i < s.lines.size(); ++i)
                for (std::size_t k = 0; (k = s.lines[i].find('\xCD', k)) != std::string::npos; ++k) ++entries;
            entryCounts.push_back(entries);
            continue;
        }
        transport.push_back(s);
        for (int op = 0; op < 7; ++op)
            if (s.lines[0].find(std::string(" <") + OpcodeTexts[op] + ">") != std::string::npos)
                ++opcodes[op];
        if (s.lines[0].find("<Info>  [Choke]") != std::string::npos) ++chokedInfo;
    }
    const std::string nodes = cp("\u2591\u2591NODES\u2591\u2591\u2591 ");
    EXPECT_EQ(nodesHeads, (std::vector<std::string>{nodes + "DAVID1", nodes + "RPI   ", nodes + "DAVID1",
                                                    nodes + "RPI   "}));
    EXPECT_EQ(entryCounts, (std::vector<std::size_t>{0, 1, 1, 5}));
    EXPECT_EQ(opcodes[1], 1);
    EXPECT_EQ(opcodes[2], 1);
    EXPECT_EQ(opcodes[5], 11);
    EXPECT_EQ(opcodes[6], 7);
    EXPECT_EQ(chokedInfo, 4);

    const std::string k1to9 = cp("\u2591\u2591Net/ROM\u2591K4DBZ-1 \u00BB K4DBZ-9 <");
    const std::string k9to1 = cp("\u2591\u2591Net/ROM\u2591K4DBZ-9 \u00BB K4DBZ-1 <");
    ASSERT_EQ(transport.size(), 20u);
    // Connect request: window 2, user K4DBZ (SSID 0, six characters), node K4DBZ-1.
    EXPECT_EQ(transport[0].lines[0], k1to9 + "ConReq>   ttl:7");
    EXPECT_EQ(transport[0].lines[1], cp(" K4DBZ-1\u00BBK4DBZ  L4-Gr\u00F6\u00DFe:2  Ind:1 ID:131"));
    EXPECT_EQ(transport[1].lines[0], k9to1 + cp("ConAck>   ttl:7 L4-Gr\u00F6\u00DFe:2 "));
    EXPECT_EQ(transport[2].lines[0], k9to1 + "Info>   ttl:7 Ind:1 ID:131 R:0 S:0");
    EXPECT_EQ(transport[2].lines[1], "Welcome to David's packet node! " + cp("\u25A0"));
    EXPECT_EQ(transport[3].lines[0], k1to9 + "Info>   ttl:7 Ind:0 ID:130 R:1 S:0");
    EXPECT_EQ(transport[4].lines[0], k9to1 + "Info>  [Choke]  ttl:7 Ind:1 ID:131 R:1 S:1");
    EXPECT_EQ(transport[6].lines[0], k1to9 + "InfAck>   ttl:7 Ind:0 ID:130 R:3");
    EXPECT_EQ(transport[19].lines[0], k1to9 + "InfAck>   ttl:7 Ind:0 ID:130 R:7");
}

TEST(NetRomCapture, FiveEntryBroadcast) {
    const std::vector<Bytes> bodies = netRomBodies(VESK_SOURCE_DIR "/tests/data/tarpn_live.kiss");
    ASSERT_GE(bodies.size(), 4u);
    const net::Screen s = decode(bodies[3]);
    const std::vector<std::string> expected = {
        cp("\u2591\u2591NODES\u2591\u2591\u2591 RPI   "),
        cp(" DAVID1:K4DBZ-1   v.K4DBZ-1 \u2550> 112  DAVID2:K4DBZ-2   v.K4DBZ-2 \u2550> 111 "),
        cp(" JUDE  :K4DBZ-3   v.K4DBZ-2 \u2550>  97  FIONA :K4DBZ-4   v.K4DBZ-2 \u2550>  97 "),
        cp(" FELCTY:K4DBZ-5   v.K4DBZ-2 \u2550>  98 "),
    };
    EXPECT_EQ(s.lines, expected);
}

}  // namespace
