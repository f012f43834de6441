// The line after the display line of the frames AX.25 2.2 brings (SABME,
// XID, TEST, SREJ) and of FRMR: frame bytes in, the line's text out. The XID
// fields of the first two cases are those Dire Wolf 1.6 sent in a real
// session (its own monitor printed them as "Half-Duplex REJ SREJ
// Multi-SREJ modulo-128 I-Field-Length-Rx=256 Window-Size-Rx=32
// Ack-Timer=3000 Retries=10", the response without REJ and SREJ).
#include "decoders/control_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ax25_builder.h"
#include "support/decoder_capture.h"

namespace {

using namespace ax25;

const Bytes DireWolfXidCommand = {0x82, 0x80, 0x00, 0x17, 0x02, 0x02, 0x21, 0x00, 0x03,
                                  0x03, 0x86, 0xA8, 0x22, 0x06, 0x02, 0x08, 0x00, 0x08,
                                  0x01, 0x20, 0x09, 0x02, 0x0B, 0xB8, 0x0A, 0x01, 0x0A};

Bytes withFunctions(uint8_t b0, uint8_t b1, uint8_t b2) {
    return {0x82, 0x80, 0x00, 0x05, 0x03, 0x03, b0, b1, b2};
}

struct LineCase {
    const char* what;
    Frame frame;
    bool extended;  // read as a frame of a modulo-128 link
    std::string line;
};

Frame withInfo(Frame f, const Bytes& info) {
    f.info = info;
    return f;
}

std::vector<LineCase> lineCases() {
    const std::string U = "DL1AAA", B = "DB0BOX";
    Bytes responseFields = DireWolfXidCommand;
    responseFields[10] = 0x80;
    Bytes cut = DireWolfXidCommand;
    cut.resize(19);
    Bytes unknownParameter = {0x82, 0x80, 0x00, 0x07, 0x11, 0x02, 0xAB, 0xCD, 0x08, 0x01, 0x07};
    Bytes parameterPastGroup = {0x82, 0x80, 0x00, 0x05, 0x08, 0x01, 0x07, 0x09, 0x05, 0x01};
    return {
        {"SABME", command(U, B, ctlSABME()), false, "\xB0\xB0SABME\xB0\xB0 Verbindungsaufbau mit Modulo 128"},
        {"XID command of a real station", withInfo(command(U, B, ctlXID()), DireWolfXidCommand), false,
         "\xB0\xB0XID\xB0\xB0 Modulo 128, Fenster 32, I-Feld 256 Bytes, REJ SREJ Multi-SREJ, T1 3000 ms, 10 "
         "Wiederholungen"},
        {"its response: multi-SREJ only", withInfo(response(B, U, ctlXID()), responseFields), false,
         "\xB0\xB0XID\xB0\xB0 Modulo 128, Fenster 32, I-Feld 256 Bytes, Multi-SREJ, T1 3000 ms, 10 "
         "Wiederholungen"},
        {"modulo 8 without any reject", withInfo(response(B, U, ctlXID()), withFunctions(0x80, 0x84, 0x02)),
         false, "\xB0\xB0XID\xB0\xB0 Modulo 8, ohne REJ"},
        {"both moduli offered", withInfo(command(U, B, ctlXID()), withFunctions(0x02, 0x0C, 0x00)), false,
         "\xB0\xB0XID\xB0\xB0 Modulo 8/128, REJ"},
        {"no information field", command(U, B, ctlXID()), false, "\xB0\xB0XID\xB0\xB0 ohne Parameter"},
        {"an empty group", withInfo(command(U, B, ctlXID()), {0x82, 0x80, 0x00, 0x00}), false,
         "\xB0\xB0XID\xB0\xB0 ohne Parameter"},
        {"not the AX.25 format", withInfo(command(U, B, ctlXID()), {0x81, 0x80, 0x00, 0x00}), false,
         "\xB0\xB0XID\xB0\xB0 unbekanntes Format"},
        {"a group cut short", withInfo(command(U, B, ctlXID()), cut), false,
         "\xB0\xB0XID\xB0\xB0 Modulo 128, I-Feld 256 Bytes, REJ SREJ Multi-SREJ (unvollst\x84ndig)"},
        {"an unknown parameter is passed over", withInfo(command(U, B, ctlXID()), unknownParameter), false,
         "\xB0\xB0XID\xB0\xB0 Fenster 7"},
        {"a parameter longer than its group", withInfo(command(U, B, ctlXID()), parameterPastGroup), false,
         "\xB0\xB0XID\xB0\xB0 Fenster 7 (unvollst\x84ndig)"},
        {"TEST with text", withInfo(command(U, B, ctlTEST()), toBytes("ping\r")), false,
         "\xB0\xB0TEST\xB0\xB0 ping\xFE"},
        {"TEST without text", command(U, B, ctlTEST()), false, "\xB0\xB0TEST\xB0\xB0"},
        {"SREJ of a modulo-8 link", response(B, U, ctlSREJ(2)), false, "\xB0\xB0SREJ\xB0\xB0 N(R) 2"},
        {"multi-SREJ of a modulo-8 link", withInfo(response(B, U, ctlSREJ(2)), {0x60, 0xA0}), false,
         "\xB0\xB0SREJ\xB0\xB0 N(R) 2 3 5"},
        {"multi-SREJ of a modulo-128 link", withInfo(response(B, U, ctlSREJ128(17, true)), {0x24, 0x29}),
         true, "\xB0\xB0SREJ\xB0\xB0 N(R) 17 18 20"},
        // V(R) 5, a response rejected (C/R), V(S) 3; W and X.
        {"FRMR of a modulo-8 link", withInfo(response(B, U, ctlFRMR()), {0x11, 0xB6, 0x03}), false,
         "\xB0\xB0"
         "FRMR\xB0\xB0 Steuerfeld 11 abgewiesen, V(S) 3, V(R) 5, W X"},
        {"FRMR of a modulo-128 link", withInfo(response(B, U, ctlFRMR()), {0x1A, 0x3B, 0xC8, 0x23, 0x08}),
         false,
         "\xB0\xB0"
         "FRMR\xB0\xB0 Steuerfeld 1A3B abgewiesen, V(S) 100, V(R) 17, Z"},
        {"FRMR cut short", withInfo(response(B, U, ctlFRMR()), {0x11, 0xB6}), false,
         "\xB0\xB0"
         "FRMR\xB0\xB0 unvollst\x84ndig"},
    };
}

TEST(ControlLine, FieldsOfTheFramesTheHeaderLineHasNoNameFor) {
    for (const LineCase& c : lineCases()) {
        SCOPED_TRACE(c.what);
        const Bytes payload = kissPayload(frameBytes(c.frame));
        Ax25Frame f;
        readAx25Frame(ByteReader(payload.data(), payload.size()), f);
        ASSERT_TRUE(f.whole());
        if (c.extended) {
            ASSERT_TRUE(readExtendedControl(f));
        }
        ControlLine line;
        readControlLine(f, line);
        net::ExactBuffer info(Bytes(f.info.data(), f.info.data() + f.info.size()));
        const net::Screen s =
            net::capture([&](const DecoderContext& dc) { writeControlLine(dc, line, info.reader()); });
        ASSERT_EQ(s.lines.size(), 1u);
        EXPECT_EQ(s.lines[0], c.line);
    }
}

TEST(ControlLine, OtherFramesHaveNone) {
    const std::string U = "DL1AAA", B = "DB0BOX";
    for (const Frame& frame : {command(U, B, ctlSABM()), response(B, U, ctlUA()), command(U, B, ctlDISC()),
                               response(B, U, ctlDM()), response(B, U, ctlRR(3)), ui(U, B, 0xF0, "x"),
                               iFrame128(U, B, 1, 2, 0xF0, "x")}) {
        const Bytes payload = kissPayload(frameBytes(frame));
        Ax25Frame f;
        readAx25Frame(ByteReader(payload.data(), payload.size()), f);
        ControlLine line;
        line.kind = ControlLineKind::Sabme;
        readControlLine(f, line);
        EXPECT_EQ(line.kind, ControlLineKind::None) << int(f.control);
    }
}

}  // namespace
