// The full-screen renderer and the terminal keyboard for real, inside a
// detached tmux session: this test program starts itself there as the child
// (VESK_SCREEN_CHILD names the directory it reports into), and the test reads
// the pane back with its colours, types keys and resizes the window.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/renderer.h"
#include "support/fake_platform.h"
#include "support/requirement.h"
#include "support/tmux_pane.h"

namespace {

// ---------------------------------------------------------------- the child

void report(const std::string& dir, const std::string& name, const std::string& text) {
    std::string tmp = dir + "/" + name + ".tmp";
    std::ofstream(tmp) << text;
    std::rename(tmp.c_str(), (dir + "/" + name).c_str());
}

void drawStatusWindow(TextScreen& s) {
    s.selectWindow(Window::Status);
    s.setAttribute(0x70);
    s.clearWindow();
    s.write("status rows ");
    s.writeNumber(s.rows());
    s.selectWindow(Window::Traffic);
}

[[noreturn]] void runChild(const std::string& dir) {
    int fd = ::open("/dev/tty", O_RDWR);
    TextScreen screen(25);
    auto renderer = makeFullScreenRenderer(screen, fd);
    if (!renderer) {
        report(dir, "failed", "no renderer");
        std::_Exit(2);
    }
    auto keyboard = makeTerminalKeyboard(fd);
    screen.setAttribute(0x1E);  // yellow on blue
    screen.write("Hallo M\x84rz \xB0\xB1\xB2 ");
    screen.writeReceived("\r\n\x1b[2J");
    screen.endLine();
    screen.setAttribute(0x0C);  // bright red on black
    screen.write("rot");
    screen.setAttribute(0x01);  // blue on black
    screen.write("blau");
    screen.setAttribute(0x07);
    screen.write("grau");
    screen.setAttribute(0x8F);  // blinking white
    screen.write("blink");
    screen.endLine();
    drawStatusWindow(screen);
    renderer->idle();
    report(dir, "rows", std::to_string(screen.rows()));
    std::string keys;
    for (;;) {
        while (keyboard->keyPressed()) {
            uint8_t k = keyboard->readKey();
            keys += std::to_string(k) + " ";
            report(dir, "keys", keys);
            if (k == 'q') {
                renderer->keepClosingLines();
                screen.write("closing \x84 line");
                screen.endLine();
                renderer->finish();
                renderer->finish();
                std::exit(0);
            }
            if (k == 'e') std::exit(3);  // no finish: the exit path gives the terminal back
            if (k == 'a') {
                rlimit none{0, 0};
                ::setrlimit(RLIMIT_CORE, &none);
                std::abort();
            }
            if (k == 'c') {
                // Every attribute once: 16 rows of 16 cells.
                screen.clearWindow();
                for (int a = 0; a < 256; ++a) {
                    screen.setAttribute(static_cast<uint8_t>(a));
                    screen.write("X");
                    if (a % 16 == 15) screen.endLine();
                }
                renderer->idle();
                report(dir, "painted", "all");
            }
            if (k == 'w') {
                screen.setAttribute(0x07);
                screen.write("more traffic");
                screen.endLine();
                renderer->frameDone();
            }
        }
        if (renderer->idle()) {
            drawStatusWindow(screen);
            renderer->idle();
            report(dir, "rows", std::to_string(screen.rows()));
        }
        pollfd p{keyboard->fd(), POLLIN, 0};
        ::poll(&p, 1, 20);
    }
}

const bool childStarted = [] {
    if (const char* dir = std::getenv("VESK_SCREEN_CHILD")) runChild(dir);
    return false;
}();

// ---------------------------------------------------------------- the test

using tmuxtest::haveTmux;
using tmuxtest::Pane;
using tmuxtest::PaneCell;

constexpr int TimeoutMs = 10000;

// This program as the child in a tmux window of 90 x 30; it reports into `temp`.
class ChildInTmux {
public:
    explicit ChildInTmux(const std::string& term) : tmux_("test") {
        std::string self =
            tmuxtest::chomp(tmuxtest::run("readlink -f /proc/" + std::to_string(::getpid()) + "/exe"));
        // After the child the shell reports its exit status and stays, so
        // that what the child left on the terminal can be read.
        tmux_.start("env VESK_SCREEN_CHILD=" + temp.path() + " TERM=" + term + " " + self +
                        "; echo EXIT=$?; exec sleep 60",
                    90, 30);
    }
    std::string capture() const { return tmux_.captureRaw(); }
    Pane pane() const { return tmux_.capture(); }
    std::string display(const std::string& format) const { return tmux_.display(format); }
    void keys(const std::string& k) const { tmux_.keys(k); }
    void typeText(const std::string& text) const { tmux_.typeText(text); }
    void resize(int cols, int rows) const { tmux_.resize(cols, rows); }
    // Waits until the child's report file holds the text.
    bool waitFor(const std::string& name, const std::string& text, int ms = TimeoutMs) const {
        return tmuxtest::pollUntil([&] { return temp.read(name) == text; }, ms, 20);
    }
    bool waitForPane(const std::string& utf8Text, int ms = TimeoutMs) const {
        return tmuxtest::pollUntil([&] { return capture().find(utf8Text) != std::string::npos; }, ms, 20);
    }
    // Waits for the child to end; its exit status as the shell saw it.
    std::string waitForExit(int ms = TimeoutMs) const {
        std::string status = "timeout";
        tmuxtest::pollUntil(
            [&] {
                std::string pane = tmux_.capturePlain();
                std::size_t at = pane.find("EXIT=");
                if (at == std::string::npos) return false;
                status = pane.substr(at + 5, pane.find('\n', at) - at - 5);
                return true;
            },
            ms, 20);
        return status;
    }
    TempDir temp;

private:
    tmuxtest::TmuxSession tmux_;
};

TEST(FullScreenRenderer, PaintsGlyphsAndColoursReadsKeysFollowsResizesAndGivesTheTerminalBack) {
    REQUIRE_OR_SKIP(haveTmux(), "tmux is not installed");
    ChildInTmux s("tmux-256color");
    ASSERT_TRUE(s.waitFor("rows", "30")) << s.temp.read("failed") << s.capture();
    ASSERT_TRUE(s.waitForPane("status rows 30"));
    auto pane = s.pane();
    ASSERT_GE(pane.rows.size(), 27u);
    // Code page 437 glyphs, received control bytes as their glyphs.
    EXPECT_EQ(pane.utf8(0, 0, 22), "Hallo März ░▒▓ ♪◙←[2J");
    // PC yellow on PC blue: bright yellow (11) on blue (4), a 16-colour terminal.
    EXPECT_EQ(pane.cell(0, 0).fg, 11);
    EXPECT_EQ(pane.cell(0, 0).bg, 4);
    // PC black is black (0), not the terminal's default.
    EXPECT_EQ(pane.utf8(1, 0, 16), "rotblaugraublink");
    EXPECT_EQ(pane.cell(1, 0).fg, 9);
    EXPECT_EQ(pane.cell(1, 0).bg, 0);
    EXPECT_EQ(pane.cell(1, 3).fg, 4);
    EXPECT_EQ(pane.cell(1, 7).fg, 7);
    EXPECT_EQ(pane.cell(1, 7).bg, 0);
    EXPECT_FALSE(pane.cell(1, 7).blink);
    EXPECT_TRUE(pane.cell(1, 11).blink);
    EXPECT_EQ(pane.cell(1, 11).fg, 15);
    // The status window: the last four rows, black on grey.
    EXPECT_EQ(pane.utf8(26, 0, 14), "status rows 30");
    EXPECT_EQ(pane.cell(26, 0).fg, 0);
    EXPECT_EQ(pane.cell(26, 0).bg, 7);

    // Keys in DOS codes.
    s.keys("Up F1 F5 Home End BSpace Tab C-c C-d Enter");
    s.typeText("ä");
    EXPECT_TRUE(s.waitFor("keys", "0 72 0 59 0 63 0 71 0 79 8 9 3 4 13 132 "));
    s.keys("Escape");
    EXPECT_TRUE(s.waitFor("keys", "0 72 0 59 0 63 0 71 0 79 8 9 3 4 13 132 27 "));

    // A larger window: more rows, the status window redrawn at the bottom.
    s.resize(100, 40);
    EXPECT_TRUE(s.waitFor("rows", "40"));
    EXPECT_TRUE(s.waitForPane("status rows 40"));
    pane = s.pane();
    ASSERT_GE(pane.rows.size(), 37u);
    EXPECT_EQ(pane.utf8(36, 0, 14), "status rows 40");
    EXPECT_EQ(pane.utf8(0, 0, 5), "Hallo");
    // Too small: one line asking for room; then back.
    s.resize(70, 20);
    EXPECT_TRUE(s.waitForPane("Bitte das Fenster auf mindestens 80 x 8 Zeichen vergrößern"));
    s.resize(90, 30);
    EXPECT_TRUE(s.waitFor("rows", "30"));
    EXPECT_TRUE(s.waitForPane("status rows 30"));
    s.keys("w");
    EXPECT_TRUE(s.waitForPane("more traffic"));

    // The end: lines written after keepClosingLines appear again after the UI.
    s.keys("q");
    ASSERT_EQ(s.waitForExit(), "0");
    EXPECT_EQ(s.display("#{alternate_on}"), "0");
    EXPECT_EQ(s.display("#{cursor_flag}"), "1");
    std::string after = s.capture();
    EXPECT_NE(after.find("closing ä line"), std::string::npos) << after;
    EXPECT_EQ(after.find("Hallo"), std::string::npos) << after;
}

TEST(FullScreenRenderer, EightColourTerminalsGetBoldForBrightAndExitRestoresTheTerminal) {
    REQUIRE_OR_SKIP(haveTmux(), "tmux is not installed");
    ChildInTmux s("screen");
    ASSERT_TRUE(s.waitFor("rows", "30")) << s.temp.read("failed") << s.capture();
    ASSERT_TRUE(s.waitForPane("status rows 30"));
    auto pane = s.pane();
    ASSERT_GE(pane.rows.size(), 2u);
    EXPECT_EQ(pane.cell(0, 0).fg, 3);
    EXPECT_TRUE(pane.cell(0, 0).bold);
    EXPECT_EQ(pane.cell(0, 0).bg, 4);
    EXPECT_EQ(pane.cell(1, 3).fg, 4);  // "blau": PC blue, not bright
    EXPECT_FALSE(pane.cell(1, 3).bold);
    // All 128 colour combinations on a terminal with 64 pairs: every cell
    // is drawn, and at most the one combination without a pair is off.
    s.keys("c");
    ASSERT_TRUE(s.waitFor("painted", "all"));
    pane = s.pane();
    ASSERT_GE(pane.rows.size(), 16u);
    const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int wrong = 0;
    for (int a = 0; a < 256; ++a) {
        const auto& row = pane.rows[static_cast<std::size_t>(a / 16)];
        ASSERT_GT(row.size(), static_cast<std::size_t>(a % 16));
        const PaneCell& c = row[static_cast<std::size_t>(a % 16)];
        EXPECT_EQ(c.ch, U'X');
        bool right = c.fg == ansi[a & 7] && c.bg == ansi[(a >> 4) & 7] && c.bold == ((a & 8) != 0) &&
                     c.blink == ((a & 0x80) != 0);
        if (!right) {
            ++wrong;
            EXPECT_EQ(a & 0x77, 0x77) << "attribute " << a << " is not the last combination";
        }
    }
    EXPECT_LE(wrong, 4) << "one combination: normal and bright, with and without blink";
    s.keys("e");  // exit() without finishing the renderer
    ASSERT_EQ(s.waitForExit(), "3");
    EXPECT_EQ(s.display("#{alternate_on}"), "0");
    EXPECT_EQ(s.display("#{cursor_flag}"), "1");
}

TEST(FullScreenRenderer, ACrashStillLeavesTheTerminalUsable) {
    REQUIRE_OR_SKIP(haveTmux(), "tmux is not installed");
    ChildInTmux s("tmux-256color");
    ASSERT_TRUE(s.waitFor("rows", "30")) << s.temp.read("failed") << s.capture();
    s.keys("a");                        // abort()
    ASSERT_EQ(s.waitForExit(), "134");  // 128 + SIGABRT
    EXPECT_EQ(s.display("#{alternate_on}"), "0");
    EXPECT_EQ(s.display("#{cursor_flag}"), "1");
}

TEST(FullScreenRenderer, WithoutATerminalThereIsNoRendererAndAMessage) {
    TextScreen screen(25);
    int fd = ::open("/dev/null", O_RDWR);
    testing::internal::CaptureStderr();
    auto r = makeFullScreenRenderer(screen, fd);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, nullptr);
    EXPECT_NE(err.find("--plain"), std::string::npos);
    ::close(fd);

    // A terminal of a type nobody knows.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    const char* oldTerm = std::getenv("TERM");
    std::string saved = oldTerm ? oldTerm : "";
    ::setenv("TERM", "no-such-terminal-type", 1);
    testing::internal::CaptureStderr();
    r = makeFullScreenRenderer(screen, slave);
    err = testing::internal::GetCapturedStderr();
    if (oldTerm)
        ::setenv("TERM", saved.c_str(), 1);
    else
        ::unsetenv("TERM");
    EXPECT_EQ(r, nullptr);
    EXPECT_NE(err.find("TERM=no-such-terminal-type"), std::string::npos) << err;
    ::close(slave);
    ::close(master);
}

}  // namespace
