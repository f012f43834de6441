#include "support/tmux_pane.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/cp437.h"
#include "support/shell.h"

namespace tmuxtest {

std::string run(const std::string& cmd) { return shell(cmd).output; }

std::string chomp(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

bool haveTmux() { return haveTool("tmux"); }

bool pollUntil(const std::function<bool()>& ok, int ms, int stepMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (ok()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
}

namespace {

// The numbers of an SGR parameter list ("1;38;5;196"); empty ones are 0,
// no parameters at all is one 0.
std::vector<int> sgrParameters(const std::string& s) {
    std::vector<int> ps;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ';')) ps.push_back(std::atoi(part.c_str()));
    if (ps.empty()) ps.push_back(0);
    return ps;
}

void applySgr(const std::vector<int>& ps, PaneCell& pen) {
    for (std::size_t k = 0; k < ps.size(); ++k) {
        int p = ps[k];
        if (p == 0)
            pen = PaneCell{};
        else if (p == 1)
            pen.bold = true;
        else if (p == 5)
            pen.blink = true;
        else if (p == 22)
            pen.bold = false;
        else if (p == 25)
            pen.blink = false;
        else if (p >= 30 && p <= 37)
            pen.fg = p - 30;
        else if (p == 39)
            pen.fg = -1;
        else if (p >= 40 && p <= 47)
            pen.bg = p - 40;
        else if (p == 49)
            pen.bg = -1;
        else if (p >= 90 && p <= 97)
            pen.fg = p - 90 + 8;
        else if (p >= 100 && p <= 107)
            pen.bg = p - 100 + 8;
        else if ((p == 38 || p == 48) && k + 2 < ps.size() && ps[k + 1] == 5) {
            (p == 38 ? pen.fg : pen.bg) = ps[k + 2];
            k += 2;
        }
    }
}

}  // namespace

Pane Pane::parse(const std::string& s) {
    Pane pane;
    pane.raw = s;
    pane.rows.emplace_back();
    PaneCell pen;
    Utf8ToCp437 utf8;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\n') {
            pane.rows.emplace_back();
            continue;
        }
        if (c == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
            // A control sequence: parameter bytes 0x30-0x3F, intermediate
            // bytes 0x20-0x2F, then one final byte 0x40-0x7E.
            std::size_t end = i + 2;
            while (end < s.size() && s[end] >= 0x30 && s[end] <= 0x3F) ++end;
            std::size_t params = end;
            while (end < s.size() && s[end] >= 0x20 && s[end] <= 0x2F) ++end;
            if (end >= s.size()) break;
            if (s[end] == 'm' && params == end) applySgr(sgrParameters(s.substr(i + 2, params - i - 2)), pen);
            i = end;
            continue;
        }
        int32_t u = utf8.feedUnicode(c);
        if (u < 0) continue;
        PaneCell cell = pen;
        cell.ch = static_cast<char32_t>(u);
        pane.rows.back().push_back(cell);
    }
    return pane;
}

std::string Pane::utf8(std::size_t r, std::size_t from, std::size_t n) const {
    std::string s;
    if (r >= rows.size()) return s;
    for (std::size_t i = from; i < from + n && i < rows[r].size(); ++i) {
        char buf[4];
        s.append(buf, encodeUtf8(rows[r][i].ch, buf));
    }
    return s;
}

std::string Pane::row(std::size_t r) const {
    std::string s = r < rows.size() ? utf8(r, 0, rows[r].size()) : std::string();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string Pane::text() const {
    std::string s;
    for (std::size_t r = 0; r < rows.size(); ++r) s += row(r) + "\n";
    return s;
}

bool Pane::find(const std::string& utf8Text, std::size_t& r, std::size_t& col) const {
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

const PaneCell& Pane::cell(std::size_t r, std::size_t c) const {
    static const PaneCell none;
    if (r >= rows.size() || c >= rows[r].size()) return none;
    return rows[r][c];
}

TmuxSession::TmuxSession(const std::string& tag) : session_(tag) {
    static int sessions = 0;
    socket_ = "vesk-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions);
}

TmuxSession::~TmuxSession() { stop(); }

void TmuxSession::stop() {
    run(tmux() + "kill-server >/dev/null 2>&1");
    if (!socketPath_.empty()) ::unlink(socketPath_.c_str());  // the server leaves it behind
    socketPath_.clear();
}

bool TmuxSession::start(const std::string& shellCommand, int cols, int rows) {
    bool ok = std::system((tmux() + "new-session -d -s " + session_ + " -x " + std::to_string(cols) + " -y " +
                           std::to_string(rows) + " " + shellQuote(shellCommand) + " >/dev/null 2>&1")
                              .c_str()) == 0;
    if (ok) socketPath_ = chomp(run(tmux() + "display-message -p '#{socket_path}'"));
    return ok;
}

std::string TmuxSession::tmux() const { return "env -u TMUX tmux -u -L " + socket_ + " -f /dev/null "; }

std::string TmuxSession::captureRaw() const { return run(tmux() + "capture-pane -p -e -t " + session_); }

std::string TmuxSession::capturePlain() const { return run(tmux() + "capture-pane -p -t " + session_); }

std::string TmuxSession::display(const std::string& format) const {
    return chomp(run(tmux() + "display-message -p -t " + session_ + " " + shellQuote(format)));
}

void TmuxSession::keys(const std::string& k) const { run(tmux() + "send-keys -t " + session_ + " " + k); }

void TmuxSession::typeText(const std::string& text) const {
    run(tmux() + "send-keys -t " + session_ + " -l " + shellQuote(text));
}

void TmuxSession::resize(int cols, int rows) const {
    run(tmux() + "resize-window -t " + session_ + " -x " + std::to_string(cols) + " -y " +
        std::to_string(rows));
}

}  // namespace tmuxtest
