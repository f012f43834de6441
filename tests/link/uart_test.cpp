#include "link/uart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/receive_loop.h"
#include "link/line_speed.h"
#include "platform/text_screen.h"
#include "support/fake_link.h"
#include "support/fake_platform.h"

namespace {

std::string firstRow(const TextScreen& s) {
    std::string t = s.windowRowText(Window::Traffic, 1);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

TEST(Uart, InitProgramsTheRegistersInOrderAndSetsTheLine) {
    FakeLink link;
    Uart uart(link);
    RegisterLog log;
    uart.setObserver(&log);
    uart.setPortAddress(0x2F8);
    TextScreen screen(25);
    initUart(uart, screen, 0x2F8, 9600, 8, 1, 2);

    EXPECT_EQ(log.entries, (std::vector<std::string>{"W3=80", "W0=0C", "W1=00", "W3=03", "R5", "W1=00",
                                                     "W4=0B", "R0", "W2=81", "R2"}));
    EXPECT_EQ(link.lineSettings, (std::vector<std::string>{"12/3"}));
    EXPECT_EQ(link.modemControls, (std::vector<uint8_t>{0x0B}));
    EXPECT_TRUE(link.written.empty());
    EXPECT_EQ(firstRow(screen), " SIO-Typ 16550A - Der FIFO, der funktioniert");
}

TEST(Uart, LineControlFollowsDataBitsStopBitsAndParity) {
    struct Case {
        uint8_t data, stop, parity, lineControl;
    };
    for (Case c : {Case{8, 1, 2, 0x03}, Case{7, 1, 0, 0x1A}, Case{7, 2, 1, 0x0E}, Case{6, 1, 2, 0x01},
                   Case{5, 1, 2, 0x00}, Case{9, 1, 2, 0x00}}) {
        FakeLink link;
        Uart uart(link);
        TextScreen screen(25);
        uart.setPortAddress(0x3F8);
        initUart(uart, screen, 0x3F8, 4800, c.data, c.stop, c.parity);
        ASSERT_EQ(link.lineSettings.size(), 1u);
        EXPECT_EQ(link.lineSettings[0], "24/" + std::to_string(c.lineControl))
            << int(c.data) << int(c.stop) << int(c.parity);
        EXPECT_EQ(uart.lineControl(), c.lineControl);
    }
}

TEST(Uart, DivisorRoundsHalvesAwayFromZeroAndKeepsSixteenBits) {
    EXPECT_EQ(divisorFor(4800), 24);
    EXPECT_EQ(divisorFor(9600), 12);
    EXPECT_EQ(divisorFor(115200), 1);
    EXPECT_EQ(divisorFor(1200), 96);
    EXPECT_EQ(divisorFor(46080), 3);   // 2.5 rounds up
    EXPECT_EQ(divisorFor(1000), 115);  // 115.2
    EXPECT_EQ(divisorFor(0), 0);
    EXPECT_EQ(divisorFor(-9600), 0);
}

TEST(Uart, TermiosSpeedIsTheNearestStandardSpeed) {
    EXPECT_EQ(baudOfSpeed(speedForDivisor(12)), 9600);
    EXPECT_EQ(baudOfSpeed(speedForDivisor(24)), 4800);
    EXPECT_EQ(baudOfSpeed(speedForDivisor(1)), 115200);
    EXPECT_EQ(baudOfSpeed(speedForDivisor(115)), 1200);  // 1001.7 baud
    EXPECT_EQ(baudOfSpeed(speedForDivisor(2304)), 50);
    termios t{};
    applyLineControl(t, 0x03);
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB), static_cast<tcflag_t>(CS8));
    applyLineControl(t, 0x0E);  // 7 bits, 2 stop bits, odd
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD),
              static_cast<tcflag_t>(CS7 | CSTOPB | PARENB | PARODD));
}

