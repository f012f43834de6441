// The full-screen renderer and the terminal keyboard for real, inside a
// detached tmux session: this test program starts itself there as the child
// (VESK_SCREEN_CHILD names the directory it reports into), and the test reads
// the pane back with its colours, types keys and resizes the window.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "platform/renderer.h"
#include "support/fake_platform.h"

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

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

struct PaneCell {
    char32_t ch = ' ';
    int fg = -1, bg = -1;  // -1: the terminal's default
    bool bold = false, blink = false;
};

// Reads `capture-pane -e` output: text with SGR sequences.
std::vector<std::vector<PaneCell>> parsePane(const std::string& s) {
    std::vector<std::vector<PaneCell>> rows(1);
    PaneCell pen;
    Utf8ToCp437 utf8;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\n') {
            rows.emplace_back();
            continue;
        }
        if (c == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
            std::size_t end = s.find_first_of("ABCDEFGHJKmsu", i + 2);
            if (end == std::string::npos) break;
            if (s[end] == 'm') {
                std::vector<int> ps;
                std::stringstream in(s.substr(i + 2, end - i - 2));
                std::string part;
                while (std::getline(in, part, ';')) ps.push_back(part.empty() ? 0 : std::stoi(part));
                if (ps.empty()) ps.push_back(0);
                for (std::size_t k = 0; k < ps.size(); ++k) {
                    int p = ps[k];
                    if (p == 0) pen = PaneCell{};
                    else if (p == 1) pen.bold = true;
                    else if (p == 5) pen.blink = true;
                    else if (p == 22) pen.bold = false;
                    else if (p == 25) pen.blink = false;
                    else if (p >= 30 && p <= 37) pen.fg = p - 30;
                    else if (p == 39) pen.fg = -1;
                    else if (p >= 40 && p <= 47) pen.bg = p - 40;
                    else if (p == 49) pen.bg = -1;
                    else if (p >= 90 && p <= 97) pen.fg = p - 90 + 8;
                    else if (p >= 100 && p <= 107) pen.bg = p - 100 + 8;
                    else if ((p == 38 || p == 48) && k + 2 < ps.size() && ps[k + 1] == 5) {
                        (p == 38 ? pen.fg : pen.bg) = ps[k + 2];
                        k += 2;
                    }
                }
            }
            i = end;
            continue;
        }
        int32_t u = utf8.feedUnicode(c);
        if (u < 0) continue;
        PaneCell cell = pen;
        cell.ch = static_cast<char32_t>(u);
        rows.back().push_back(cell);
    }
    return rows;
}

std::string utf8Of(const std::vector<PaneCell>& row, std::size_t from, std::size_t n) {
    std::string s;
    for (std::size_t i = from; i < from + n && i < row.size(); ++i) {
        char buf[4];
        s.append(buf, encodeUtf8(row[i].ch, buf));
    }
    return s;
}

