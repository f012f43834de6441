// veskterm itself in a real terminal: the program runs in a detached tmux
// session on a FIFO that this test keeps open (so the input never ends and
// frames arrive when the test writes them), keys are typed with send-keys and
// the screen is read back with capture-pane, colours included. The run ends
// with X through the normal shutdown: exit code, the terminal given back, the
// closing lines on the normal screen and the settings file on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "config/settings_file.h"
#include "support/ax25_builder.h"
#include "support/fake_platform.h"
#include "support/requirement.h"
#include "support/tmux_pane.h"

namespace {

constexpr int PaneRows = 25;
constexpr int TimeoutMs = 10000;  // generous: the sanitizer build runs beside other suites

using tmuxtest::chomp;
using tmuxtest::haveTmux;
using tmuxtest::Pane;
using Cell = tmuxtest::PaneCell;

// The status window: the last four rows of the screen.
std::string status(const Pane& p) {
    std::string s;
    for (std::size_t r = PaneRows - 4; r < PaneRows; ++r) s += p.row(r) + "\n";
    return s;
}

// veskterm in its own tmux server, with a data directory and a FIFO as link.
class VeskInTmux {
public:
    VeskInTmux() : tmux_("e2e") {
        data_ = temp.path() + "/data";
        fifo_ = temp.path() + "/channel.kiss";
        ::mkdir(data_.c_str(), 0755);
        if (::mkfifo(fifo_.c_str(), 0600) == 0) channel_ = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
        // The shell records the terminal modes before and after the program
        // and its exit code, then stays so that the normal screen can be read.
        // Both are bounded in time, so that nothing stays behind should this
        // test be killed before its destructor runs.
        std::string program = std::string(
                                  "timeout --foreground 120 env TERM=screen-256color "
                                  "VESKTERM_FIXED_TIME='2024-03-05 07:08:09' ") +
                              VESK_BINARY + " -B9600 --file " + fifo_ + " --dir " + data_;
        std::string script = "stty -g > " + temp.path() + "/stty.before; " + program + "; echo $? > " +
                             temp.path() + "/rc.new; mv " + temp.path() + "/rc.new " + temp.path() +
                             "/rc; stty -g > " + temp.path() + "/stty.after; exec sleep 120";
        started_ = channel_ >= 0 && tmux_.start(script, 80, PaneRows);
    }
    ~VeskInTmux() {
        tmux_.stop();
        if (channel_ >= 0) ::close(channel_);
    }
    VeskInTmux(const VeskInTmux&) = delete;
    VeskInTmux& operator=(const VeskInTmux&) = delete;

    bool started() const { return started_; }

