// The IP, ICMP, TCP, UDP and DNS decoder tests' labels and golden cases, on
// the decoder harness of tests/support. Their decodes end the last line, as
// the frame display does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "decoders/ip.h"
#include "support/decoder_capture.h"
#include "support/ip_builder.h"

namespace iptest {

constexpr uint8_t HeaderColour = net::colour::Ip;
constexpr uint8_t DumpColour = net::colour::Hex;
constexpr uint8_t CtrlColour = net::colour::Ctrl;
constexpr uint8_t TextColour = net::colour::TextData;

inline const std::string IP =
    "\xB0\xB0"
    "IP"
    "\xB0\xB0\xB0";
inline const std::string ICMP =
    "\xB0\xB0"
    "ICMP"
    "\xB0";
inline const std::string TCP =
    "\xB0\xB0"
    "TCP"
    "\xB0\xB0";
inline const std::string UDP =
    "\xB0\xB0"
    "UDP"
    "\xB0\xB0";
inline const std::string DNS =
    "\xB0\xB0"
    "DNS"
    "\xB0\xB0";
inline const std::string Incomplete = " (Kopf ist nicht komplett)";
// "[44.130.1.2]»[44.130.1.3]" and the other way round.
inline const std::string Ahead =
    "[44.130.1.2]\xAF"
    "[44.130.1.3]";
inline const std::string Back =
    "[44.130.1.3]\xAF"
    "[44.130.1.2]";

using Shown = net::Screen;

// Decodes the bytes in the test colours with the header switch as given,
// ending the last line afterwards.
class Harness {
public:
    Shown run(const ipb::Bytes& bytes, const net::BodyDecoder& decode, bool tcpIpHeader = true) {
        capture_.settings.ShowTCPIPHeader = tcpIpHeader;
        return capture_.runBody(decode, bytes, true);
    }

private:
    net::Capture capture_;
};

inline Shown show(const ipb::Bytes& bytes, const net::BodyDecoder& decode, bool tcpIpHeader = true) {
    Harness h;
    return h.run(bytes, decode, tcpIpHeader);
}

inline Shown showIp(const ipb::Bytes& datagram, bool tcpIpHeader = true) {
    return show(datagram, decodeIp, tcpIpHeader);
}

// One golden case: a sample datagram, the header switch and the lines shown.
struct Golden {
    const char* sample;
    bool tcpIpHeader;
    std::vector<std::string> lines;
};

inline void PrintTo(const Golden& g, std::ostream* os) {
    *os << g.sample << (g.tcpIpHeader ? "" : " (header off)");
}

inline std::string caseName(const ::testing::TestParamInfo<Golden>& info) {
    std::string n = info.param.sample;
    for (char& c : n)
        if (c == '-') c = '_';
    return n + (info.param.tcpIpHeader ? "" : "_header_off");
}

// A decoder's golden cases: each suite derives its own class from this one
// and runs expectTheLines() in its TEST_P.
class GoldenLines : public ::testing::TestWithParam<Golden> {
protected:
    void expectTheLines() const {
        const Golden& g = GetParam();
        EXPECT_EQ(showIp(ipb::sample(g.sample), g.tcpIpHeader).lines, g.lines);
    }
};

// The IP label and the addresses of the samples' header line, then the rest.
inline std::string ahead(const std::string& rest) { return IP + Ahead + rest; }
inline std::string back(const std::string& rest) { return IP + Back + rest; }

}  // namespace iptest
