// The frame reader's two field decoders: the KISS command byte and the
// seven-byte address field.
#include "decoders/ax25_raw.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ax25_builder.h"

namespace {

using ax25::Bytes;

TEST(KissCommandByte, PortSmackAndCommand) {
    struct Case {
        uint8_t byte;
        KissHighBit high;
        int port, command;
        bool smack;
    };
    constexpr KissHighBit S = KissHighBit::Smack, P = KissHighBit::Port;
    const Case cases[] = {
        {0x00, S, 0, 0, false},
        {0x10, S, 1, 0, false},
        {0x70, S, 7, 0, false},
        {0x80, S, 0, 0, true},
        {0x90, S, 1, 0, true},
        {0xF0, S, 7, 0, true},
        {0x05, S, 0, 5, false},
        {0x26, S, 2, 6, false},
        // A KISS command carries no check bytes: the whole high nibble is its port.
        {0x81, S, 8, 1, false},
        {0x80, P, 8, 0, false},
        {0x90, P, 9, 0, false},
        {0xF0, P, 15, 0, false},
        {0x10, P, 1, 0, false},
    };
    for (const Case& c : cases) {
        const KissCommandByte k = readKissCommandByte(c.byte, c.high);
        EXPECT_EQ(k.port, c.port) << std::hex << int(c.byte);
        EXPECT_EQ(k.command, c.command) << std::hex << int(c.byte);
        EXPECT_EQ(k.smack, c.smack) << std::hex << int(c.byte);
    }
    EXPECT_EQ(highBitFor(7), KissHighBit::Smack);
    EXPECT_EQ(highBitFor(8), KissHighBit::Port);
}

// The check runs over the command byte as received, and the two check bytes
// are no part of the information field.
TEST(KissCommandByte, SmackCheckBytesAreTestedOverTheCommandByteAndTakenOff) {
    const Bytes ax25 = ax25::frameBytes(ax25::ui("DL1ABC", "CQ", 0xF0, "radio two"));
    Bytes frame = ax25::kissPayload(ax25, true, 0x10);
    ASSERT_EQ(frame[0], 0x90);
    Ax25Frame f;
    readAx25Frame(ByteReader(frame.data(), frame.size()), KissHighBit::Smack, f);
    EXPECT_TRUE(f.whole());
    EXPECT_EQ(f.port, 1);
    EXPECT_TRUE(f.smack);
    EXPECT_EQ(f.length, ax25.size());
    EXPECT_EQ(std::string(f.info.restView()), "radio two");

    // The same frame and check bytes under port 0's command byte.
    frame[0] = 0x80;
    readAx25Frame(ByteReader(frame.data(), frame.size()), KissHighBit::Smack, f);
    EXPECT_EQ(f.damage, FrameDamage::SmackCrc);
    EXPECT_EQ(f.port, 0);
    EXPECT_EQ(std::string(f.info.restView()), "radio two");
}

// Watching every port, bit 7 is a SMACK flag when the check bytes match,
// and the top bit of ports 8-15 when they do not.
TEST(KissCommandByte, EveryPortsReadingTellsSmackByItsCheckBytes) {
    EXPECT_EQ(highBitFor(AllKissPorts), KissHighBit::SmackWhenChecked);
    const Bytes ax25 = ax25::frameBytes(ax25::ui("DL1ABC", "CQ", 0xF0, "radio two"));
    Bytes frame = ax25::kissPayload(ax25, true, 0x10);
    Ax25Frame f;
    readAx25Frame(ByteReader(frame.data(), frame.size()), KissHighBit::SmackWhenChecked, f);
    EXPECT_TRUE(f.whole());
    EXPECT_TRUE(f.smack);
    EXPECT_EQ(f.port, 1);
    EXPECT_EQ(std::string(f.info.restView()), "radio two");

    frame[0] = 0x80;  // the check now fails: a frame of port 8 with two more bytes
    readAx25Frame(ByteReader(frame.data(), frame.size()), KissHighBit::SmackWhenChecked, f);
    EXPECT_TRUE(f.whole());
    EXPECT_FALSE(f.smack);
    EXPECT_EQ(f.port, 8);
    EXPECT_EQ(f.info.size(), 9u + 2u);

    frame[0] = 0xA1;  // a KISS command of port 10
    readAx25Frame(ByteReader(frame.data(), frame.size()), KissHighBit::SmackWhenChecked, f);
    EXPECT_EQ(f.kind, FrameKind::KissCommand);
    EXPECT_EQ(f.port, 10);
}

TEST(AddressField, CharactersSsidBitsAndValidity) {
    struct Case {
        const char* what;
        std::string call;
        uint8_t ssidByte;
        std::string callsign;  // without the blanks at the end
        int ssid;
        bool cBit, extension, valid;
        uint8_t reserved;
    };
    const Case cases[] = {
        {"letters and digits", "DL1ABC", 0x60 | (7 << 1), "DL1ABC", 7, false, false, true, 0x60},
        {"filler blanks", "CQ    ", 0xE0 | 0x01, "CQ", 0, true, true, true, 0x60},
        {"a DAMA master's reserved bits", "DB0XYZ", 0x40 | (15 << 1), "DB0XYZ", 15, false, false, true, 0x40},
        {"lower case", "dl1abc", 0x60, "dl1abc", 0, false, false, false, 0x60},
        {"a blank inside", "DL ABC", 0x60, "DL ABC", 0, false, false, false, 0x60},
        {"all blanks", "      ", 0x60, "", 0, false, false, false, 0x60},
        {"a control character", "A\rB   ", 0x60, "A\rB", 0, false, false, false, 0x60},
    };
    for (const Case& c : cases) {
        Bytes field;
        for (char ch : c.call) field.push_back(static_cast<uint8_t>(ch << 1));
        field.push_back(c.ssidByte);
        ByteReader r(field.data(), field.size());
        Ax25Address a;
        readAddressField(r, a);
        EXPECT_EQ(r.pos(), 7u) << c.what;
        EXPECT_EQ(std::string(a.characters()), c.call) << c.what;
        EXPECT_EQ(std::string(a.callsign()), c.callsign) << c.what;
        EXPECT_EQ(a.ssid, c.ssid) << c.what;
        EXPECT_EQ(a.cBit, c.cBit) << c.what;
        EXPECT_EQ(a.extension, c.extension) << c.what;
        EXPECT_EQ(a.reserved, c.reserved) << c.what;
        EXPECT_EQ(a.valid, c.valid) << c.what;
    }
    // Bit 0 belongs to the SSID byte: set in a character byte, the callsign
    // is not one (a FlexNet frame marks its destination so).
    Bytes marked = ax25::encodeAddress(ax25::address("DL1ABC"), false);
    marked[4] |= 0x01;
    ByteReader r(marked.data(), marked.size());
    Ax25Address a;
    readAddressField(r, a);
    EXPECT_EQ(std::string(a.characters()), "DL1ABC");
    EXPECT_FALSE(a.valid);
    // A field cut short reads its missing bytes as 0.
    ByteReader shortField(marked.data(), 3);
    Ax25Address cut;
    readAddressField(shortField, cut);
    EXPECT_TRUE(shortField.truncated());
    EXPECT_EQ(std::string(cut.characters()), std::string("DL1") + std::string(3, '\0'));
    EXPECT_FALSE(cut.valid);
}

}  // namespace