    Pane capture() const { return tmux_.capture(); }
    std::string display(const std::string& format) const { return tmux_.display(format); }
    // Named keys ("Tab", "F2", "Space") or, with literal, the text as typed.
    void keys(const std::string& k, bool literal = false) const {
        if (literal)
            tmux_.typeText(k);
        else
            tmux_.keys(k);
    }
    // Bytes on the channel, as a TNC would send them.
    bool send(const ax25::Bytes& bytes) const {
        return channel_ >= 0 &&
               ::write(channel_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Polls the pane until the condition holds; the last pane read is kept
    // in `last` for the failure message.
    bool waitFor(const std::function<bool(const Pane&)>& ok, int ms = TimeoutMs) {
        return tmuxtest::pollUntil(
            [&] {
                last = capture();
                return ok(last);
            },
            ms);
    }
    bool waitForText(const std::string& utf8Text, int ms = TimeoutMs) {
        return waitFor([&](const Pane& p) { return p.has(utf8Text); }, ms);
    }
    // The program's exit code as the shell saw it ("timeout" when it did not end).
    std::string waitForExit(int ms = TimeoutMs) const {
        if (!waitForFile("rc", ms)) return "timeout";
        return chomp(temp.read("rc"));
    }
    // The terminal cursor: "x,y" (0-based) when shown, "hidden" when not.
    std::string cursor() const {
        if (display("#{cursor_flag}") != "1") return "hidden";
        return display("#{cursor_x},#{cursor_y}");
    }
    // Waits until the cursor is shown at x, y; -1, -1: until it is hidden.
    bool waitForCursor(int x, int y, int ms = TimeoutMs) const {
        const std::string want = x < 0 ? "hidden" : std::to_string(x) + "," + std::to_string(y);
        return tmuxtest::pollUntil([&] { return cursor() == want; }, ms);
    }
    bool waitForFile(const std::string& name, int ms = TimeoutMs) const {
        return tmuxtest::pollUntil([&] { return temp.exists(name); }, ms);
    }
    std::string dataFile(const std::string& name) const { return temp.read("data/" + name); }

    TempDir temp;
    Pane last;

private:
    std::string data_, fifo_;
    int channel_ = -1;
    bool started_ = false;
    tmuxtest::TmuxSession tmux_;
};

ax25::Bytes textFrame(const std::string& from, const std::string& text) {
    return ax25::kissFrame(ax25::kissPayload(ax25::frameBytes(ax25::ui(from, "CQ", 0xF0, text))));
}

const char* const Page1Line2 = "A=AX25 zeigen(AN) F=Fremd-PID zeigen(AN) J=RR zeigen(aus) C=//Comp(aus)";
const char* const Page2Data = "Strg+D=Daten suchen(aus) D=Daten-Suchausdruck:";
const char* const KeyHelp = "TAB=Statusanz.wechs. <Leer>,N=Pause  ESC=Ende Vesk/Dos/KISS & Rückkehr zu DOS";
const char* const TitleLine = "Vesk/Dos/KISS (Dos) 9.11.96 960726";

// PC colours as a 16-colour terminal shows them.
constexpr int Black = 0, Cyan = 6, LightGrey = 7, Yellow = 11, White = 15;

TEST(EndToEnd, KeysPagesSearchTextPauseAndTheNormalShutdownInARealTerminal) {
    REQUIRE_OR_SKIP(haveTmux(), "tmux is not installed");
    VeskInTmux v;
    ASSERT_TRUE(v.started()) << "tmux session or FIFO could not be set up";
    ASSERT_TRUE(v.waitForFile("stty.before"));

    // Start: title block in the traffic window, page 1 in the status window.
    ASSERT_TRUE(v.waitFor([](const Pane& p) {
        return p.has(TitleLine) && p.row(PaneRows - 3) == Page1Line2 && p.row(PaneRows - 1) == KeyHelp;
    })) << v.last.text();
    EXPECT_TRUE(v.last.has("Verwendet werden 25 Bildschirmzeilen")) << v.last.text();
    EXPECT_EQ(v.last.row(PaneRows - 4),
              "T=Textkörper(AN) R=Broadcast RX(AN,0/0) M=MailSpy(aus,0/0) S=Spy(aus,0)");
    EXPECT_EQ(v.last.row(PaneRows - 2),
              "P=rePlay erzeugen(Alles) B=Binärdaten(aus) Q=Piepen(AN) V=Statusmeld.(AN)");

    // A frame on the channel is shown with the fixed clock's time stamp.
    ASSERT_TRUE(v.send(textFrame("DL1ABC", "first frame from DL1ABC")));
    ASSERT_TRUE(v.waitForText("first frame from DL1ABC")) << v.last.text();
    EXPECT_TRUE(
        v.last.has("░░AX25░DL1ABC»CQ UIv Text  05.03.2024  7:08.09 Len:23\nfirst frame from DL1ABC\n"))
        << v.last.text();

    // Tab: page 2 with both (empty) search expressions.
    v.keys("Tab");
    ASSERT_TRUE(v.waitFor([](const Pane& p) {
        return p.row(PaneRows - 3) == std::string(Page2Data) + "\"\"";
    })) << status(v.last);
    EXPECT_EQ(v.last.row(PaneRows - 2), "Strg+H=Headersuche(aus)  H=Headerausdruck:\"\"");
    EXPECT_EQ(v.last.row(PaneRows - 1), KeyHelp);

    // Tab again: page 3, the protocol counters (the one text frame); F2
    // brings page 2 back.
    v.keys("Tab");
    ASSERT_TRUE(v.waitFor([](const Pane& p) { return status(p).find("Strg+D=") == std::string::npos; }))
        << status(v.last);
    EXPECT_EQ(v.last.row(PaneRows - 4), "  Text:1") << status(v.last);
    v.keys("F2");
    ASSERT_TRUE(v.waitFor([](const Pane& p) {
        return p.row(PaneRows - 3) == std::string(Page2Data) + "\"\"";
    })) << status(v.last);
    EXPECT_EQ(v.display("#{cursor_flag}"), "0");  // no cursor while nothing is typed

    // D and a search text: typed as is (no upper-casing), highlighted while
    // typing, the terminal cursor at the typing position (before the closing quote).
    v.keys("D");
    v.keys("CQ de", true);
    ASSERT_TRUE(v.waitFor([](const Pane& p) {
        return p.row(PaneRows - 3) == std::string(Page2Data) + "\"CQ de\"";
    })) << status(v.last);
    EXPECT_TRUE(v.waitForCursor(52, PaneRows - 3)) << v.cursor() << "\n" << status(v.last);
    {
        std::size_t r, c;
        ASSERT_TRUE(v.last.find("Daten-Suchausdruck:", r, c));
        const Cell& field = v.last.cell(r, c);
        EXPECT_EQ(field.fg, White);
        EXPECT_EQ(field.bg, Cyan);
        const Cell& label = v.last.cell(r, 0);  // "Strg+D=..." in Farbe_Status_Seite2
        EXPECT_EQ(label.fg, Black);
        EXPECT_EQ(label.bg, LightGrey);
    }
    // Enter ends the typing: the same text, no longer highlighted.
    v.keys("Enter");
    ASSERT_TRUE(v.waitFor([](const Pane& p) {
        std::size_t r, c;
        return p.find("Daten-Suchausdruck:\"CQ de\"", r, c) && p.cell(r, c).bg == LightGrey;
    })) << status(v.last);
    EXPECT_EQ(v.last.row(PaneRows - 3), std::string(Page2Data) + "\"CQ de\"");
    EXPECT_TRUE(v.waitForCursor(-1, -1)) << v.cursor();

    // Typing on at the end: an expression too long for its row wraps onto
    // the next and the status window scrolls up by one (the switches line
    // leaves it); the cursor moves up with the typing position.
    const std::string more = " 0123456789012345678901234567890123456789END";
    v.keys("D");
    v.keys(more, true);
    ASSERT_TRUE(v.waitFor([](const Pane& p) {
        return p.row(PaneRows - 4).rfind(Page2Data, 0) == 0 &&
               p.row(PaneRows - 3).find("END\"") != std::string::npos;
    })) << status(v.last);
    EXPECT_EQ(v.last.row(PaneRows - 1), KeyHelp);
    {
        std::size_t r, c;
        ASSERT_TRUE(v.last.find("END\"", r, c)) << status(v.last);
        EXPECT_TRUE(v.waitForCursor(static_cast<int>(c + 3), static_cast<int>(r))) << v.cursor() << "\n"
                                                                                   << status(v.last);
    }
    std::string erase;
    for (std::size_t i = 0; i < more.size(); ++i) erase += "BSpace ";
    v.keys(erase + "Enter");
    ASSERT_TRUE(v.waitFor([](const Pane& p) {
        return p.row(PaneRows - 3) == std::string(Page2Data) + "\"CQ de\"";
    })) << status(v.last);
    EXPECT_TRUE(v.waitForCursor(-1, -1)) << v.cursor();

    // Space: the pause in the status window, its second line blinking.
    v.keys("Space");
    ASSERT_TRUE(v.waitFor([](const Pane& p) {
        return p.row(PaneRows - 4) == "  Pause" && p.row(PaneRows - 3) == "    (Fortsetzen mit <Leertaste>)";
    })) << status(v.last);
    EXPECT_EQ(v.last.cell(PaneRows - 4, 2).fg, Yellow);
    EXPECT_EQ(v.last.cell(PaneRows - 4, 2).bg, Cyan);
    EXPECT_FALSE(v.last.cell(PaneRows - 4, 2).blink);
    EXPECT_TRUE(v.last.cell(PaneRows - 3, 5).blink);
    EXPECT_EQ(v.last.cell(PaneRows - 3, 5).fg, Yellow);
    EXPECT_EQ(v.last.row(PaneRows - 2), "");
    // A frame that arrives during the pause is kept and shown afterwards.
    ASSERT_TRUE(v.send(textFrame("DK2XYZ", "sent while paused")));

    // Space again: the pause ends, page 2 is back, nothing was lost.
    v.keys("Space");
    ASSERT_TRUE(v.waitFor([](const Pane& p) {
        return status(p).find("Fortsetzen") == std::string::npos && p.row(PaneRows - 4) != "  Pause" &&
               p.row(PaneRows - 3) == std::string(Page2Data) + "\"CQ de\"";
    })) << status(v.last);
    EXPECT_TRUE(v.waitForText("sent while paused")) << v.last.text();
    EXPECT_TRUE(v.last.has("first frame from DL1ABC")) << v.last.text();

    // A on page 2: ShowAX off, and page 1 shows it.
    v.keys("A");
    ASSERT_TRUE(v.waitFor([](const Pane& p) {
        return p.row(PaneRows - 3) ==
               "A=AX25 zeigen(aus) F=Fremd-PID zeigen(AN) J=RR zeigen(aus) C=//Comp(aus)";
    })) << status(v.last);

    // X: " Ende....." in the traffic window (visible while the closing beeps
    // sound), then the normal shutdown.
    v.keys("X");
    EXPECT_TRUE(v.waitFor([](const Pane& p) {
        std::size_t r, c;
        return p.find(" Ende.....", r, c) && c == 0 && r < PaneRows - 4;
    })) << v.last.text();
    ASSERT_EQ(v.waitForExit(), "0") << v.capture().text();

    // The terminal is given back: normal screen, cursor shown, modes as before.
    EXPECT_EQ(v.display("#{alternate_on}"), "0");
    EXPECT_EQ(v.display("#{cursor_flag}"), "1");
    ASSERT_TRUE(v.waitForFile("stty.after"));
    EXPECT_EQ(v.temp.read("stty.after"), v.temp.read("stty.before"));

    // The closing lines are printed again on the normal screen, in order;
    // the full-screen display is gone from it.
    Pane after = v.capture();
    std::string shown = after.text();
    std::size_t ende = shown.find(" Ende.....");
    std::size_t title = shown.find(TitleLine);
    EXPECT_NE(ende, std::string::npos) << "\" Ende.....\" is missing after the display ended:\n" << shown;
    ASSERT_NE(title, std::string::npos) << shown;
    if (ende != std::string::npos) {
        EXPECT_LT(ende, title) << shown;
    }
    EXPECT_EQ(shown.find("Strg+D="), std::string::npos) << shown;
    EXPECT_EQ(shown.find("first frame from DL1ABC"), std::string::npos) << shown;

    // The settings file holds what was changed, with CR LF line ends throughout.
    std::string ini = v.dataFile("Vesk.Ini");
    ASSERT_FALSE(ini.empty());
    EXPECT_EQ(ini.rfind(";-) Vesk.Ini - Automatisch erzeugt am 05.03.2024  7:08.09\r\n;   Vesk/Dos/KISS "
                        "9.11.96 960726\r\n",
                        0),
              0u)
        << ini;
    EXPECT_NE(ini.find("\r\nSuchDataString=CQ de\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\r\nShowAX=false\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\r\nSuchData=0\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\r\nBeep=true\r\n"), std::string::npos) << ini;
    std::size_t lines = 0;
    for (std::size_t i = 0; i < ini.size(); ++i) {
        if (ini[i] != '\n') continue;
        ++lines;
        EXPECT_TRUE(i > 0 && ini[i - 1] == '\r') << "bare LF at byte " << i;
    }
    EXPECT_EQ(lines, 2u + SettingsKeyCount);  // two comment lines and a line per key
    EXPECT_EQ(ini.back(), '\n');
}

}  // namespace
