// The full-screen UI: the TextScreen painted on the terminal with ncursesw.
// Only cells that changed since the last paint are handed to curses, and at
// most one paint happens every PaintIntervalMs while frames pour in; idle()
// paints what is left. Every byte is drawn as its code page 437 glyph; the
// 16 PC colours go through one table to the terminal's colours. The terminal
// cursor is hidden except where the screen model shows it (the typing
// position of a search expression).
#include <langinfo.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include "platform/colours.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/line_format.h"
#include "platform/renderer.h"
#include "platform/terminal_mode.h"
// Last: it defines macros with everyday names (lines, columns, tone).
#include <ncursesw/term.h>

namespace {

constexpr int PaintIntervalMs = 30;
constexpr int MinRows = 8;
constexpr std::size_t MaxKeptBytes = 256 * 1024;
// Shown alone when the terminal is smaller than 80 x 8.
constexpr const char* TooSmallText =
    "Bitte das Fenster auf mindestens 80 x 8 Zeichen vergr\x94\xE1"
    "ern";

volatile std::sig_atomic_t gResized = 0;
void onResize(int) { gResized = 1; }

int64_t monotonicNowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

bool localeIsUtf8() {
    const char* cs = ::nl_langinfo(CODESET);
    return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

class CursesRenderer;
CursesRenderer* gActive = nullptr;
void finishAtExit();

// Keeps the traffic-window lines after the end key, and passes them on to
// whatever sink was there before.
class KeptLines final : public LineSink {
public:
    LineSink* next = nullptr;
    std::string text;
    void put(std::string_view bytes, uint8_t attr) override {
        if (text.size() < MaxKeptBytes) format_.put(text, bytes, attr);
        if (next) next->put(bytes, attr);
    }
    void endLine() override {
        if (text.size() < MaxKeptBytes) format_.endLine(text);
        if (next) next->endLine();
    }

private:
    Utf8LineFormat format_{false};
};

class CursesRenderer final : public Renderer {
public:
    CursesRenderer(TextScreen& screen, int fd) : screen_(screen), fd_(fd) {}
    ~CursesRenderer() override { finish(); }

    bool start();

    void frameDone() override {
        if (finished_) return;
        if (monotonicNowMs() - lastPaintMs_ >= PaintIntervalMs)
            paint();
        else
            pending_ = true;
    }

    bool idle() override {
        if (finished_) return false;
        bool laidOut = checkSize();
        paint();
        return laidOut;
    }

    void keepClosingLines() override {
        if (keeping_ || finished_) return;
        keeping_ = true;
        kept_.next = screen_.sink();
        screen_.setSink(&kept_);
    }

    void finish() override;

private:
    void layout(int rows, int cols);
    bool checkSize();
    void paint();
    // Shows, moves or hides the terminal cursor as the model says; true
    // when that changed what the terminal shows.
    bool placeCursor();
    void drawCell(int y, int x, Cell cell);
    // Curses attributes and pair of a PC attribute byte, worked out once.
    void look(uint8_t attr, attr_t& attrs, short& pair);
    short pairFor(short fg, short bg);

    TextScreen& screen_;
    int fd_;
    SCREEN* term_ = nullptr;
    FILE* out_ = nullptr;
    FILE* in_ = nullptr;
    bool finished_ = true;  // until the terminal is taken over
    bool pending_ = false;
    bool tooSmall_ = false;
    bool utf8_ = true;
    bool colours_ = false;
    bool colours16_ = false;
    bool blink_ = false;
    bool keeping_ = false;
    bool cursorOn_ = false;
    int cursorY_ = -1, cursorX_ = -1;
    int termRows_ = 0;
    int termCols_ = 0;
    int64_t lastPaintMs_ = 0;
    int64_t lastSizeCheckMs_ = 0;
    int maxPairs_ = 0;
    short nextPair_ = 1;
    std::array<std::array<short, 8>, 16> pairs_{};  // [fg][bg], 0 = not allocated
    std::array<int32_t, 256> looks_{};              // attr -> pair << 8 | flags, -1 unknown
    std::array<attr_t, 256> lookAttrs_{};
    std::array<std::array<Cell, TextScreen::Columns>, TextScreen::MaxRows> shown_{};
    std::array<bool, TextScreen::MaxRows> shownValid_{};
    struct sigaction previousWinch_ {};
    KeptLines kept_;
};

bool CursesRenderer::start() {
    if (!::isatty(fd_)) {
        std::fputs("veskterm: no terminal for the full-screen display: use --plain\n", stderr);
        return false;
    }
    if (!std::setlocale(LC_CTYPE, "") || !localeIsUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
    utf8_ = localeIsUtf8();

    struct sigaction sa {};
    sa.sa_handler = onResize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &sa, &previousWinch_);

    terminalAcquire(fd_);
    int outFd = ::dup(fd_);
    int inFd = ::dup(fd_);
    out_ = outFd >= 0 ? ::fdopen(outFd, "w") : nullptr;
    in_ = inFd >= 0 ? ::fdopen(inFd, "r") : nullptr;
    if (!out_ && outFd >= 0) ::close(outFd);
    if (!in_ && inFd >= 0) ::close(inFd);
    // Asked first on its own: a failing newterm() leaves memory behind.
    int setupError = 0;
    bool known = setupterm(nullptr, fd_, &setupError) == OK;
    if (known) del_curterm(cur_term);
    if (known && out_ && in_) term_ = newterm(nullptr, out_, in_);
    if (!term_) {
        const char* t = std::getenv("TERM");
        std::fprintf(stderr, "veskterm: cannot drive the terminal (TERM=%s): use --plain\n", t ? t : "");
        if (out_) std::fclose(out_);
        if (in_) std::fclose(in_);
        out_ = in_ = nullptr;
        ::sigaction(SIGWINCH, &previousWinch_, nullptr);
        terminalRelease();
        return false;
    }
    finished_ = false;
    set_term(term_);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    leaveok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    idlok(stdscr, TRUE);
    curs_set(0);
    if (has_colors()) {
        start_color();
        colours_ = COLORS >= 8 && COLOR_PAIRS > 1;
        colours16_ = COLORS >= 16;
        maxPairs_ = COLOR_PAIRS > 32767 ? 32767 : COLOR_PAIRS;
    }
    blink_ = (termattrs() & A_BLINK) != 0;
    looks_.fill(-1);

    // On a crash: leave the alternate screen, show the cursor, plain colours.
    std::string reset;
    for (const char* cap : {"rmcup", "cnorm", "sgr0"}) {
        const char* s = tigetstr(const_cast<char*>(cap));
        if (s && s != reinterpret_cast<char*>(-1)) reset += s;
    }
    terminalSetCrashReset(reset.data(), reset.size());

    gActive = this;
    static bool atexitRegistered = false;
    if (!atexitRegistered) {
        atexitRegistered = true;
        std::atexit(finishAtExit);
    }

    winsize ws{};
    if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        if (ws.ws_row != LINES || ws.ws_col != COLS) resizeterm(ws.ws_row, ws.ws_col);
    }
    layout(LINES, COLS);
    paint();
    return true;
}

void CursesRenderer::finish() {
    if (finished_) return;
    finished_ = true;
    if (gActive == this) gActive = nullptr;
    if (keeping_ && screen_.sink() == &kept_) screen_.setSink(kept_.next);
    set_term(term_);
    curs_set(1);
    endwin();
    std::fflush(out_);
    delscreen(term_);
    term_ = nullptr;
    std::fclose(out_);
    std::fclose(in_);
    out_ = in_ = nullptr;
    ::sigaction(SIGWINCH, &previousWinch_, nullptr);
    terminalSetCrashReset("", 0);
    terminalRelease();
    if (!kept_.text.empty()) {
        writeAll(1, kept_.text.data(), kept_.text.size());
        kept_.text.clear();
    }
}

void finishAtExit() {
    if (gActive) gActive->finish();
}

void CursesRenderer::layout(int rows, int cols) {
    termRows_ = rows;
    termCols_ = cols;
    tooSmall_ = cols < TextScreen::Columns || rows < MinRows;
    erase();
    shownValid_.fill(false);
    if (tooSmall_) {
        int n = 0;
        for (const char* p = TooSmallText; *p && n < cols; ++p, ++n)
            drawCell(0, n, Cell{static_cast<uint8_t>(*p), 0x07});
        wnoutrefresh(stdscr);
        doupdate();
        return;
    }
    screen_.setRows(rows > TextScreen::MaxRows ? TextScreen::MaxRows : rows);
    screen_.markAllDirty();
}

bool CursesRenderer::checkSize() {
    int64_t now = monotonicNowMs();
    if (!gResized && now - lastSizeCheckMs_ < 500) return false;
    gResized = 0;
    lastSizeCheckMs_ = now;
    winsize ws{};
    if (::ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    if (ws.ws_row == termRows_ && ws.ws_col == termCols_) return false;
    resizeterm(ws.ws_row, ws.ws_col);
    layout(ws.ws_row, ws.ws_col);
    return !tooSmall_;
}

void CursesRenderer::paint() {
    pending_ = false;
    lastPaintMs_ = monotonicNowMs();
    if (tooSmall_) {
        if (placeCursor()) {
            wnoutrefresh(stdscr);
            doupdate();
        }
        return;
    }
    bool any = false;
    int rows = screen_.rows();
    for (int r = 1; r <= rows; ++r) {
        if (!screen_.rowDirty(r) && shownValid_[static_cast<std::size_t>(r - 1)]) continue;
        auto& shown = shown_[static_cast<std::size_t>(r - 1)];
        bool valid = shownValid_[static_cast<std::size_t>(r - 1)];
        for (int c = 1; c <= TextScreen::Columns; ++c) {
            const Cell& cell = screen_.cell(r, c);
            Cell& old = shown[static_cast<std::size_t>(c - 1)];
            if (valid && old.ch == cell.ch && old.attr == cell.attr) continue;
            drawCell(r - 1, c - 1, cell);
            old = cell;
            any = true;
        }
        shownValid_[static_cast<std::size_t>(r - 1)] = true;
    }
    screen_.clearDirty();
    // After the cells: drawing them moved the curses cursor.
    if (placeCursor()) any = true;
    if (any) {
        wnoutrefresh(stdscr);
        doupdate();
    }
}

bool CursesRenderer::placeCursor() {
    const int row = screen_.cursorScreenRow(), col = screen_.cursorScreenColumn();
    const bool want = !tooSmall_ && screen_.cursorShown() && row >= 1 && row <= screen_.rows() && col >= 1 &&
                      col <= TextScreen::Columns;
    bool changed = false;
    if (want != cursorOn_) {
        cursorOn_ = want;
        curs_set(want ? 1 : 0);
        leaveok(stdscr, want ? FALSE : TRUE);
        changed = true;
    }
    if (!want) return changed;
    wmove(stdscr, row - 1, col - 1);
    if (row - 1 != cursorY_ || col - 1 != cursorX_) changed = true;
    cursorY_ = row - 1;
    cursorX_ = col - 1;
    return changed;
}

void CursesRenderer::drawCell(int y, int x, Cell cell) {
    attr_t attrs = 0;
    short pair = 0;
    look(cell.attr, attrs, pair);
    wchar_t wch[2] = {L' ', L'\0'};
    char32_t g = cp437ToUnicode(cell.ch);
    if (utf8_)
        wch[0] = static_cast<wchar_t>(g);
    else
        wch[0] = g >= 0x20 && g < 0x7F ? static_cast<wchar_t>(g) : L'?';
    cchar_t cc;
    setcchar(&cc, wch, attrs, pair, nullptr);
    mvadd_wch(y, x, &cc);  // the bottom-right cell reports ERR yet is drawn
}

short CursesRenderer::pairFor(short fg, short bg) {
    short& p = pairs_[static_cast<std::size_t>(fg)][static_cast<std::size_t>(bg)];
    if (p != 0) return p;
    if (nextPair_ >= maxPairs_ || init_pair(nextPair_, fg, bg) == ERR) return -1;
    p = nextPair_++;
    return p;
}

void CursesRenderer::look(uint8_t attr, attr_t& attrs, short& pair) {
    if (looks_[attr] >= 0) {
        attrs = lookAttrs_[attr];
        pair = static_cast<short>(looks_[attr]);
        return;
    }
    attrs = A_NORMAL;
    pair = 0;
    uint8_t fg = pcForeground(attr);
    bool bright = (fg & 8) != 0;
    short bg = static_cast<short>(terminalBackground(attr));
    if (colours_) {
        short p = -1;
        if (colours16_) p = pairFor(static_cast<short>(terminalForeground16(attr)), bg);
        if (p < 0) {
            // Eight colours (or no pair left for the bright one): bold for bright.
            p = pairFor(static_cast<short>(PcToAnsi[fg & 7]), bg);
            if (bright) attrs |= A_BOLD;
        }
        if (p < 0) {
            // Out of pairs: the terminal's own colours, reversed for a background.
            p = 0;
            if (bg != 0) attrs |= A_REVERSE;
        }
        pair = p;
    } else {
        if (bright) attrs |= A_BOLD;
        if (bg != 0) attrs |= A_REVERSE;
    }
    if (pcBlink(attr) && blink_) attrs |= A_BLINK;
    looks_[attr] = pair;
    lookAttrs_[attr] = attrs;
}

}  // namespace

std::unique_ptr<Renderer> makeFullScreenRenderer(TextScreen& screen, int ttyFd) {
    auto r = std::make_unique<CursesRenderer>(screen, ttyFd);
    if (!r->start()) return nullptr;
    return r;
}
