#include "platform/key_decoder.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/renderer.h"

namespace {

std::vector<int> drain(KeyDecoder& d) {
    std::vector<int> keys;
    while (d.hasKey()) keys.push_back(d.popKey());
    return keys;
}

// Feeds the bytes in pieces of the given size, stepMs apart, then lets the
// escape delay run out.
std::vector<int> decode(const std::string& bytes, std::size_t piece, int stepMs) {
    KeyDecoder d;
    int64_t t = 1000;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % piece == 0) t += stepMs;
        d.feed(static_cast<uint8_t>(bytes[i]), t);
    }
    d.settle(t + KeyDecoder::EscDelayMs);
    return drain(d);
}

struct KeyCase {
    std::string bytes;
    std::vector<int> keys;
};

const std::vector<KeyCase>& keyCases() {
    static const std::vector<KeyCase> cases = {
        {"\x1b[A", {0, Key::Up}},
        {"\x1b[B", {0, Key::Down}},
        {"\x1b[C", {0, Key::Right}},
        {"\x1b[D", {0, Key::Left}},
        {"\x1bOA", {0, Key::Up}},
        {"\x1bOD", {0, Key::Left}},
        {"\x1b[H", {0, Key::Home}},
        {"\x1b[F", {0, Key::End}},
        {"\x1b[1~", {0, Key::Home}},
        {"\x1b[4~", {0, Key::End}},
        {"\x1b[7~", {0, Key::Home}},
        {"\x1b[8~", {0, Key::End}},
        {"\x1bOH", {0, Key::Home}},
        {"\x1bOF", {0, Key::End}},
        {"\x1bOP", {0, Key::F1}},
        {"\x1bOQ", {0, Key::F2}},
        {"\x1bOR", {0, Key::F3}},
        {"\x1bOS", {0, Key::F4}},
        {"\x1b[11~", {0, Key::F1}},
        {"\x1b[12~", {0, Key::F2}},
        {"\x1b[13~", {0, Key::F3}},
        {"\x1b[14~", {0, Key::F4}},
        {"\x1b[15~", {0, Key::F5}},
        {"\x1b[[A", {0, Key::F1}},
        {"\x1b[[E", {0, Key::F5}},
        {"\x1b[1;5A", {0, Key::Up}},
        {"\x1b[1;2P", {0, Key::F1}},
        {"\x1b[3~", {}},
        {"\x1b[17~", {}},
        {"\x1b[200~ab\x1b[201~", {'a', 'b'}},
        {"\x7f", {Key::Backspace}},
        {"\x08", {Key::Backspace}},
        {"\r", {Key::Enter}},
        {"\n", {Key::Enter}},
        {"\t", {Key::Tab}},
        {"\x03", {Key::CtrlC}},
        {"\x04", {Key::CtrlD}},
        {"x", {'x'}},
        {"\xc3\xa4", {0x84}},
        {"\xc3\x9f", {0xE1}},
        {"\xe2\x82\xac", {}},
        {"\xe2\x99\xaa", {}},
        {"M\xc3\xa4rz \xc3\x9f", {'M', 0x84, 'r', 'z', ' ', 0xE1}},
        {"\xce\xb2\xce\xbc\xe2\x84\xa6", {0xE1, 0xE6, 0xEA}},  // look-alikes: beta, mu, ohm
        {"a\xe2\x82\xac"
         "b\xf0\x9f\x98\x80"
         "c",
         {'a', 'b', 'c'}},  // no code page 437 form
        {"a\xc3"
         "b",
         {'a', 'b'}},  // broken off
        {"a\xc0\xaf"
         "b\xe0\x80\xaf"
         "c",
         {'a', 'b', 'c'}},  // overlong
        {"a\xed\xa0\x80"
         "b\x80\xff"
         "c",
         {'a', 'b', 'c'}},  // a surrogate, stray bytes
        {std::string("\0", 1), {}},
        {"\x1b[Ax\x1bOBy", {0, Key::Up, 'x', 0, Key::Down, 'y'}},
        {"\x1bx", {}},
        {"\x1b\xc3\xa4z", {'z'}},
        {"\x1b\x1b[A", {}},
        {"\x1b\x1b", {}},
        {"\x1b\x80z", {'z'}},
    };
    return cases;
}

TEST(KeyDecoder, SequencesWholeByteByByteAndInPiecesGiveTheSameKeys) {
    for (const KeyCase& c : keyCases()) {
        std::string bytes = c.bytes;
        EXPECT_EQ(decode(bytes, bytes.size() + 1, 0), c.keys) << "whole: " << bytes.substr(1);
        EXPECT_EQ(decode(bytes, 1, 5), c.keys) << "byte by byte: " << bytes.substr(1);
        // Pieces far apart, yet each within the delay of the one before.
        EXPECT_EQ(decode(bytes, 2, KeyDecoder::EscDelayMs - 20), c.keys) << "in pieces: " << bytes.substr(1);
    }
}

