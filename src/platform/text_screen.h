// The screen model: 80 x ScreenRows cells of one code page 437 byte and one
// attribute byte, split into a traffic window and a status window that each
// keep their own cursor and scroll on their own. It behaves like the PC
// console: writing in a window's last column moves the cursor at once to
// column 1 of the next row, and an end of line always moves down one row.
//
// The TextScreen is the `Console` every display routine writes to and the one
// truth about what is shown: renderers paint it, tests read its cells.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/line_output.h"
#include "util/str255.h"

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

enum class Window : uint8_t { Traffic, Status };

// Receives what is written to the traffic window as lines (the --plain
// output and the lines kept for after the full-screen UI ends).
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void put(std::string_view bytes, uint8_t attr) = 0;
    virtual void endLine() = 0;
};

class TextScreen {
public:
    static constexpr int Columns = 80;
    static constexpr int MaxRows = 255;
    static constexpr int StatusRows = 4;

    explicit TextScreen(int rows = 25);

    // Lays the screen out for a new row count (8..255): the traffic window is
    // rows 1..rows-4, columns 1..80; the status window the last four rows,
    // columns 1..79. Cells are kept where they still fit.
    void setRows(int rows);
    int rows() const { return rows_; }

    // --- Console operations ---------------------------------------------
    void setAttribute(uint8_t attr) { attr_ = attr; }
    uint8_t attribute() const { return attr_; }
    // The program's own text: CR moves to column 1, LF one row down.
    void write(std::string_view text);
    void writeChar(char c);
    // Bytes that came off the air: every byte drawn as its glyph, CR and LF
    // included, none moving the cursor except by the wrap at the last column.
    void writeReceived(std::string_view bytes);
    void writeReceived(const uint8_t* bytes, std::size_t n) {
        writeReceived(std::string_view(reinterpret_cast<const char*>(bytes), n));
    }
    // Decimal, right-aligned to a minimum width (0: as many as needed).
    void writeNumber(int32_t value, int width = 0);
    void endLine();
    void clearWindow();
    // 1-based cursor column and row within the current window.
    int column() const { return cur().col; }
    int row() const { return cur().row; }

    // --- windows -------------------------------------------------------------
    void selectWindow(Window w) { current_ = w; }
    Window currentWindow() const { return current_; }
    void setCursor(int col, int row);
    int windowTop(Window w) const { return w == Window::Traffic ? 1 : rows_ - StatusRows + 1; }  // 1-based
    int windowHeight(Window w) const { return w == Window::Traffic ? rows_ - StatusRows : StatusRows; }
    int windowWidth(Window w) const { return w == Window::Traffic ? Columns : Columns - 1; }

    // --- reading the model (renderers and tests) -----------------------------
    // Screen row and column are 1-based.
    const Cell& cell(int row, int col) const;
    // The 80 characters of a screen row as code page 437 bytes.
    std::string rowText(int row) const;
    // Row of a window (1-based within it), cut to that window's width.
    std::string windowRowText(Window w, int row) const;
    // Rows changed since the renderer last looked.
    bool rowDirty(int row) const { return dirty_[static_cast<std::size_t>(row - 1)]; }
    void clearDirty() { dirty_.fill(false); }
    void markAllDirty() { dirty_.fill(true); }

    void setSink(LineSink* sink) { sink_ = sink; }
    LineSink* sink() const { return sink_; }
    // The traffic window's lines also go straight into this block (--plain).
    void setLineOutput(LineOutput* out) { out_ = out; }
    LineOutput* lineOutput() const { return out_; }

    // Without the grid the screen keeps only what its writers read back -
    // the attribute, the window and each window's cursor - and no cells:
    // for --plain, which never reads the cells, only the lines. What reaches
    // the sink and the line output is the same either way.
    void setGridless(bool gridless) { grid_ = !gridless; }
    bool gridless() const { return !grid_; }
    // Without the grid, a line output or a sink nothing written is ever
    // seen: only the cursor and the attribute are left of it.
    bool showsNothing() const { return !grid_ && out_ == nullptr && sink_ == nullptr; }

    // --- the terminal cursor -------------------------------------------------
    // Hidden, or shown at a row and column (1-based) of a window: the typing
    // position while a search expression is edited. Renderers with a cursor
    // put it there.
    void showCursorAt(Window w, int row, int col) {
        cursorShown_ = true;
        cursorWindow_ = w;
        cursorRow_ = row;
        cursorCol_ = col;
    }
    void hideCursor() { cursorShown_ = false; }
    bool cursorShown() const { return cursorShown_; }
    // Screen row and column (1-based) of the cursor when it is shown.
    int cursorScreenRow() const { return windowTop(cursorWindow_) + cursorRow_ - 1; }
    int cursorScreenColumn() const { return cursorCol_; }

private:
    struct Cursor {
        int col = 1;
        int row = 1;
    };
    Cursor& cur() { return cursor_[static_cast<int>(current_)]; }
    const Cursor& cur() const { return cursor_[static_cast<int>(current_)]; }
    Cell* rowCells(int screenRow);
    void putGlyph(uint8_t c);
    // The cursor after n glyphs, as putGlyph would leave it (gridless):
    // within the row at once, past its end in advanceRows.
    void advance(std::size_t n) {
        Cursor& c = cur();
        const std::size_t total = static_cast<std::size_t>(c.col - 1) + n;
        if (total < static_cast<std::size_t>(windowWidth(current_))) {
            c.col = static_cast<int>(total) + 1;
            return;
        }
        advanceRows(total);
    }
    void advanceRows(std::size_t total);
    // Every text and number goes through here: inline for --plain, which
    // keeps no grid.
    void putGlyphs(std::string_view bytes) {
        if (!grid_) {
            advance(bytes.size());
            return;
        }
        putGlyphsOnGrid(bytes);
    }
    void putGlyphsOnGrid(std::string_view bytes);
    void lineFeed();
    void scrollUp();
    void clearRow(int screenRow, int fromCol, int toCol);
    void emit(std::string_view bytes) {
        if (current_ != Window::Traffic || bytes.empty()) return;
        if (out_) out_->put(bytes, attr_);
        if (sink_) sink_->put(bytes, attr_);
    }
    void emitEndLine() {
        if (current_ != Window::Traffic) return;
        if (out_) out_->endLine();
        if (sink_) sink_->endLine();
    }

    int rows_ = 25;
    uint8_t attr_ = 0x07;
    Window current_ = Window::Traffic;
    Cursor cursor_[2];
    // Screen rows are reached through a map so that scrolling a window moves
    // row numbers, not cells.
    std::array<uint8_t, MaxRows> rowMap_{};
    std::array<std::array<Cell, Columns>, MaxRows> cells_{};
    std::array<bool, MaxRows> dirty_{};
    LineSink* sink_ = nullptr;
    LineOutput* out_ = nullptr;
    bool grid_ = true;
    bool cursorShown_ = false;
    Window cursorWindow_ = Window::Status;
    int cursorRow_ = 1;
    int cursorCol_ = 1;
};

using Console = TextScreen;

// Sets the attribute the console writes with; the name the display, the
// decoders, the spy and the mail store all use for it.
inline void setTextAttribute(Console& console, uint8_t attribute) { console.setAttribute(attribute); }
