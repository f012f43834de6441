// Shared harness of the IP, ICMP, TCP, UDP and DNS decoder tests: decodes
// bytes on a fresh TestProgram and collects the lines written with the
// attribute of every byte.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decoders/ip.h"
#include "support/fake_platform.h"
#include "support/ip_builder.h"

namespace iptest {

// Colours set apart from each other, so every span can be told by its colour.
constexpr uint8_t HeaderColour = 0x1E;
constexpr uint8_t DumpColour = 0x2A;
constexpr uint8_t CtrlColour = 0x3C;
constexpr uint8_t TextColour = 0x4F;

inline const std::string IP = "\xB0\xB0" "IP" "\xB0\xB0\xB0";
inline const std::string ICMP = "\xB0\xB0" "ICMP" "\xB0";
inline const std::string TCP = "\xB0\xB0" "TCP" "\xB0\xB0";
inline const std::string UDP = "\xB0\xB0" "UDP" "\xB0\xB0";
inline const std::string DNS = "\xB0\xB0" "DNS" "\xB0\xB0";
inline const std::string Incomplete = " (Kopf ist nicht komplett)";
// "[44.130.1.2]»[44.130.1.3]" and the other way round.
inline const std::string Ahead = "[44.130.1.2]\xAF" "[44.130.1.3]";
inline const std::string Back = "[44.130.1.3]\xAF" "[44.130.1.2]";

struct Shown {
    std::vector<std::string> lines;
    std::vector<std::vector<uint8_t>> attrs;

    // Every byte of the first `part` in line `line` has the attribute.
    ::testing::AssertionResult colour(std::size_t line, std::string_view part, uint8_t attr) const {
        if (line >= lines.size()) return ::testing::AssertionFailure() << "no line " << line;
        std::size_t at = lines[line].find(part);
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << "'" << part << "' not in line " << line << ": " << lines[line];
        for (std::size_t i = at; i < at + part.size(); ++i)
            if (attrs[line][i] != attr)
                return ::testing::AssertionFailure() << "byte " << i << " of line " << line << " has attribute 0x"
                                                     << std::hex << int(attrs[line][i]) << ", not 0x" << int(attr);
        return ::testing::AssertionSuccess();
    }
};

// The bytes in a buffer of exactly their size, so that a read beyond them is
// caught by AddressSanitizer.
class ExactBuffer {
public:
    explicit ExactBuffer(const ipb::Bytes& b) : size_(b.size()), data_(new uint8_t[b.size()]) {
        if (!b.empty()) std::memcpy(data_.get(), b.data(), b.size());
    }
    const uint8_t* data() const { return data_.get(); }
    int32_t size() const { return static_cast<int32_t>(size_); }

private:
    std::size_t size_;
    std::unique_ptr<uint8_t[]> data_;
};

// A program state in the test colours that decodes bytes the way the frame
// display does: in the program's colours, ending the last line afterwards.
// One harness can run many decodes (the sweeps); each starts on a cleared
// window with no lines collected.
class Harness {
public:
    Harness() {
        p_.st.settings.Farbe_Header_IP = HeaderColour;
        p_.st.settings.Farbe_Dump_Hex = DumpColour;
        p_.st.settings.Farbe_Text_Ctrlchar = CtrlColour;
        p_.st.settings.Farbe_Other_textdata = TextColour;
    }
    template <class Decode>
    Shown run(const ipb::Bytes& bytes, Decode decode, bool tcpIpHeader = true) {
        p_.st.settings.ShowTCPIPHeader = tcpIpHeader;
        p_.screen.clearWindow();
        p_.screen.setAttribute(0x07);
        LineCollector lines;
        p_.screen.setSink(&lines);
        ExactBuffer buffer(bytes);
        decode(p_.st, p_.screen, buffer.data(), buffer.size());
        p_.screen.endLine();
        p_.screen.setSink(nullptr);
        return Shown{lines.lines, lines.attrs};
    }
    TestProgram& program() { return p_; }

private:
    TestProgram p_;
};

template <class Decode>
Shown show(const ipb::Bytes& bytes, Decode decode, bool tcpIpHeader = true) {
    Harness h;
    return h.run(bytes, decode, tcpIpHeader);
}

inline Shown showIp(const ipb::Bytes& datagram, bool tcpIpHeader = true) {
    return show(datagram, [](ProgramState& st, Console& con, const uint8_t* b, int32_t n) { decodeIp(st, con, b, n); },
                tcpIpHeader);
}

// One golden case: a sample datagram, the header switch and the lines shown.
struct Golden {
    const char* sample;
    bool tcpIpHeader;
    std::vector<std::string> lines;
};

inline void PrintTo(const Golden& g, std::ostream* os) { *os << g.sample << (g.tcpIpHeader ? "" : " (header off)"); }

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
