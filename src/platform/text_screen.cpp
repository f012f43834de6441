#include "platform/text_screen.h"

#include <algorithm>
#include <cstring>

TextScreen::TextScreen(int rows) {
    for (int i = 0; i < MaxRows; ++i) rowMap_[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    setRows(rows);
    dirty_.fill(true);
}

void TextScreen::setRows(int rows) {
    rows_ = std::clamp(rows, 8, MaxRows);
    for (int w = 0; w < 2; ++w) {
        Window win = static_cast<Window>(w);
        cursor_[w].row = std::clamp(cursor_[w].row, 1, windowHeight(win));
        cursor_[w].col = std::clamp(cursor_[w].col, 1, windowWidth(win));
    }
    dirty_.fill(true);
}

void TextScreen::setCursor(int col, int row) {
    cur().col = std::clamp(col, 1, windowWidth(current_));
    cur().row = std::clamp(row, 1, windowHeight(current_));
}

Cell* TextScreen::rowCells(int screenRow) {
    return cells_[rowMap_[static_cast<std::size_t>(screenRow - 1)]].data();
}

const Cell& TextScreen::cell(int row, int col) const {
    row = std::clamp(row, 1, rows_);
    col = std::clamp(col, 1, Columns);
    return cells_[rowMap_[static_cast<std::size_t>(row - 1)]][static_cast<std::size_t>(col - 1)];
}

std::string TextScreen::rowText(int row) const {
    std::string s(Columns, ' ');
    for (int c = 1; c <= Columns; ++c)
        s[static_cast<std::size_t>(c - 1)] = static_cast<char>(cell(row, c).ch);
    return s;
}

std::string TextScreen::windowRowText(Window w, int row) const {
    return rowText(windowTop(w) + row - 1).substr(0, static_cast<std::size_t>(windowWidth(w)));
}

void TextScreen::clearRow(int screenRow, int fromCol, int toCol) {
    if (!grid_) return;
    Cell* r = rowCells(screenRow);
    for (int c = fromCol; c <= toCol; ++c) r[c - 1] = Cell{' ', attr_};
    dirty_[static_cast<std::size_t>(screenRow - 1)] = true;
}

void TextScreen::scrollUp() {
    if (!grid_) return;
    int top = windowTop(current_);
    int height = windowHeight(current_);
    auto first = rowMap_.begin() + (top - 1);
    std::rotate(first, first + 1, first + height);
    clearRow(top + height - 1, 1, windowWidth(current_));
    for (int r = top; r < top + height; ++r) dirty_[static_cast<std::size_t>(r - 1)] = true;
}

void TextScreen::lineFeed() {
    Cursor& c = cur();
    if (c.row >= windowHeight(current_)) {
        c.row = windowHeight(current_);
        scrollUp();
    } else {
        ++c.row;
    }
}

void TextScreen::putGlyph(uint8_t ch) {
    Cursor& c = cur();
    int screenRow = windowTop(current_) + c.row - 1;
    rowCells(screenRow)[c.col - 1] = Cell{ch, attr_};
    dirty_[static_cast<std::size_t>(screenRow - 1)] = true;
    if (c.col >= windowWidth(current_)) {
        c.col = 1;
        lineFeed();
    } else {
        ++c.col;
    }
}

void TextScreen::advanceRows(std::size_t total) {
    Cursor& c = cur();
    const std::size_t width = static_cast<std::size_t>(windowWidth(current_));
    const std::size_t feeds = total / width;
    c.col = static_cast<int>(total % width) + 1;
    const std::size_t height = static_cast<std::size_t>(windowHeight(current_));
    const std::size_t row = static_cast<std::size_t>(c.row) + feeds;
    c.row = static_cast<int>(row < height ? row : height);
}

void TextScreen::putGlyphsOnGrid(std::string_view bytes) {
    for (char ch : bytes) putGlyph(static_cast<uint8_t>(ch));
}

namespace {

// Where the first CR or LF of text lies at or after `from` (text.size()
// when there is none). Eight bytes at a time: a word none of whose bytes
// lies below a blank holds neither.
std::size_t lineEndFrom(std::string_view text, std::size_t from) {
    constexpr uint64_t High = 0x8080808080808080ull, Ones = 0x0101010101010101ull;
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = from;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (((w - 0x20 * Ones) & ~w & High) == 0) continue;
        for (std::size_t k = i; k < i + 8; ++k)
            if (p[k] == '\r' || p[k] == '\n') return k;
    }
    for (; i < n; ++i)
        if (static_cast<uint8_t>(p[i]) <= '\r' && (p[i] == '\r' || p[i] == '\n')) return i;
    return n;
}

}  // namespace

void TextScreen::write(std::string_view text) {
    for (std::size_t start = 0;;) {
        const std::size_t end = lineEndFrom(text, start);
        if (end > start) {
            const std::string_view run = text.substr(start, end - start);
            putGlyphs(run);
            emit(run);
        }
        if (end == text.size()) return;
        if (text[end] == '\r') {
            cur().col = 1;
        } else {
            lineFeed();
            emitEndLine();
        }
        start = end + 1;
    }
}

void TextScreen::writeChar(char c) { write(std::string_view(&c, 1)); }

void TextScreen::writeReceived(std::string_view bytes) {
    putGlyphs(bytes);
    emit(bytes);
}

void TextScreen::writeNumber(int32_t value, int width) {
    // Digits from the right into the end of the buffer, the padding before them.
    char out[272];
    char* end = out + sizeof out;
    char* p = end;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    const int n = static_cast<int>(end - p);
    const int pad = std::max(0, std::min(width, 255) - n);
    for (int i = 0; i < pad; ++i) *--p = ' ';
    writeReceived(std::string_view(p, static_cast<std::size_t>(end - p)));
}

void TextScreen::endLine() {
    cur().col = 1;
    lineFeed();
    emitEndLine();
}

void TextScreen::clearWindow() {
    int top = windowTop(current_);
    for (int r = top; r < top + windowHeight(current_); ++r) clearRow(r, 1, windowWidth(current_));
    cur() = Cursor{};
}
