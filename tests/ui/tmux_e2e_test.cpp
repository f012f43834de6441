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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "support/ax25_builder.h"
#include "support/fake_platform.h"

namespace {

constexpr int PaneRows = 25;
constexpr int TimeoutMs = 10000;  // generous: the sanitizer build runs beside other suites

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

std::string chomp(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

bool haveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// One cell of the pane as tmux shows it.
struct Cell {
    char32_t ch = U' ';
    int fg = -1, bg = -1;  // -1: the terminal's default colour
    bool blink = false;
};

// The pane read with `capture-pane -p -e`: rows of cells, SGR colours applied.
struct Pane {
    std::vector<std::vector<Cell>> rows;
    std::string raw;

    static Pane parse(const std::string& s) {
        Pane pane;
        pane.raw = s;
        pane.rows.emplace_back();
        Cell pen;
        Utf8ToCp437 utf8;
        for (std::size_t i = 0; i < s.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '\n') {
                pane.rows.emplace_back();
                continue;
            }
            if (c == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
                std::size_t end = s.find_first_not_of("0123456789;:", i + 2);
                if (end == std::string::npos) break;
                if (s[end] == 'm') {
                    std::vector<int> ps;
                    std::stringstream in(s.substr(i + 2, end - i - 2));
                    std::string part;
                    while (std::getline(in, part, ';')) ps.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
                    if (ps.empty()) ps.push_back(0);
                    for (std::size_t k = 0; k < ps.size(); ++k) {
                        int p = ps[k];
                        if (p == 0) pen = Cell{};
                        else if (p == 5) pen.blink = true;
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
            Cell cell = pen;
            cell.ch = static_cast<char32_t>(u);
            pane.rows.back().push_back(cell);
        }
        return pane;
    }

    // Row r (0-based) as UTF-8, trailing blanks removed.
    std::string row(std::size_t r) const {
        std::string s;
        if (r >= rows.size()) return s;
        for (const Cell& c : rows[r]) {
            char buf[4];
            s.append(buf, encodeUtf8(c.ch, buf));
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    std::string text() const {
        std::string s;
        for (std::size_t r = 0; r < rows.size(); ++r) s += row(r) + "\n";
        return s;
    }
    // The status window: the last four rows of the screen.
    std::string status() const {
        std::string s;
        for (std::size_t r = PaneRows - 4; r < PaneRows; ++r) s += row(r) + "\n";
        return s;
    }
    bool has(const std::string& utf8Text) const { return text().find(utf8Text) != std::string::npos; }
    // The row and column (0-based, in characters) where a text starts; false when absent.
    bool find(const std::string& utf8Text, std::size_t& r, std::size_t& col) const {
        for (r = 0; r < rows.size(); ++r) {
            std::string line = row(r);
            std::size_t at = line.find(utf8Text);
            if (at == std::string::npos) continue;
            col = 0;
            for (std::size_t i = 0; i < at; ++i)
                if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++col;
            return true;
        }
        return false;
    }
    const Cell& cell(std::size_t r, std::size_t c) const {
        static const Cell none;
        if (r >= rows.size() || c >= rows[r].size()) return none;
        return rows[r][c];
    }
};

// veskterm in its own tmux server, with a data directory and a FIFO as link.
class VeskInTmux {
public:
    VeskInTmux() {
        socket_ = "vesk-e2e-" + std::to_string(::getpid());
        data_ = temp.path() + "/data";
        fifo_ = temp.path() + "/channel.kiss";
        ::mkdir(data_.c_str(), 0755);
        if (::mkfifo(fifo_.c_str(), 0600) == 0) channel_ = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
        // The shell records the terminal modes before and after the program
        // and its exit code, then stays so that the normal screen can be read.
        // Both are bounded in time, so that nothing stays behind should this
        // test be killed before its destructor runs.
        std::string program =
            std::string("timeout --foreground 120 env TERM=screen-256color VESKTERM_FIXED_TIME='2024-03-05 07:08:09' ") +
            VESK_BINARY + " -B9600 --file " + fifo_ + " --dir " + data_;
        std::string script = "stty -g > " + temp.path() + "/stty.before; " + program + "; echo $? > " +
                             temp.path() + "/rc.new; mv " + temp.path() + "/rc.new " + temp.path() +
                             "/rc; stty -g > " + temp.path() + "/stty.after; exec sleep 120";
        started_ = channel_ >= 0 &&
                   std::system((tmux() + "new-session -d -s e2e -x 80 -y " + std::to_string(PaneRows) + " " +
                                quote(script) + " >/dev/null 2>&1")
                                   .c_str()) == 0;
        if (started_) socketPath_ = chomp(run(tmux() + "display-message -p '#{socket_path}'"));
    }
    ~VeskInTmux() {
        run(tmux() + "kill-server >/dev/null 2>&1");
        if (!socketPath_.empty()) ::unlink(socketPath_.c_str());  // the server leaves it behind
        if (channel_ >= 0) ::close(channel_);
    }
    VeskInTmux(const VeskInTmux&) = delete;
    VeskInTmux& operator=(const VeskInTmux&) = delete;

    bool started() const { return started_; }

    Pane capture() const { return Pane::parse(run(tmux() + "capture-pane -p -e -t e2e")); }
    std::string display(const std::string& format) const {
        return chomp(run(tmux() + "display-message -p -t e2e '" + format + "'"));
    }
    // Named keys ("Tab", "F2", "Space") or, with literal, the text as typed.
    void keys(const std::string& k, bool literal = false) const {
        run(tmux() + "send-keys -t e2e " + (literal ? "-l " + quote(k) : k));
    }
    // Bytes on the channel, as a TNC would send them.
    bool send(const ax25::Bytes& bytes) const {
        return channel_ >= 0 && ::write(channel_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Polls the pane until the condition holds; the last pane read is kept
    // in `last` for the failure message.
    bool waitFor(const std::function<bool(const Pane&)>& ok, int ms = TimeoutMs) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            last = capture();
            if (ok(last)) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }
    bool waitForText(const std::string& utf8Text, int ms = TimeoutMs) {
        return waitFor([&](const Pane& p) { return p.has(utf8Text); }, ms);
    }
    // The program's exit code as the shell saw it ("timeout" when it did not end).
    std::string waitForExit(int ms = TimeoutMs) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!temp.exists("rc")) {
            if (std::chrono::steady_clock::now() > until) return "timeout";
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        return chomp(temp.read("rc"));
    }
    bool waitForFile(const std::string& name, int ms = TimeoutMs) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!temp.exists(name)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        return true;
    }
    std::string dataFile(const std::string& name) const { return temp.read("data/" + name); }

    TempDir temp;
    Pane last;

private:
    static std::string quote(const std::string& s) {
        std::string q = "'";
        for (char c : s) {
            if (c == '\'')
                q += "'\\''";
            else
                q += c;
        }
        return q + "'";
    }
    std::string tmux() const { return "env -u TMUX tmux -u -L " + socket_ + " -f /dev/null "; }

    std::string socket_, socketPath_, data_, fifo_;
    int channel_ = -1;
    bool started_ = false;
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
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    VeskInTmux v;
    ASSERT_TRUE(v.started()) << "tmux session or FIFO could not be set up";
    ASSERT_TRUE(v.waitForFile("stty.before"));

    // Start: title block in the traffic window, page 1 in the status window.
    ASSERT_TRUE(v.waitFor([](const Pane& p) {
        return p.has(TitleLine) && p.row(PaneRows - 3) == Page1Line2 && p.row(PaneRows - 1) == KeyHelp;
    })) << v.last.text();
    EXPECT_TRUE(v.last.has("Verwendet werden 25 Bildschirmzeilen")) << v.last.text();
    EXPECT_EQ(v.last.row(PaneRows - 4), "T=Textkörper(AN) R=Broadcast RX(AN,0/0) M=MailSpy(aus,0/0) S=Spy(aus,0)");
    EXPECT_EQ(v.last.row(PaneRows - 2),
              "P=rePlay erzeugen(Alles) B=Binärdaten(aus) Q=Piepen(AN) V=Statusmeld.(AN)");

    // A frame on the channel is shown with the fixed clock's time stamp.
    ASSERT_TRUE(v.send(textFrame("DL1ABC", "first frame from DL1ABC")));
    ASSERT_TRUE(v.waitForText("first frame from DL1ABC")) << v.last.text();
    EXPECT_TRUE(v.last.has("░░AX25░DL1ABC»CQ UIv Text  05.03.2024  7:08.09 Len:23\nfirst frame from DL1ABC\n"))
        << v.last.text();

    // Tab: page 2 with both (empty) search expressions.
    v.keys("Tab");
    ASSERT_TRUE(v.waitFor([](const Pane& p) { return p.row(PaneRows - 3) == std::string(Page2Data) + "\"\""; }))
        << v.last.status();
    EXPECT_EQ(v.last.row(PaneRows - 2), "Strg+H=Headersuche(aus)  H=Headerausdruck:\"\"");
    EXPECT_EQ(v.last.row(PaneRows - 1), KeyHelp);

    // Tab again: page 3, the protocol counters (the one text frame); F2
    // brings page 2 back.
    v.keys("Tab");
    ASSERT_TRUE(v.waitFor([](const Pane& p) { return p.status().find("Strg+D=") == std::string::npos; }))
        << v.last.status();
    EXPECT_EQ(v.last.row(PaneRows - 4), "  Text:1") << v.last.status();
    v.keys("F2");
    ASSERT_TRUE(v.waitFor([](const Pane& p) { return p.row(PaneRows - 3) == std::string(Page2Data) + "\"\""; }))
        << v.last.status();

    // D and a search text: typed as is (no upper-casing), highlighted while typing.
    v.keys("D");
    v.keys("CQ de", true);
    ASSERT_TRUE(v.waitFor([](const Pane& p) { return p.row(PaneRows - 3) == std::string(Page2Data) + "\"CQ de\""; }))
        << v.last.status();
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
    })) << v.last.status();
    EXPECT_EQ(v.last.row(PaneRows - 3), std::string(Page2Data) + "\"CQ de\"");

    // Space: the pause in the status window, its second line blinking.
    v.keys("Space");
    ASSERT_TRUE(v.waitFor([](const Pane& p) {
        return p.row(PaneRows - 4) == "  Pause" && p.row(PaneRows - 3) == "    (Fortsetzen mit <Leertaste>)";
    })) << v.last.status();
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
        return p.status().find("Fortsetzen") == std::string::npos && p.row(PaneRows - 4) != "  Pause" &&
               p.row(PaneRows - 3) == std::string(Page2Data) + "\"CQ de\"";
    })) << v.last.status();
    EXPECT_TRUE(v.waitForText("sent while paused")) << v.last.text();
    EXPECT_TRUE(v.last.has("first frame from DL1ABC")) << v.last.text();

    // A on page 2: ShowAX off, and page 1 shows it.
    v.keys("A");
    ASSERT_TRUE(v.waitFor([](const Pane& p) {
        return p.row(PaneRows - 3) == "A=AX25 zeigen(aus) F=Fremd-PID zeigen(AN) J=RR zeigen(aus) C=//Comp(aus)";
    })) << v.last.status();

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
    EXPECT_EQ(ini.rfind(";-) Vesk.Ini - Automatisch erzeugt am 05.03.2024  7:08.09\r\n;   Vesk/Dos/KISS 9.11.96 960726\r\n",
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
    EXPECT_EQ(lines, 46u);  // two comment lines and 44 keys
    EXPECT_EQ(ini.back(), '\n');
}

}  // namespace
