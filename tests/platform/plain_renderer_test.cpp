#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "platform/renderer.h"
#include "support/fake_platform.h"

namespace {

// A plain renderer writing into a file of a temporary directory.
struct PlainFixture {
    explicit PlainFixture(bool colour = false, bool live = false) {
        fd = ::open(temp.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        PlainOptions o;
        o.fd = fd;
        o.colour = colour;
        o.liveLink = live;
        renderer = makePlainRenderer(screen, o);
    }
    ~PlainFixture() {
        renderer.reset();
        ::close(fd);
    }
    std::string output() {
        renderer->finish();
        return temp.read("out");
    }
    TempDir temp;
    TextScreen screen{25};
    int fd = -1;
    std::unique_ptr<Renderer> renderer;
};

TEST(PlainRenderer, OneLinePerEndOfLineJoinedAcrossWrapsWithTrailingBlanks) {
    struct Case {
        const char* name;
        void (*draw)(TextScreen&);
        std::string expected;
    };
    const Case cases[] = {
        {"exactly 80 characters then an end of line",
         [](TextScreen& s) {
             s.write(std::string(80, 'x'));
             s.endLine();
         },
         std::string(80, 'x') + "\n"},
        {"a long line wraps on screen but stays one line",
         [](TextScreen& s) {
             s.write(std::string(100, 'y'));
             s.write("z");
             s.endLine();
         },
         std::string(100, 'y') + "z\n"},
        {"only an end of line with nothing written makes an empty line",
         [](TextScreen& s) {
             s.write("a");
             s.endLine();
             s.endLine();
             s.write("b");
             s.endLine();
         },
         "a\n\nb\n"},
        {"trailing blanks are kept",
         [](TextScreen& s) {
             s.write("abc   ");
             s.endLine();
         },
         "abc   \n"},
        {"own texts with CR LF end a line",
         [](TextScreen& s) {
             s.write("one\r\ntwo");
             s.endLine();
         },
         "one\ntwo\n"},
        {"the status window is not printed",
         [](TextScreen& s) {
             s.selectWindow(Window::Status);
             s.write("status");
             s.endLine();
             s.selectWindow(Window::Traffic);
             s.write("traffic");
             s.endLine();
         },
         "traffic\n"},
        {"code page 437 text comes out as UTF-8",
         [](TextScreen& s) {
             s.write(
                 "\xB0\xB0"
                 "AX25"
                 "\xB0"
                 "DB0ABC"
                 "\xAF"
                 "ALL M\x84rz");
             s.endLine();
         },
         "\u2591\u2591AX25\u2591DB0ABC\u00BBALL M\u00E4rz\n"},
    };
    for (const Case& c : cases) {
        PlainFixture f;
        c.draw(f.screen);
        EXPECT_EQ(f.output(), c.expected) << c.name;
    }
}

TEST(PlainRenderer, ReceivedControlBytesAreGlyphsAndNoRawControlByteIsWritten) {
    PlainFixture f;
    f.screen.writeReceived("a\rb\nc\x1b[2Jd\x07");
    f.screen.endLine();
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    f.screen.writeReceived(all);
    f.screen.endLine();
    std::string out = f.output();
    std::string first = out.substr(0, out.find('\n') + 1);
    EXPECT_EQ(first, "a\u266Ab\u25D9c\u2190[2Jd\u2022\n");
    // Only the two line ends are control bytes.
    int controls = 0;
    for (char ch : out)
        if (static_cast<uint8_t>(ch) < 0x20 || ch == 0x7F) ++controls;
    EXPECT_EQ(controls, 2);
    EXPECT_NE(out.find("\u2302"), std::string::npos);  // 0x7F
}

TEST(PlainRenderer, ColoursOnlyWhenAskedAndResetAtEachLineEnd) {
    auto draw = [](TextScreen& s) {
        s.setAttribute(0x1E);  // yellow on blue
        s.write("hi");
        s.setAttribute(0x0C);  // bright red on black
        s.write("x");
        s.endLine();
        s.write("y");  // still bright red: set again after the reset
        s.endLine();
        s.endLine();
    };
    PlainFixture coloured(true);
    draw(coloured.screen);
    EXPECT_EQ(coloured.output(),
              "\x1b[0;93;44mhi\x1b[0;91;40mx\x1b[0m\n"
              "\x1b[0;91;40my\x1b[0m\n"
              "\n");
    PlainFixture plain(false);
    draw(plain.screen);
    EXPECT_EQ(plain.output(), "hix\ny\n\n");
}

TEST(PlainRenderer, RegularFileOutputIsWrittenInBlocksAndALiveLinkPerFrame) {
    PlainFixture file(false, false);
    file.screen.write("frame");
    file.screen.endLine();
    file.renderer->frameDone();
    EXPECT_EQ(file.temp.read("out"), "");
    // A big run fills blocks and loses nothing.
    std::string expected = "frame\n";
    for (int i = 0; i < 3000; ++i) {
        std::string line = "line " + std::to_string(i) + std::string(60, '\xDB');
        file.screen.write(line);
        file.screen.endLine();
        expected += "line " + std::to_string(i);
        for (int k = 0; k < 60; ++k) expected += "\u2588";
        expected += "\n";
    }
    EXPECT_GT(file.temp.read("out").size(), 0u);
    EXPECT_EQ(file.output(), expected);

    PlainFixture live(false, true);
    live.screen.write("frame");
    live.screen.endLine();
    live.renderer->frameDone();
    EXPECT_EQ(live.temp.read("out"), "frame\n");
}

TEST(PlainRenderer, AClosedPipeOrAFullDiskTurnsOutputOffWithoutACrash) {
    std::signal(SIGPIPE, SIG_IGN);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    {
        TextScreen screen(25);
        PlainOptions o;
        o.fd = p[1];
        o.liveLink = true;
        auto r = makePlainRenderer(screen, o);
        EXPECT_TRUE(r->outputOk());
        screen.write("lost");
        screen.endLine();
        r->frameDone();
        EXPECT_FALSE(r->outputOk());
        screen.write("more");
        screen.endLine();
        r->finish();
        r->finish();
        EXPECT_FALSE(r->outputOk());
    }
    ::close(p[1]);

    int full = ::open("/dev/full", O_WRONLY);
    if (full >= 0) {
        TextScreen screen(25);
        PlainOptions o;
        o.fd = full;
        auto r = makePlainRenderer(screen, o);
        screen.write("x");
        screen.endLine();
        r->finish();
        EXPECT_FALSE(r->outputOk());
        ::close(full);
    }
}

TEST(PlainRenderer, LeavesTheScreenWithItsGridAndWithoutOutputWhenDestroyed) {
    TextScreen screen(25);
    {
        PlainOptions o;
        o.fd = ::open("/dev/null", O_WRONLY);
        auto r = makePlainRenderer(screen, o);
        EXPECT_NE(screen.lineOutput(), nullptr);
        EXPECT_TRUE(screen.gridless());
        r.reset();
        ::close(o.fd);
    }
    EXPECT_EQ(screen.lineOutput(), nullptr);
    EXPECT_FALSE(screen.gridless());
    screen.write("still fine");
    screen.endLine();
    EXPECT_EQ(screen.windowRowText(Window::Traffic, 1).substr(0, 10), "still fine");
}

}  // namespace

namespace {

TEST(PlainRenderer, ColoursAreWantedOnlyOnATerminalWithoutNoColor) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    int tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    int file = ::open("/dev/null", O_WRONLY);
    const char* old = std::getenv("NO_COLOR");
    std::string saved = old ? old : "";
    ::unsetenv("NO_COLOR");
    EXPECT_TRUE(ansiColoursWanted(tty));
    EXPECT_FALSE(ansiColoursWanted(file));
    ::setenv("NO_COLOR", "", 1);
    EXPECT_FALSE(ansiColoursWanted(tty));
    if (old)
        ::setenv("NO_COLOR", saved.c_str(), 1);
    else
        ::unsetenv("NO_COLOR");
    ::close(file);
    ::close(tty);
    ::close(master);
}

}  // namespace
