// Painting the screen model for the user: the full-screen terminal UI, or
// the line output of --plain. main owns one renderer for the whole run.
#pragma once

#include <memory>

#include "platform/platform.h"
#include "platform/text_screen.h"

class Renderer {
public:
    virtual ~Renderer() = default;
    // After each frame and each key: --plain flushes a live link's lines;
    // the full-screen UI repaints the changed cells (at most every few ms).
    virtual void frameDone() = 0;
    // Nothing is waiting: paint now, notice a resized terminal. Returns true
    // when the screen was laid out anew (the caller redraws the status window).
    virtual bool idle() = 0;
    // From the end key on, lines written to the traffic window are also kept
    // and printed to standard output when the terminal is given back.
    virtual void keepClosingLines() = 0;
    // Gives the terminal back (every exit path); safe to call twice.
    virtual void finish() = 0;
    // False once standard output is gone (EPIPE) or a write to it failed:
    // the program shuts down.
    virtual bool outputOk() const { return true; }
    // The errno of a failed write to standard output (ENOSPC on a full
    // disk); 0 when none failed or the output was a pipe closed by its
    // reader (EPIPE), which is a normal end.
    virtual int outputError() const { return 0; }
};

struct PlainOptions {
    int fd = 1;             // where lines go
    bool liveLink = false;  // flush after every frame
    bool colour = false;    // ANSI colours (a terminal and NO_COLOR unset)
    // The screen keeps no cells, only what the lines need (the grid is
    // never read back in --plain).
    bool gridless = true;
};

// ANSI colours for --plain: fd is a terminal and NO_COLOR is not set.
bool ansiColoursWanted(int fd);

// --plain: one UTF-8 line per end of line of the traffic window.
std::unique_ptr<Renderer> makePlainRenderer(TextScreen& screen, PlainOptions options);

// The full-screen UI on the terminal at ttyFd (ncursesw). Sets the screen's
// row count from the terminal. Null (with a message on stderr) when there is
// no usable terminal.
std::unique_ptr<Renderer> makeFullScreenRenderer(TextScreen& screen, int ttyFd);
// Keys from the same terminal, in DOS codes (raw mode, escape sequences read
// with a short delay, UTF-8 converted to code page 437).
std::unique_ptr<Keyboard> makeTerminalKeyboard(int ttyFd);
// No keyboard (--plain).
std::unique_ptr<Keyboard> makeNoKeyboard();
// Terminal bell and real delays in the UI; silent and instant in --plain.
std::unique_ptr<Speaker> makeTerminalSpeaker(int ttyFd, Background* background);
std::unique_ptr<Speaker> makeSilentSpeaker();
// Local time from the system.
std::unique_ptr<Clock> makeSystemClock();
