// A real terminal for tests: a detached tmux session on a server of its own,
// keys typed with send-keys, and the pane read back with `capture-pane -e`
// as rows of cells with their colours, bold and blink.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tmuxtest {

// Runs a shell command; its standard output.
std::string run(const std::string& cmd);
// The text without trailing line ends.
std::string chomp(std::string s);
// The text as one single-quoted shell word.
std::string shellQuote(const std::string& s);
bool haveTmux();

// Polls until ok() holds or ms milliseconds have passed; true when it held.
bool pollUntil(const std::function<bool()>& ok, int ms, int stepMs = 15);

// One cell of the pane as tmux shows it.
struct PaneCell {
    char32_t ch = U' ';
    int fg = -1, bg = -1;  // -1: the terminal's default colour
    bool bold = false, blink = false;
};

// The pane read with `capture-pane -p -e`: rows of cells, SGR attributes applied.
struct Pane {
    std::vector<std::vector<PaneCell>> rows;
    std::string raw;

    static Pane parse(const std::string& s);

    // Row r (0-based) as UTF-8, trailing blanks removed.
    std::string row(std::size_t r) const;
    // n cells of row r from column `from` as UTF-8, blanks kept.
    std::string utf8(std::size_t r, std::size_t from, std::size_t n) const;
    // All rows, each ended by a newline.
    std::string text() const;
    bool has(const std::string& utf8Text) const { return text().find(utf8Text) != std::string::npos; }
    // The row and column (0-based, in characters) where a text starts; false when absent.
    bool find(const std::string& utf8Text, std::size_t& r, std::size_t& col) const;
    // The cell, or a blank default cell outside the captured area.
    const PaneCell& cell(std::size_t r, std::size_t c) const;
};

// A tmux server of its own (socket named after the tag, this process and a
// counter) with one session; the server is killed when this goes.
class TmuxSession {
public:
    explicit TmuxSession(const std::string& tag);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Starts the session with a window of cols x rows running the shell
    // command; true when tmux started it.
    bool start(const std::string& shellCommand, int cols, int rows);
    // Kills the server and what runs in it; again is harmless.
    void stop();

    // The tmux command line for this server, ready for arguments.
    std::string tmux() const;
    const std::string& target() const { return session_; }

    // The pane with escape sequences (raw) or as plain text.
    std::string captureRaw() const;
    std::string capturePlain() const;
    Pane capture() const { return Pane::parse(captureRaw()); }
    // A tmux format expanded for the session ("#{alternate_on}").
    std::string display(const std::string& format) const;
    // Named keys ("Tab", "Up F1 C-c"), as send-keys takes them.
    void keys(const std::string& k) const;
    // Text typed as it is.
    void typeText(const std::string& text) const;
    void resize(int cols, int rows) const;

private:
    std::string socket_, session_, socketPath_;
};

}  // namespace tmuxtest
