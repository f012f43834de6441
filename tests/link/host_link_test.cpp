// What the host links decide on their own: the back-off between reopens and
// the lines of a link that keeps failing, whether a device is a pty (a
// software modem, never a hardware TNC), and which HOST:PORT texts name a
// KISS TCP port.
#include "link/host_link.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/pty.h"

namespace {

TEST(Backoff, DoublesFromOneSecondToTenAndStartsAgainAfterAReset) {
    Backoff b;
    std::vector<int64_t> delays;
    for (int i = 0; i < 7; ++i) delays.push_back(b.schedule(0));
    EXPECT_EQ(delays, (std::vector<int64_t>{1000, 2000, 4000, 8000, 10000, 10000, 10000}));
    b.reset();
    EXPECT_EQ(b.schedule(50000), 1000);
    EXPECT_FALSE(b.due(50999));
    EXPECT_TRUE(b.due(51000));
    EXPECT_EQ(b.msUntilDue(50400), 600);
}

// A modem not up yet, tried after 1, 2, 4 and 8 s and then every 10 s: the
// first failure has its line, the quick retries after it none, and from
// then on every attempt one, never two within 10 s; a new reason at once.
TEST(RetryNotice, EveryFurtherAttemptIsToldAtMostOnceInTenSeconds) {
    struct Attempt {
        int err;
        int64_t atMs;
        bool told;
    };
    const std::vector<Attempt> attempts = {
        {ECONNREFUSED, 0, true},     {ECONNREFUSED, 1000, false}, {ECONNREFUSED, 3000, false},
        {ECONNREFUSED, 7000, false}, {ECONNREFUSED, 15000, true}, {ECONNREFUSED, 25000, true},
        {ETIMEDOUT, 26000, true},    {ETIMEDOUT, 35000, false},   {ETIMEDOUT, 36000, true},
        {ETIMEDOUT, 46000, true},
    };
    RetryNotice notice;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        EXPECT_EQ(notice.failed(attempts[i].err, attempts[i].atMs), attempts[i].told) << "attempt " << i + 1;
        EXPECT_EQ(notice.attempts(), static_cast<int>(i + 1));
    }
    // Up again and gone: the first failure after it is told at once.
    notice.reset();
    EXPECT_TRUE(notice.failed(ECONNREFUSED, 47000));
    EXPECT_EQ(notice.attempts(), 1);
}

TEST(SerialLink, APtyIsRecognisedByItsDeviceAlsoBehindASymlink) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    TempDir dir;
    std::string link = dir.file("kisstnc");
    ASSERT_EQ(::symlink(pty.slave.c_str(), link.c_str()), 0);
    std::string chain = dir.file("kisstnc2");  // a symlink to the symlink
    ASSERT_EQ(::symlink(link.c_str(), chain.c_str()), 0);

    for (const std::string& path : {pty.slave, link, chain}) {
        LinkOpenError error;
        auto opened = openSerialLink(path, error);
        ASSERT_TRUE(opened) << error.text;
        EXPECT_TRUE(opened->pty()) << path;
        EXPECT_TRUE(opened->serial());
    }

    // A character device that is no pty.
    LinkOpenError error;
    auto null = openSerialLink("/dev/null", error);
    ASSERT_TRUE(null) << error.text;
    EXPECT_FALSE(null->pty());
}

TEST(SerialLink, PtySlavesAreTheMajors136To143) {
    for (auto [major, pty] : std::vector<std::pair<unsigned, bool>>{{4, false},
                                                                    {5, false},
                                                                    {135, false},
                                                                    {136, true},
                                                                    {140, true},
                                                                    {143, true},
                                                                    {144, false},
                                                                    {188, false}})
        EXPECT_EQ(isPtySlave(makedev(major, 7)), pty) << major;
}

TEST(TcpLink, HostAndPortAreSplitAndThePortChecked) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    for (const Case& c : std::vector<Case>{{"localhost:8001", true, "localhost", 8001},
                                           {"192.168.1.5:1", true, "192.168.1.5", 1},
                                           {"[::1]:65535", true, "::1", 65535},
                                           {"modem:0008001", true, "modem", 8001},
                                           {"modem:1234567", false, "", 0},
                                           {"modem:65536", false, "", 0},
                                           {"modem:99999", false, "", 0},
                                           {"modem:0", false, "", 0},
                                           {"modem:", false, "", 0},
                                           {"modem", false, "", 0},
                                           {":8001", false, "", 0},
                                           {"modem:kiss", false, "", 0},
                                           {"modem:+80", false, "", 0},
                                           {"modem:80 ", false, "", 0},
                                           {"[::1]8001", false, "", 0},
                                           {"[::1:8001", false, "", 0}}) {
        std::string host;
        uint16_t port = 0;
        EXPECT_EQ(parseHostPort(c.text, host, port), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

}  // namespace