TEST(Uart, TncSetupGoesOutThroughTheDataRegister) {
    FakeLink link;
    Uart uart(link);
    RegisterLog log;
    uart.setObserver(&log);
    uart.setPortAddress(0x2F8);
    sendTncSetup(uart, 0x2F8);
    EXPECT_EQ(link.written, TncSetupBytes);
    // Each byte waits for the transmit register: line status, then data.
    ASSERT_EQ(log.entries.size(), 44u);
    EXPECT_EQ(log.entries[0], "R5");
    EXPECT_EQ(log.entries[1], "W0=18");
    EXPECT_EQ(log.entries[43], "W0=C0");
}

TEST(Uart, ReceivePathReadsBlocksAndTheSetUpReadsSwallowNothing) {
    FakeLink link;
    link.add({0xC0, 0x01, 0x02});
    Uart uart(link);
    TextScreen screen(25);
    uart.setPortAddress(0x2F8);
    initUart(uart, screen, 0x2F8, 4800, 8, 1, 2);
    std::vector<uint8_t> got;
    while (uart.lineStatus() & Uart::DataReady) got.push_back(uart.receiveData());
    EXPECT_EQ(got, (std::vector<uint8_t>{0xC0, 0x01, 0x02}));
    EXPECT_TRUE(uart.blockDone());
}

// A link that always has more: a busy channel while the program pauses.
class FloodLink : public FakeLink {
public:
    uint64_t sent = 0;
    uint64_t limit = 0;
    int pollFd() const override { return fd; }
    int wakeAfterMs() const override { return -1; }
    bool readInBackground() const override { return true; }
    std::size_t read(uint8_t* buf, std::size_t n) override {
        std::size_t k = 0;
        while (k < n && sent < limit) buf[k++] = static_cast<uint8_t>(sent++ % 251);
        return k;
    }
    int fd = -1;
};

TEST(Uart, BackgroundKeepsOneMegabyteInOrderAndReportsTheRestOnce) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);  // keeps poll() saying "readable"
    FloodLink link;
    link.fd = pipeFds[0];
    link.limit = Uart::BufferSize + 5000;
    Uart uart(link);
    uart.wait(50);
    EXPECT_EQ(uart.takeOverflow(), 0u);  // not before the kept bytes are read
    uint64_t n = 0;
    bool inOrder = true;
    while (uart.lineStatus() & Uart::DataReady) {
        if (uart.receiveData() != static_cast<uint8_t>(n % 251)) inOrder = false;
        ++n;
    }
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(n, Uart::BufferSize);
    EXPECT_EQ(uart.takeOverflow(), 5000u);
    EXPECT_EQ(uart.takeOverflow(), 0u);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// A live link whose blocks arrive one second apart, by the clock it moves
// on before handing each out.
class TimedLink : public FakeLink {
public:
    explicit TimedLink(FixedClock& clock) : clock_(clock) {}
    int pollFd() const override { return fd; }
    bool readInBackground() const override { return true; }
    std::size_t read(uint8_t* buf, std::size_t n) override {
        if (steps.empty()) return FakeLink::read(buf, n);
        ++clock_.time.second;
        return FakeLink::read(buf, n);
    }
    int fd = -1;

private:
    FixedClock& clock_;
};

// Bytes read while the program waits keep the moment each block came in:
// a frame worked off later carries the time its last byte arrived.
TEST(Uart, EveryByteKeepsTheMomentItsBlockArrived) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    FixedClock clock;  // 09:05:07
    TimedLink link(clock);
    link.fd = pipeFds[0];
    link.add({0xC0, 0x01, 0x02});  // arrives at 09:05:08
    link.add({0x03, 0xC0});        // 09:05:09
    link.add({0xC0, 0x04, 0xC0});  // 09:05:10
    Uart uart(link);
    uart.setClock(&clock);
    uart.wait(20);           // the program waits: all three are read meanwhile
    clock.time.second = 30;  // and works them off later
    std::vector<int> seconds;
    while (uart.lineStatus() & Uart::DataReady) {
        uart.consume(1);
        seconds.push_back(uart.arrivalOfLastTaken().local.second);
    }
    EXPECT_EQ(seconds, (std::vector<int>{8, 8, 8, 9, 9, 10, 10, 10}));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

}  // namespace