TEST(KeyDecoder, EveryCharacterAboveAsciiTypedAsItsGlyphIsItsByte) {
    for (int b = 0x80; b <= 0xFF; ++b)
        EXPECT_EQ(decode(cp437ToUtf8(std::string(1, static_cast<char>(b))), 1, 5), std::vector<int>{b}) << b;
}

TEST(KeyDecoder, ALoneEscIsTheEscKeyOnceTheDelayRanOut) {
    KeyDecoder d;
    d.feed(0x1B, 1000);
    EXPECT_TRUE(d.waiting());
    d.settle(1000 + KeyDecoder::EscDelayMs - 1);
    EXPECT_FALSE(d.hasKey());
    d.settle(1000 + KeyDecoder::EscDelayMs);
    EXPECT_EQ(drain(d), std::vector<int>{Key::Esc});
    EXPECT_FALSE(d.waiting());

    // Esc and a key typed later are two keys, even without a settle between.
    d.feed(0x1B, 5000);
    d.feed('x', 5000 + KeyDecoder::EscDelayMs + 50);
    EXPECT_EQ(drain(d), (std::vector<int>{Key::Esc, 'x'}));
    // Esc typed twice slowly is two Esc keys.
    d.feed(0x1B, 9000);
    d.feed(0x1B, 9300);
    d.settle(9600);
    EXPECT_EQ(drain(d), (std::vector<int>{Key::Esc, Key::Esc}));
}

TEST(KeyDecoder, APasteLargerThanTheQueueIsReadOnlyAsFarAsThereIsRoom) {
    KeyDecoder d;
    std::size_t fed = 0;
    while (d.roomForBytes() > 0) {
        d.feed(static_cast<uint8_t>('a' + fed % 26), 0);
        ++fed;
    }
    std::vector<int> keys = drain(d);
    ASSERT_EQ(keys.size(), fed);
    for (std::size_t i = 0; i < fed; ++i) EXPECT_EQ(keys[i], 'a' + static_cast<int>(i % 26));
}

// A pseudo terminal: the keyboard reads the slave, the test types on the master.
struct Pty {
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    void type(const std::string& s) const {
        ASSERT_EQ(::write(master, s.data(), s.size()), ssize_t(s.size()));
    }
    int master = -1;
    int slave = -1;
};

std::vector<int> readAll(Keyboard& kb) {
    std::vector<int> keys;
    for (int i = 0; i < 20 && keys.empty(); ++i) {
        while (kb.keyPressed()) keys.push_back(kb.readKey());
        if (keys.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return keys;
}

TEST(TerminalKeyboard, RawModeOnATerminalAndItsSettingsBackAfterwards) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);
    {
        auto kb = makeTerminalKeyboard(pty.slave);
        EXPECT_TRUE(kb->present());
        EXPECT_EQ(kb->fd(), pty.slave);
        EXPECT_FALSE(kb->keyPressed());
        // Ctrl+C is a key, not a signal; Enter is 13; typed UTF-8 is CP437.
        pty.type("\x03\r\xc3\xb6");
        EXPECT_EQ(readAll(*kb), (std::vector<int>{Key::CtrlC, Key::Enter, 0x94}));

        // An arrow whose second half comes late is still an arrow.
        pty.type("\x1b");
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            pty.type("[D");
        });
        EXPECT_EQ(readAll(*kb), (std::vector<int>{0, Key::Left}));
        later.join();
        // A lone Esc comes out after the delay.
        pty.type("\x1b");
        EXPECT_EQ(readAll(*kb), std::vector<int>{Key::Esc});
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(TerminalKeyboard, ATerminalThatGoesAwayEndsReadingWithoutSpinning) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    auto kb = makeTerminalKeyboard(pty.slave);
    ::close(pty.master);
    pty.master = -1;
    EXPECT_FALSE(kb->keyPressed());
    EXPECT_EQ(kb->fd(), -1);  // nothing left to wait on
    EXPECT_EQ(kb->readKey(), 0);
}

TEST(NoKeyboard, IsAbsentAndNeverHasAKey) {
    auto kb = makeNoKeyboard();
    EXPECT_FALSE(kb->present());
    EXPECT_FALSE(kb->keyPressed());
    EXPECT_EQ(kb->fd(), -1);
}

}  // namespace