class TmuxSession {
public:
    explicit TmuxSession(const std::string& term) {
        static int sessions = 0;
        socket_ = "vesk-test-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions);
        std::string self = run("readlink -f /proc/" + std::to_string(::getpid()) + "/exe");
        while (!self.empty() && self.back() == '\n') self.pop_back();
        // After the child the shell reports its exit status and stays, so
        // that what the child left on the terminal can be read.
        run(tmux() + "new-session -d -s t -x 90 -y 30 \"env VESK_SCREEN_CHILD=" + temp.path() + " TERM=" + term +
            " " + self + "; echo EXIT=\\$?; exec sleep 60\" 2>&1");
    }
    ~TmuxSession() { run(tmux() + "kill-server 2>/dev/null"); }
    std::string tmux() const { return "tmux -u -L " + socket_ + " -f /dev/null "; }
    std::string capture() const { return run(tmux() + "capture-pane -p -e -t t"); }
    std::string display(const std::string& format) const {
        std::string s = run(tmux() + "display-message -p -t t '" + format + "'");
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    void keys(const std::string& k) const { run(tmux() + "send-keys -t t " + k); }
    void resize(int cols, int rows) const {
        run(tmux() + "resize-window -t t -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    }
    // Waits until the child's report file holds the text.
    bool waitFor(const std::string& name, const std::string& text, int ms = 5000) const {
        for (int t = 0; t < ms; t += 20) {
            if (temp.read(name) == text) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool waitForPane(const std::string& utf8Text, int ms = 5000) const {
        for (int t = 0; t < ms; t += 20) {
            if (capture().find(utf8Text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Waits for the child to end; its exit status as the shell saw it.
    std::string waitForExit(int ms = 5000) const {
        for (int t = 0; t < ms; t += 20) {
            std::string pane = run(tmux() + "capture-pane -p -t t");
            std::size_t at = pane.find("EXIT=");
            if (at != std::string::npos) return pane.substr(at + 5, pane.find('\n', at) - at - 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "timeout";
    }
    TempDir temp;

private:
    std::string socket_;
};

bool haveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TEST(FullScreenRenderer, PaintsGlyphsAndColoursReadsKeysFollowsResizesAndGivesTheTerminalBack) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession s("tmux-256color");
    ASSERT_TRUE(s.waitFor("rows", "30")) << s.temp.read("failed") << s.capture();
    ASSERT_TRUE(s.waitForPane("status rows 30"));
    auto pane = parsePane(s.capture());
    ASSERT_GE(pane.size(), 27u);
    // Code page 437 glyphs, received control bytes as their glyphs.
    EXPECT_EQ(utf8Of(pane[0], 0, 22), "Hallo März ░▒▓ ♪◙←[2J");
    // PC yellow on PC blue: bright yellow (11) on blue (4), a 16-colour terminal.
    EXPECT_EQ(pane[0][0].fg, 11);
    EXPECT_EQ(pane[0][0].bg, 4);
    // PC black is black (0), not the terminal's default.
    EXPECT_EQ(utf8Of(pane[1], 0, 16), "rotblaugraublink");
    EXPECT_EQ(pane[1][0].fg, 9);
    EXPECT_EQ(pane[1][0].bg, 0);
    EXPECT_EQ(pane[1][3].fg, 4);
    EXPECT_EQ(pane[1][7].fg, 7);
    EXPECT_EQ(pane[1][7].bg, 0);
    EXPECT_FALSE(pane[1][7].blink);
    EXPECT_TRUE(pane[1][11].blink);
    EXPECT_EQ(pane[1][11].fg, 15);
    // The status window: the last four rows, black on grey.
    EXPECT_EQ(utf8Of(pane[26], 0, 14), "status rows 30");
    EXPECT_EQ(pane[26][0].fg, 0);
    EXPECT_EQ(pane[26][0].bg, 7);

    // Keys in DOS codes.
    s.keys("Up F1 F5 Home End BSpace Tab C-c C-d Enter");
    s.keys("-l ä");
    EXPECT_TRUE(s.waitFor("keys", "0 72 0 59 0 63 0 71 0 79 8 9 3 4 13 132 "));
    s.keys("Escape");
    EXPECT_TRUE(s.waitFor("keys", "0 72 0 59 0 63 0 71 0 79 8 9 3 4 13 132 27 "));

    // A larger window: more rows, the status window redrawn at the bottom.
    s.resize(100, 40);
    EXPECT_TRUE(s.waitFor("rows", "40"));
    EXPECT_TRUE(s.waitForPane("status rows 40"));
    pane = parsePane(s.capture());
    ASSERT_GE(pane.size(), 37u);
    EXPECT_EQ(utf8Of(pane[36], 0, 14), "status rows 40");
    EXPECT_EQ(utf8Of(pane[0], 0, 5), "Hallo");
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
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession s("screen");
    ASSERT_TRUE(s.waitFor("rows", "30")) << s.temp.read("failed") << s.capture();
    ASSERT_TRUE(s.waitForPane("status rows 30"));
    auto pane = parsePane(s.capture());
    ASSERT_GE(pane.size(), 2u);
    EXPECT_EQ(pane[0][0].fg, 3);
    EXPECT_TRUE(pane[0][0].bold);
    EXPECT_EQ(pane[0][0].bg, 4);
    EXPECT_EQ(pane[1][3].fg, 4);  // "blau": PC blue, not bright
    EXPECT_FALSE(pane[1][3].bold);
    // All 128 colour combinations on a terminal with 64 pairs: every cell
    // is drawn, and at most the one combination without a pair is off.
    s.keys("c");
    ASSERT_TRUE(s.waitFor("painted", "all"));
    pane = parsePane(s.capture());
    ASSERT_GE(pane.size(), 16u);
    const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int wrong = 0;
    for (int a = 0; a < 256; ++a) {
        const auto& row = pane[static_cast<std::size_t>(a / 16)];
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
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession s("tmux-256color");
    ASSERT_TRUE(s.waitFor("rows", "30")) << s.temp.read("failed") << s.capture();
    s.keys("a");  // abort()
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
