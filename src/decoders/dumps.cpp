#include "decoders/dumps.h"

#include <cstring>
#include <string_view>

#include "util/helpers.h"

namespace {

constexpr std::size_t TextDumpLimit = 1200;

// Printable bytes are collected into runs and written at once; a run is
// written before anything that changes the colour or the line.
struct TextRun {
    Console& con;
    uint8_t colour;
    CharsetDecoder* text;
    char bytes[128];
    std::size_t n = 0;
    void add(char c) {
        if (n == sizeof bytes) flush();
        bytes[n++] = c;
    }
    void add(const uint8_t* p, std::size_t count) {
        while (count > 0) {
            if (n == sizeof bytes) flush();
            const std::size_t k = count < sizeof bytes - n ? count : sizeof bytes - n;
            std::memcpy(bytes + n, p, k);
            n += k;
            p += k;
            count -= k;
        }
    }
    void flush() {
        if (n == 0) return;
        con.setAttribute(colour);
        if (text) {
            uint8_t cells[sizeof bytes + CharsetDecoder::MaxCarry];
            const std::size_t k = text->convert(reinterpret_cast<const uint8_t*>(bytes), n, cells);
            con.writeReceived(cells, k);
        } else {
            con.writeReceived(std::string_view(bytes, n));
        }
        n = 0;
    }
    // What the charset still holds back at the end of the text.
    void finish() {
        flush();
        if (!text) return;
        uint8_t cells[CharsetDecoder::MaxCarry];
        const std::size_t k = text->finish(cells);
        if (k == 0) return;
        con.setAttribute(colour);
        con.writeReceived(cells, k);
    }
};

// How many bytes from p on the text dump shows as they are (0x20..0xFE),
// eight at a time where it can: a word with no byte below a blank and none
// of 0xFF holds only such bytes.
std::size_t printableRun(const uint8_t* p, std::size_t n) {
    constexpr uint64_t High = 0x8080808080808080ull, Ones = 0x0101010101010101ull;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        const uint64_t belowBlank = (w - 0x20 * Ones) & ~w & High;
        const uint64_t ff = (~w - Ones) & w & High;
        if ((belowBlank | ff) != 0) break;
    }
    while (i < n && p[i] >= 0x20 && p[i] != 0xFF) ++i;
    return i;
}

// The mark a control character is shown as.
void writeMark(Console& con, char mark) { con.writeReceived(std::string_view(&mark, 1)); }

}  // namespace

void textDump(const DecoderContext& dc, ByteReader bytes, bool lineBreaking) {
    Console& con = dc.con;
    const std::size_t count = bytes.remaining();
    if (count == 0) return;
    const uint8_t remembered = con.attribute();
    if (count > TextDumpLimit) {
        con.endLine();
        con.write(" <zu Iang>: ");
        con.write(longToText(static_cast<int32_t>(count)));
        con.endLine();
        return;
    }
    const uint8_t ctrl = dc.settings.Farbe_Text_Ctrlchar;
    TextRun run{con, remembered, dc.text};
    bool pendingBreak = false;
    while (!bytes.atEnd()) {
        const uint8_t b = bytes.u8();
        if (b >= 0x20 && b <= 0xFE) {
            if (pendingBreak && lineBreaking) {
                run.finish();
                con.endLine();
            }
            pendingBreak = false;
            run.add(static_cast<char>(b));
            // The printable bytes after it go in with it.
            const std::size_t more = printableRun(bytes.here(), bytes.remaining());
            run.add(bytes.here(), more);
            bytes.skip(more);
            continue;
        }
        // A control character breaks off a character of the charset. Its
        // mark is drawn as a glyph: none of them is a line end.
        run.finish();
        con.setAttribute(ctrl);
        if (b == 0x0D) {
            writeMark(con, static_cast<char>(0xFE));
            if (con.column() != 1) pendingBreak = true;
        } else if (b == 0x0A) {
            writeMark(con, 'J');
            pendingBreak = true;
        } else if (b == 0xFF) {
            writeMark(con, '-');
        } else {
            writeMark(con, static_cast<char>(b + 0x40));
            if (pendingBreak && lineBreaking) con.endLine();
            pendingBreak = false;
        }
    }
    run.finish();
    con.setAttribute(remembered);
}

void writeReceivedText(const DecoderContext& dc, std::string_view bytes) {
    TextRun run{dc.con, dc.con.attribute(), dc.text};
    for (char c : bytes) run.add(c);
    run.finish();
}

void hexDump(const DecoderContext& dc, ByteReader bytes) {
    Console& con = dc.con;
    con.setAttribute(dc.settings.Farbe_Dump_Hex);
    static constexpr char digits[] = "0123456789ABCDEF";
    // One line at a time: up to 16 "XX " groups and two pairs of blanks,
    // then the character column (received bytes, drawn as glyphs).
    char hex[16 * 3 + 4];
    std::size_t hexLength = 0;
    char column[17];
    std::size_t columnLength = 0;
    for (uint32_t i = 1; !bytes.atEnd(); ++i) {
        const uint8_t b = bytes.u8();
        hex[hexLength++] = digits[b >> 4];
        hex[hexLength++] = digits[b & 15];
        hex[hexLength++] = ' ';
        column[columnLength++] = b < 0x20 ? '.' : static_cast<char>(b);
        if (i % 16 == 0) {
            hex[hexLength++] = ' ';
            hex[hexLength++] = ' ';
            con.write(std::string_view(hex, hexLength));
            con.writeReceived(std::string_view(column, columnLength));
            con.endLine();
            hexLength = 0;
            columnLength = 0;
        } else if (i % 8 == 0) {
            column[columnLength++] = ' ';
            hex[hexLength++] = ' ';
            hex[hexLength++] = ' ';
        }
    }
    hex[hexLength++] = ' ';
    hex[hexLength++] = ' ';
    con.write(std::string_view(hex, hexLength));
    con.writeReceived(std::string_view(column, columnLength));
    con.endLine();
}
